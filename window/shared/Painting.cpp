#include "window/shared/Painting.h"

#include "window/shared/Style.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

namespace Painting {

// Proportions of a desktop switch.
QSize switchSize(const QFontMetrics& metrics) {
    const int height = qMax(18, metrics.height() + 4);
    return {height * 2 - 4, height};
}

void drawSwitch(QPainter* painter, const QRectF& track, bool on, bool enabled, const QPalette& palette) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const qreal radius = track.height() / 2.0;
    QColor fill = on ? Style::accent(palette) : Style::withOpacity(Style::secondary(palette), 0.35);
    if (!enabled)
        fill = Style::withOpacity(fill, 0.6);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(track, radius, radius);

    const qreal inset = 2.0;
    const qreal knobSize = track.height() - 2 * inset;
    const qreal knobX = on ? track.right() - inset - knobSize : track.left() + inset;
    QColor knob = palette.color(QPalette::Base);
    // A dark base would make the knob vanish into an unlit track.
    if (knob.lightness() < 128)
        knob = QColor(0xf2, 0xf2, 0xf2);
    if (!enabled)
        knob = Style::withOpacity(knob, 0.9);
    painter->setBrush(knob);
    painter->setPen(QPen(Style::withOpacity(palette.color(QPalette::WindowText), 0.15), 0.5));
    painter->drawEllipse(QRectF(knobX, track.top() + inset, knobSize, knobSize));
    painter->restore();
}

} // namespace Painting
