#include "HorizontalScrollArea.h"

#include <QResizeEvent>
#include <QScrollBar>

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

void HorizontalScrollArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    const bool showsScrollBar = needsScrollBar(event->size().width());
    if (showsScrollBar != m_showsScrollBar) {
        m_showsScrollBar = showsScrollBar;
        updateGeometry();
    }
}
