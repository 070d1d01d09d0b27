#pragma once

#include <QPushButton>

// The primary action of a panel or dialog: filled with the accent colour, its text in the colour that reads on
// the accent. Sized like any push button, so it lines up with bordered buttons beside it.
class ProminentButton final : public QPushButton {
    Q_OBJECT

public:
    explicit ProminentButton(const QString& text, QWidget* parent = nullptr);
    ProminentButton(const QIcon& icon, const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
