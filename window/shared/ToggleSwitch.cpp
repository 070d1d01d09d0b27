#include "window/shared/ToggleSwitch.h"

#include "window/shared/Painting.h"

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
    // Scaled with the text so it sits well beside a label of any size.
    return Painting::switchSize(fontMetrics()) + QSize(2 * focusMargin, 2 * focusMargin);
}

bool ToggleSwitch::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QSize size = Painting::switchSize(fontMetrics());
    const QRectF track(QPointF(focusMargin + 0.5, (height() - size.height()) / 2.0 + 0.5),
                       QSizeF(size.width() - 1.0, size.height() - 1.0));
    Painting::drawSwitch(&painter, track, isChecked(), isEnabled(), palette());

    // A ring apart from the track in the highlight colour: visible on an on switch (whose track is the accent) too.
    if (hasFocus()) {
        const QRectF ring = track.adjusted(-2, -2, 2, 2);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRoundedRect(ring, ring.height() / 2.0, ring.height() / 2.0);
    }
}
