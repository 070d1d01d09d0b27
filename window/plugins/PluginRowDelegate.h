#pragma once

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

// Paints the rows of the plugin list: a provider's section header, or a plugin with its name, its marketplace
// below and an on/off switch at the trailing edge. A click on the switch does not select the row; it is reported
// through `switchClicked` with the plugin's id.
class PluginRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Where an item row shows its switch, for a row occupying `rowRect`.
    static QRect switchRect(const QRect& rowRect);

signals:
    void switchClicked(const QString& pluginID);

private:
    static constexpr int horizontalMargin = 10;
    static constexpr int verticalPadding = 3;
    static constexpr int cellInset = 4;

    void paintHeader(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

    QPersistentModelIndex m_pressedSwitch;
};
