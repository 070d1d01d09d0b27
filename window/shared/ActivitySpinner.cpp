#include "window/shared/ActivitySpinner.h"

#include "window/shared/Style.h"

#include <QPainter>
#include <QPainterPath>

#include <chrono>
#include <cmath>

namespace {

constexpr int tickCount = 8;
constexpr int turnMilliseconds = 800;

} // namespace

ActivitySpinner::ActivitySpinner(QWidget* parent, int diameter)
    : QWidget(parent)
    , m_diameter(diameter) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_timer.setInterval(frameInterval);
    connect(&m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

QSize ActivitySpinner::sizeHint() const {
    return {m_diameter, m_diameter};
}

void ActivitySpinner::paint(QPainter* painter, const QRectF& rect, const QColor& color) {
    const qreal side = qMin(rect.width(), rect.height());
    if (side <= 0)
        return;
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    // The brightest tick steps round once per turn; the others trail behind it, fading.
    const int leading = int((now % turnMilliseconds) * tickCount / turnMilliseconds);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(rect.center());
    const qreal outer = side / 2;
    const qreal inner = outer * 0.45;
    const qreal width = qMax(1.5, side / 9);
    for (int tick = 0; tick < tickCount; ++tick) {
        const int age = (leading - tick + tickCount) % tickCount;
        QPen pen(Style::withOpacity(color, 1.0 - 0.8 * age / (tickCount - 1)), width, Qt::SolidLine, Qt::RoundCap);
        painter->setPen(pen);
        const qreal angle = 2 * M_PI * tick / tickCount - M_PI / 2;
        const QPointF direction(std::cos(angle), std::sin(angle));
        painter->drawLine(direction * inner, direction * (outer - width / 2));
    }
    painter->restore();
}

void ActivitySpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area((width() - m_diameter) / 2, (height() - m_diameter) / 2, m_diameter, m_diameter);
    paint(&painter, area, Style::secondary(palette()));
}

void ActivitySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_timer.start();
}

void ActivitySpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer.stop();
}
