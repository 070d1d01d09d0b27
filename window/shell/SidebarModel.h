#pragma once

#include "window/shell/SidebarSelection.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <optional>

class SkillsStore;

// The sidebar's rows, read from the store: three sections with their rows, counts and marks. Section titles and
// the empty-projects hint are rows of their own that can be neither selected nor reached with the arrow keys.
class SidebarModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum class RowKind { section, item, hint };
    Q_ENUM(RowKind)

    enum Role {
        RowKindRole = Qt::UserRole + 1,
        // The row's tag as a SidebarSelection; invalid for sections and the hint.
        SelectionRole,
        // The trailing count as an int; invalid where the row shows none.
        CountRole,
        // True on the environment row while the repository root is missing.
        WarningRole,
        // The freedesktop icon name of the row's symbol.
        IconNameRole,
        // True on the projects section, whose header carries the add button.
        HasAddButtonRole,
        // On the all-skills row: how many skills have errors an agent would reject them for (0: none).
        ErrorCountRole,
    };

    explicit SidebarModel(SkillsStore* store, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The row tagged with `selection`; invalid when no row carries it.
    QModelIndex indexOf(const SidebarSelection& selection) const;
    static std::optional<SidebarSelection> selection(const QModelIndex& index);
    // The first row of the last section. It and the rows after it stay in view below the others, which scroll.
    int pinnedSectionRow() const;

private:
    struct Row {
        RowKind kind = RowKind::item;
        QString title;
        QString iconName;
        std::optional<int> count;
        bool showsWarning = false;
        bool hasAddButton = false;
        int errorCount = 0;
        std::optional<SidebarSelection> tag;
    };

    QList<Row> buildRows() const;
    // Rows keep their places when only counts and marks moved, so the selection and the "+" button survive;
    // a new set of rows resets the model.
    void refresh();

    SkillsStore* m_store;
    QList<Row> m_rows;
};
