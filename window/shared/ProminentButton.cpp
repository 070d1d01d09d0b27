#include "window/shared/ProminentButton.h"

#include "window/shared/IconLabel.h"
#include "window/shared/Style.h"

#include <QPainter>
#include <QStyleOptionButton>

ProminentButton::ProminentButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent) {}

ProminentButton::ProminentButton(const QIcon& icon, const QString& text, QWidget* parent)
    : QPushButton(icon, text, parent) {}

void ProminentButton::paintEvent(QPaintEvent*) {
    QStyleOptionButton option;
    initStyleOption(&option);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = Style::accent(palette());
    if (!isEnabled())
        fill = Style::withOpacity(fill, 0.4);
    else if (isDown())
        fill = fill.darker(120);
    const QRectF frame = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(frame, 6, 6);
    if (hasFocus()) {
        painter.setPen(QPen(Style::withOpacity(Style::accent(palette()), 0.5), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 7, 7);
    }

    // The label is drawn by the style on top of our fill, in the text colour that reads on the accent.
    option.palette.setColor(QPalette::ButtonText, palette().color(QPalette::HighlightedText));
    if (!isEnabled())
        option.palette.setColor(QPalette::ButtonText,
                                Style::withOpacity(palette().color(QPalette::HighlightedText), 0.7));
    option.state &= ~QStyle::State_HasFocus;
    if (!option.icon.isNull())
        option.icon = QIcon(IconLabel::tintedPixmap(option.icon, option.iconSize,
                                                    option.palette.color(QPalette::ButtonText), devicePixelRatioF()));
    style()->drawControl(QStyle::CE_PushButtonLabel, &option, &painter, this);
}
