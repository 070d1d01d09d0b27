#pragma once

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

// Paints one agent target of the environment list: a check box (shown in the lists or not), the detection mark,
// the badge, the name, the "自定义" tag of custom targets and the directory below them, then the file-manager or
// "初始化" button and, for custom targets, a delete button. Clicks on the three controls are reported with the
// target's id; the row itself is never selected.
class AgentTargetRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    enum class Control { none, checkBox, actionButton, removeButton };

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Where a control sits in a row occupying `rowRect`; empty when the row has no such control.
    QRect controlRect(Control control, const QRect& rowRect, const QModelIndex& index, const QWidget* view) const;
    // The help text at `position`: what the check box would do, the delete button's purpose or the full directory.
    QString toolTip(const QPoint& position, const QRect& rowRect, const QModelIndex& index, const QWidget* view) const;

signals:
    void checkBoxClicked(const QString& targetID);
    void actionButtonClicked(const QString& targetID);
    void removeButtonClicked(const QString& targetID);
    // A click on the row away from its controls.
    void rowClicked(const QString& targetID);

private:
    struct Layout {
        QRect checkBox;
        QRect statusIcon;
        QRect badge;
        QRect name;
        QRect customTag;
        QRect path;
        QRect actionButton;
        QRect removeButton;
    };

    Layout layout(const QRect& rowRect, const QModelIndex& index, const QWidget* view) const;
    Control controlAt(const QPoint& position, const QRect& rowRect, const QModelIndex& index,
                      const QWidget* view) const;

    QPersistentModelIndex m_pressedIndex;
    Control m_pressedControl = Control::none;
};
