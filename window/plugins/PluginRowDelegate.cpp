#include "window/plugins/PluginRowDelegate.h"

#include "window/plugins/PluginListModel.h"
#include "window/shared/Painting.h"
#include "window/shared/Style.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace {

QFont headerFont() {
    QFont font = Style::font(Style::TextStyle::subheadline);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

QRect PluginRowDelegate::switchRect(const QRect& rowRect) {
    const QSize size = Painting::switchSize(QFontMetrics(Style::font(Style::TextStyle::body)));
    return {rowRect.right() - horizontalMargin - size.width() + 1, rowRect.center().y() - size.height() / 2 + 1,
            size.width(), size.height()};
}

QSize PluginRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    Q_UNUSED(option);
    if (index.data(PluginListModel::IsHeaderRole).toBool())
        return {0, QFontMetrics(headerFont()).height() + 14};
    int textHeight = QFontMetrics(Style::font(Style::TextStyle::headline)).height();
    if (index.data(PluginListModel::MarketplaceRole).isValid())
        textHeight += 2 + QFontMetrics(Style::font(Style::TextStyle::caption)).height();
    const int switchHeight = Painting::switchSize(QFontMetrics(Style::font(Style::TextStyle::body))).height();
    return {0, qMax(textHeight, switchHeight) + 2 * (verticalPadding + cellInset)};
}

void PluginRowDelegate::paintHeader(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    painter->setFont(headerFont());
    painter->setPen(Style::secondary(option.palette));
    const QRect textRect = option.rect.adjusted(horizontalMargin, 8, -horizontalMargin, -4);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
                      index.data(Qt::DisplayRole).toString());
}

void PluginRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    if (index.data(PluginListModel::IsHeaderRole).toBool()) {
        paintHeader(painter, option, index);
        painter->restore();
        return;
    }

    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);

    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QColor primary = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor secondary = selected ? primary : Style::secondary(option.palette);

    // Name and marketplace form one block, centred on the row, ending 10 before the switch.
    const QRect switchArea = switchRect(option.rect);
    const int left = option.rect.left() + horizontalMargin;
    const int width = qMax(0, switchArea.left() - 10 - left);
    const QFont nameFont = Style::font(Style::TextStyle::headline);
    const QFont marketFont = Style::font(Style::TextStyle::caption);
    const QVariant marketplace = index.data(PluginListModel::MarketplaceRole);
    const int nameHeight = QFontMetrics(nameFont).height();
    const int blockHeight = nameHeight + (marketplace.isValid() ? 2 + QFontMetrics(marketFont).height() : 0);
    QRect line(left, option.rect.center().y() - blockHeight / 2 + 1, width, nameHeight);

    painter->setFont(nameFont);
    painter->setPen(primary);
    painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(nameFont).elidedText(index.data().toString(), Qt::ElideRight, line.width()));
    if (marketplace.isValid()) {
        line = QRect(line.left(), line.bottom() + 3, line.width(), QFontMetrics(marketFont).height());
        painter->setFont(marketFont);
        painter->setPen(secondary);
        painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QFontMetrics(marketFont).elidedText(marketplace.toString(), Qt::ElideRight, line.width()));
    }

    Painting::drawSwitch(painter, switchArea, index.data(PluginListModel::IsEnabledRole).toBool(),
                         option.state.testFlag(QStyle::State_Enabled), option.palette);
    // On the selection's accent an accent track would vanish: outline it.
    if (selected) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(primary, 1.0));
        const QRectF track = QRectF(switchArea).adjusted(0.5, 0.5, -0.5, -0.5);
        painter->drawRoundedRect(track, track.height() / 2.0, track.height() / 2.0);
    }
    painter->restore();
}

// The switch takes its press and release for itself, so flipping it neither selects the row nor starts a drag.
bool PluginRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    if (index.data(PluginListModel::IsHeaderRole).toBool())
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const bool onSwitch =
        mouse->button() == Qt::LeftButton && switchRect(option.rect).contains(mouse->position().toPoint());
    if (type == QEvent::MouseButtonRelease) {
        const bool wasPressed = m_pressedSwitch.isValid() && m_pressedSwitch == index;
        m_pressedSwitch = QPersistentModelIndex();
        if (!onSwitch)
            return false;
        if (wasPressed)
            emit switchClicked(index.data(PluginListModel::PluginIDRole).toString());
        return true;
    }
    if (!onSwitch)
        return false;
    if (type == QEvent::MouseButtonPress)
        m_pressedSwitch = index;
    return true;
}
