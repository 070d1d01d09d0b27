#include "ToggleSwitch.h"

#include "Style.h"

#include <QPainter>
#include <QPainterPath>

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const {
    // Proportions of a desktop switch, scaled with the text so it sits well beside a label of any size.
    const int height = qMax(18, fontMetrics().height() + 4);
    return {height * 2 - 4, height};
}

bool ToggleSwitch::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    const QSize size = sizeHint();
    const QRectF track(QPointF(0.5, (height() - size.height()) / 2.0 + 0.5),
                       QSizeF(size.width() - 1.0, size.height() - 1.0));
    const qreal radius = track.height() / 2.0;

    QColor fill = isChecked() ? Style::accent(colours) : Style::withOpacity(Style::secondary(colours), 0.35);
    if (!isEnabled())
        fill = Style::withOpacity(fill, 0.6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);

    const qreal inset = 2.0;
    const qreal knobSize = track.height() - 2 * inset;
    const qreal knobX = isChecked() ? track.right() - inset - knobSize : track.left() + inset;
    QColor knob = colours.color(QPalette::Base);
    if (knob.lightness() < 128)
        knob = QColor(0xf2, 0xf2, 0xf2);
    if (!isEnabled())
        knob = Style::withOpacity(knob, 0.9);
    painter.setBrush(knob);
    painter.setPen(QPen(Style::withOpacity(colours.color(QPalette::WindowText), 0.15), 0.5));
    painter.drawEllipse(QRectF(knobX, track.top() + inset, knobSize, knobSize));

    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Style::withOpacity(Style::accent(colours), 0.6), 1.5));
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
    }
}
