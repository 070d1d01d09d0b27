#pragma once

#include <QColor>
#include <QLabel>

// A short text on a filled capsule (a rounded rectangle whose ends are half circles), for group names and
// status pills. With a transparent fill it is plain text with the same insets.
class CapsuleLabel final : public QLabel {
    Q_OBJECT

public:
    CapsuleLabel(int horizontalInset, int verticalInset, QWidget* parent = nullptr);

    void setColours(const QColor& fill, const QColor& text);
    const QColor& fillColour() const { return m_fill; }
    const QColor& textColour() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill = Qt::transparent;
    QColor m_text;
};
