#include "window/plugins/PluginListModel.h"

#include "store/PluginModel.h"

namespace {

// A header row is named after its provider; "header:" never starts a plugin id, which begins with the provider.
QStringList rowIDsFor(const QList<PluginListModel::Row>& rows, const QList<PluginItem>& plugins) {
    QStringList ids;
    ids.reserve(rows.size());
    for (const auto& row : rows)
        ids.append(row.pluginIndex < 0 ? QStringLiteral("header:") + pluginProviderRawValue(row.provider)
                                       : plugins.at(row.pluginIndex).id);
    return ids;
}

} // namespace

PluginListModel::PluginListModel(const PluginModel* plugins, QObject* parent)
    : QAbstractListModel(parent)
    , m_plugins(plugins)
    , m_rows(rowsFor(plugins->plugins()))
    , m_rowIDs(rowIDsFor(m_rows, plugins->plugins())) {
    connect(plugins, &PluginModel::pluginsChanged, this, &PluginListModel::storeChanged);
}

// Sections follow the providers' order; the items of a section keep their order in the store's list.
QList<PluginListModel::Row> PluginListModel::rowsFor(const QList<PluginItem>& plugins) {
    QList<Row> rows;
    for (const PluginProvider provider : allPluginProviders()) {
        bool headerAdded = false;
        for (qsizetype i = 0; i < plugins.size(); ++i) {
            if (plugins.at(i).provider != provider)
                continue;
            if (!headerAdded) {
                rows.append({provider, -1});
                headerAdded = true;
            }
            rows.append({provider, int(i)});
        }
    }
    return rows;
}

void PluginListModel::storeChanged() {
    const QList<PluginItem>& plugins = m_plugins->plugins();
    QList<Row> rows = rowsFor(plugins);
    QStringList ids = rowIDsFor(rows, plugins);
    if (ids == m_rowIDs) {
        m_rows = std::move(rows);
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1));
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    m_rowIDs = std::move(ids);
    endResetModel();
}

int PluginListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant PluginListModel::data(const QModelIndex& index, int role) const {
    Q_ASSERT(checkIndex(index, CheckIndexOption::DoNotUseParent));
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row& row = m_rows.at(index.row());
    if (row.pluginIndex < 0) {
        switch (role) {
        case Qt::DisplayRole:
            return pluginProviderDisplayName(row.provider);
        case IsHeaderRole:
            return true;
        default:
            return {};
        }
    }
    // Between the store's change and this model's refresh the rows may not match the store's list yet.
    if (row.pluginIndex >= m_plugins->plugins().size())
        return {};
    const PluginItem& item = m_plugins->plugins().at(row.pluginIndex);
    switch (role) {
    case Qt::DisplayRole:
        return item.displayName;
    case Qt::ToolTipRole:
        return item.pluginKey;
    case IsHeaderRole:
        return false;
    case PluginIDRole:
        return item.id;
    case MarketplaceRole:
        return item.marketplace ? QVariant(*item.marketplace) : QVariant();
    case IsEnabledRole:
        return item.isEnabled;
    default:
        return {};
    }
}

Qt::ItemFlags PluginListModel::flags(const QModelIndex& index) const {
    Q_ASSERT(checkIndex(index, CheckIndexOption::DoNotUseParent));
    if (!index.isValid() || index.row() >= rowCount())
        return Qt::NoItemFlags;
    if (m_rows.at(index.row()).pluginIndex < 0)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

std::optional<PluginItem> PluginListModel::plugin(const QModelIndex& index) const {
    Q_ASSERT(checkIndex(index, CheckIndexOption::DoNotUseParent));
    if (!index.isValid() || index.row() >= rowCount())
        return std::nullopt;
    const int pluginIndex = m_rows.at(index.row()).pluginIndex;
    if (pluginIndex < 0 || pluginIndex >= m_plugins->plugins().size())
        return std::nullopt;
    return m_plugins->plugins().at(pluginIndex);
}

QModelIndex PluginListModel::indexOfPlugin(const QString& id) const {
    const qsizetype row = m_rowIDs.indexOf(id);
    return row < 0 ? QModelIndex() : index(int(row));
}
