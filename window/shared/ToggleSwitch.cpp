#include "window/shared/ToggleSwitch.h"

#include "window/shared/Painting.h"
#include "window/shared/Style.h"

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
    return Painting::switchSize(fontMetrics());
}

bool ToggleSwitch::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QSize size = sizeHint();
    const QRectF track(QPointF(0.5, (height() - size.height()) / 2.0 + 0.5),
                       QSizeF(size.width() - 1.0, size.height() - 1.0));
    Painting::drawSwitch(&painter, track, isChecked(), isEnabled(), palette());

    if (hasFocus()) {
        const qreal radius = track.height() / 2.0;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Style::withOpacity(Style::accent(palette()), 0.6), 1.5));
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
    }
}
