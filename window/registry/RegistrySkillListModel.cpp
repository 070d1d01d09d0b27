#include "window/registry/RegistrySkillListModel.h"

#include "store/RegistryModel.h"
#include "store/SkillsStore.h"
#include "store/SourceModel.h"

using namespace Qt::StringLiterals;

namespace {

QStringList idsOf(const QList<RegistrySkillItem>& items) {
    QStringList ids;
    ids.reserve(items.size());
    for (const RegistrySkillItem& item : items)
        ids.append(item.id);
    return ids;
}

} // namespace

RegistrySkillListModel::RegistrySkillListModel(SkillsStore* store, QObject* parent)
    : QAbstractListModel(parent)
    , m_store(store)
    , m_registry(&RegistryModel::of(*store))
    , m_ids(idsOf(RegistryModel::of(*store).skills())) {
    connect(m_registry, &RegistryModel::skillsChanged, this, &RegistrySkillListModel::listChanged);
    connect(m_registry, &RegistryModel::installingChanged, this, &RegistrySkillListModel::rowStatesChanged);
    connect(m_store, &SkillsStore::skillsChanged, this, &RegistrySkillListModel::rowStatesChanged);
    connect(&SourceModel::of(*m_store), &SourceModel::updateChecksChanged, this,
            &RegistrySkillListModel::rowStatesChanged);
}

int RegistrySkillListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_ids.size());
}

QVariant RegistrySkillListModel::data(const QModelIndex& index, int role) const {
    const QList<RegistrySkillItem>& items = m_registry->skills();
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
        index.row() >= items.size())
        return {};
    const RegistrySkillItem& item = items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return item.name;
    case IdRole:
        return item.id;
    case ItemRole:
        return QVariant::fromValue(item);
    case SourceRole:
        return item.source;
    case IsOfficialRole:
        return item.isOfficial;
    case FormattedInstallsRole:
        return item.formattedInstalls();
    case ActionRole:
        if (m_registry->installingIDs().contains(item.id))
            return QVariant::fromValue(Action::installing);
        return QVariant::fromValue(m_registry->localSkill(item) ? Action::showLocalSkill : Action::install);
    case LocalSkillIDRole:
        if (const auto local = m_registry->localSkill(item))
            return local->id;
        return {};
    case HasUpdateRole: {
        // Only a copy recorded from this very item counts: a skill of the same name from elsewhere is not its update.
        const auto local = m_registry->localSkill(item);
        if (!local)
            return false;
        const auto record = SourceModel::of(*m_store).record(local->id);
        return record && record->source == item.source && record->skillId == item.skillId &&
               SourceModel::of(*m_store).updateChecks().value(local->id).state ==
                   SkillUpdateCheck::State::updateAvailable;
    }
    case ActionHelpRole:
        if (m_registry->installingIDs().contains(item.id))
            return QString();
        if (data(index, HasUpdateRole).toBool())
            return QString(tr("本地副本 ") + m_registry->localSkill(item)->id + tr(" 的来源有更新，点击查看"));
        if (const auto local = m_registry->localSkill(item))
            return QString(tr("已在本地仓库 ") + local->group + u'/' + local->directoryName + tr(" 中，点击查看"));
        return QString();
    default:
        return {};
    }
}

Qt::ItemFlags RegistrySkillListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QHash<int, QByteArray> RegistrySkillListModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "itemId");
    names.insert(ItemRole, "item");
    names.insert(SourceRole, "source");
    names.insert(IsOfficialRole, "isOfficial");
    names.insert(FormattedInstallsRole, "formattedInstalls");
    names.insert(ActionRole, "action");
    names.insert(LocalSkillIDRole, "localSkillId");
    names.insert(ActionHelpRole, "actionHelp");
    names.insert(HasUpdateRole, "hasUpdate");
    return names;
}

QModelIndex RegistrySkillListModel::indexOf(const QString& id) const {
    const qsizetype row = m_ids.indexOf(id);
    return row < 0 ? QModelIndex() : index(int(row));
}

void RegistrySkillListModel::listChanged() {
    const QStringList ids = idsOf(m_registry->skills());
    if (ids == m_ids) {
        // Same rows, new values (installs, names): redraw them where they are.
        rowStatesChanged();
        return;
    }
    beginResetModel();
    m_ids = ids;
    endResetModel();
}

void RegistrySkillListModel::rowStatesChanged() {
    if (!m_ids.isEmpty())
        emit dataChanged(index(0), index(int(m_ids.size()) - 1));
}
