#include "window/shared/HorizontalScrollArea.h"

#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <cstdlib>

HorizontalScrollArea::HorizontalScrollArea(QWidget* content, QWidget* parent)
    : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    setAlignment(Qt::AlignLeading | Qt::AlignTop);
    // Not adjustSize(): while it has no parent the content counts as a window and would be cut to the screen.
    content->resize(content->sizeHint());
    setWidget(content);
    // The owner paints the background behind the scrolled content; setWidget() turned filling on.
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

bool HorizontalScrollArea::needsScrollBar(int width) const {
    return widget() && widget()->width() > width;
}

QSize HorizontalScrollArea::sizeHint() const {
    const QSize content = widget() ? widget()->size() : QSize(0, 0);
    return {content.width(), content.height() + (m_showsScrollBar ? horizontalScrollBar()->sizeHint().height() : 0)};
}

QSize HorizontalScrollArea::minimumSizeHint() const {
    return {0, sizeHint().height()};
}

void HorizontalScrollArea::setContentFitter(std::function<QSize(int width)> fitter) {
    m_fitter = std::move(fitter);
}

void HorizontalScrollArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    bool changed = false;
    if (m_fitter && widget()) {
        const QSize fitted = m_fitter(event->size().width());
        if (fitted != widget()->size()) {
            widget()->resize(fitted);
            changed = true;
        }
    }
    const bool showsScrollBar = needsScrollBar(event->size().width());
    if (showsScrollBar != m_showsScrollBar) {
        m_showsScrollBar = showsScrollBar;
        changed = true;
    }
    if (changed)
        updateGeometry();
}

void HorizontalScrollArea::wheelEvent(QWheelEvent* event) {
    QScrollBar* bar = horizontalScrollBar();
    const QPoint delta = event->angleDelta();
    // A sideways wheel or swipe scrolls as usual; an upright wheel without Shift belongs to the page around.
    if (!event->modifiers().testFlag(Qt::ShiftModifier) || std::abs(delta.y()) <= std::abs(delta.x())) {
        QScrollArea::wheelEvent(event);
        return;
    }
    const int before = bar->value();
    // One notch (120) moves three lines' worth, as a vertical wheel does.
    bar->setValue(before - delta.y() * 3 * bar->singleStep() / 120);
    if (bar->value() == before)
        event->ignore();
    else
        event->accept();
}
