#pragma once

#include <QRectF>
#include <QSize>

class QFontMetrics;
class QPainter;
class QPalette;

// Drawing shared by painted rows and widgets, so a switch in a list looks like the switch widget elsewhere.
namespace Painting {

// A switch's track for text of the given metrics: twice as wide as high, a little taller than a line.
QSize switchSize(const QFontMetrics& metrics);
// The track with its knob at the end that `on` names; dimmed when not `enabled`.
void drawSwitch(QPainter* painter, const QRectF& track, bool on, bool enabled, const QPalette& palette);

} // namespace Painting
