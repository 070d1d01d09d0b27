#pragma once

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

// Draws one registry row of `RegistrySkillListModel`: the name with the official mark, the source, the install
// count and the row's action (an "Install" or "已入库" button, or a spinner while the skill installs). The
// buttons are painted, not widgets, so a long leaderboard costs nothing to scroll; clicks and hover help are
// handled here and the action is handed to the list through `actionTriggered`.
class RegistrySkillRowView final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Where the action button (or the spinner) and the official mark sit in a row drawn in `rowRect`. The mark's
    // rectangle is empty for an item that is not official.
    QRect actionRect(const QRect& rowRect, const QModelIndex& index) const;
    QRect officialMarkRect(const QRect& rowRect, const QModelIndex& index) const;

    static constexpr int spinnerSlotWidth = 56;

signals:
    // The row's button was clicked; the model's action role says which one it showed.
    void actionTriggered(const QModelIndex& index);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    struct Geometry;
    Geometry geometry(const QRect& rowRect, const QModelIndex& index) const;

    QPersistentModelIndex m_pressedIndex;
};
