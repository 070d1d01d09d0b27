#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QSize>

class QFontMetrics;
class QPainter;
class QPalette;

// Drawing shared by the painted rows of the item views, so a switch or a coloured icon in a list looks like its
// widget counterpart elsewhere.
namespace Painting {

// A switch's track for text of the given metrics: twice as wide as high, a little taller than a line.
QSize switchSize(const QFontMetrics& metrics);
// The track with its knob at the end that `on` names; dimmed when not `enabled`.
void drawSwitch(QPainter* painter, const QRectF& track, bool on, bool enabled, const QPalette& palette);

// The theme icon drawn in one colour: the bundled icons are single-coloured pictures, and status marks carry
// their meaning in green, orange or grey.
QPixmap tintedIcon(const QIcon& icon, const QSize& size, qreal devicePixelRatio, const QColor& color);

} // namespace Painting
