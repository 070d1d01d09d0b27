#include "window/shared/SeparatorLine.h"

#include "window/shared/Style.h"

#include <QPainter>

SeparatorLine::SeparatorLine(QWidget* parent)
    : QFrame(parent) {
    setFrameShape(QFrame::HLine);
    setFrameShadow(QFrame::Plain);
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SeparatorLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Style::separator(palette()));
}
