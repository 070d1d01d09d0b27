#pragma once

#include "window/shell/MainSplitView.h"
#include "window/shell/SidebarModel.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QMenu>
#include <QStringList>
#include <QWidget>

// Readable summaries of what the shell shows, for comparing whole screens at once.
namespace ShellTestSupport {

// One line per sidebar row: "# title" for a section, "~ text" for the hint, otherwise the title, then the count
// if shown and "!" if the warning mark is shown.
inline QStringList sidebarRows(const QAbstractItemModel* model) {
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        const QString title = index.data().toString();
        switch (index.data(SidebarModel::RowKindRole).value<SidebarModel::RowKind>()) {
        case SidebarModel::RowKind::section:
            rows << "# " + title;
            break;
        case SidebarModel::RowKind::hint:
            rows << "~ " + title;
            break;
        case SidebarModel::RowKind::item: {
            QString line = title;
            if (const QVariant count = index.data(SidebarModel::CountRole); count.isValid())
                line += " " + QString::number(count.toInt());
            if (index.data(SidebarModel::WarningRole).toBool())
                line += " !";
            rows << line;
            break;
        }
        }
    }
    return rows;
}

// The screen a column shows: its class, or for an empty column the screen it stands in for.
inline QString screenName(const QWidget* column) {
    if (!column)
        return {};
    const QVariant placeholder = column->property("placeholderFor");
    return placeholder.isValid() ? placeholder.toString() : QString::fromLatin1(column->metaObject()->className());
}

// The menu as lines: "---" for a divider, "✓ " before a checked item, submenus indented below their title.
inline QStringList menuLines(const QMenu* menu, const QString& indent = {}) {
    QStringList lines;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            lines << indent + "---";
        } else if (action->menu()) {
            lines << indent + action->text() + " >";
            lines << menuLines(action->menu(), indent + "    ");
        } else {
            lines << indent + (action->icon().isNull() ? "" : "✓ ") + action->text();
        }
    }
    return lines;
}

} // namespace ShellTestSupport
