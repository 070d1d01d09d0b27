#pragma once

#include <QFrame>

// A one-pixel horizontal rule in the style's separator colour, between sections and under header bars. It stays
// a horizontal-line frame, so layouts and tests see it as the rule it is.
class SeparatorLine final : public QFrame {
    Q_OBJECT

public:
    explicit SeparatorLine(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
