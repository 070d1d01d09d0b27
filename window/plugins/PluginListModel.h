#pragma once

#include "core/config/PluginItem.h"

#include <QAbstractListModel>
#include <QList>

#include <optional>

class PluginModel;

// The plugin model's list as one flat list with a header row before each provider's items. A provider without items
// gets no header. Rows only point into the model's list; every value is read from it when asked for.
class PluginListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        IsHeaderRole = Qt::UserRole + 1,
        PluginIDRole,
        MarketplaceRole, // absent (invalid QVariant) when the key names none
        IsEnabledRole,
    };

    explicit PluginListModel(const PluginModel* plugins, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The plugin shown in an item row; nothing for a header row or an invalid index.
    std::optional<PluginItem> plugin(const QModelIndex& index) const;
    QModelIndex indexOfPlugin(const QString& id) const;

    struct Row {
        PluginProvider provider;
        int pluginIndex; // into the model's plugins; -1 for the provider's header
    };

private:
    static QList<Row> rowsFor(const QList<PluginItem>& plugins);
    void storeChanged();

    const PluginModel* m_plugins;
    QList<Row> m_rows;
    // The ids shown, row by row, so a re-read that only flips switches updates rows in place and the view keeps
    // its selection and scroll position.
    QStringList m_rowIDs;
};
