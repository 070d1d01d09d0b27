#include "window/shared/WrappingButtonRow.h"

#include <QEvent>

WrappingButtonRow::WrappingButtonRow(QWidget* parent)
    : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrappingButtonRow::addWidget(QWidget* widget) {
    widget->setParent(this);
    widget->installEventFilter(this);
    m_widgets.append(widget);
    updateGeometry();
    arrange(width(), true);
}

QSize WrappingButtonRow::sizeHint() const {
    int width = 0;
    int height = 0;
    for (QWidget* widget : m_widgets) {
        if (widget->isHidden())
            continue;
        width += (width > 0 ? m_spacing : 0) + widget->sizeHint().width();
        height = qMax(height, widget->sizeHint().height());
    }
    return {width, height};
}

QSize WrappingButtonRow::minimumSizeHint() const {
    int width = 0;
    for (QWidget* widget : m_widgets) {
        if (!widget->isHidden())
            width = qMax(width, widget->sizeHint().width());
    }
    return {width, arrange(width, false)};
}

int WrappingButtonRow::heightForWidth(int width) const {
    return arrange(width, false);
}

int WrappingButtonRow::arrange(int width, bool apply) const {
    int x = 0;
    int y = 0;
    int lineHeight = 0;
    for (QWidget* widget : m_widgets) {
        if (widget->isHidden())
            continue;
        const QSize size = widget->sizeHint();
        if (x > 0 && x + size.width() > width) {
            x = 0;
            y += lineHeight + m_spacing;
            lineHeight = 0;
        }
        if (apply)
            widget->setGeometry(x, y, qMin(size.width(), qMax(width, 1)), size.height());
        x += size.width() + m_spacing;
        lineHeight = qMax(lineHeight, size.height());
    }
    return y + lineHeight;
}

bool WrappingButtonRow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::LayoutRequest:
    case QEvent::FontChange:
        // A button came, went or changed its text: the lines and this row's height change with it.
        updateGeometry();
        arrange(width(), true);
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void WrappingButtonRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(width(), true);
}
