#include "window/shared/CapsuleLabel.h"

#include <QPainter>

CapsuleLabel::CapsuleLabel(int horizontalInset, int verticalInset, QWidget* parent)
    : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setContentsMargins(horizontalInset, verticalInset, horizontalInset, verticalInset);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleLabel::setColours(const QColor& fill, const QColor& text) {
    m_fill = fill;
    m_text = text;
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, text);
    setPalette(colours);
    update();
}

void CapsuleLabel::paintEvent(QPaintEvent* event) {
    if (m_fill.alpha() > 0) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(shape, shape.height() / 2, shape.height() / 2);
    }
    QLabel::paintEvent(event);
}
