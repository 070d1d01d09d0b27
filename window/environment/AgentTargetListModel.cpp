#include "window/environment/AgentTargetListModel.h"

#include "store/SkillsStore.h"

#include <QSet>

AgentTargetListModel::AgentTargetListModel(SkillsStore* store, QObject* parent)
    : QAbstractListModel(parent)
    , m_store(store) {
    for (const AgentTarget& target : store->allAgentTargets())
        m_ids.append(target.id);
    m_states = currentStates();
    // A reload also brings news the target lists do not carry: a directory that appeared, a target shown again.
    connect(store, &SkillsStore::allAgentTargetsChanged, this, &AgentTargetListModel::refresh);
    connect(store, &SkillsStore::agentTargetsChanged, this, &AgentTargetListModel::refresh);
    connect(store, &SkillsStore::reloaded, this, &AgentTargetListModel::refresh);
}

// Shown means listed in the store's shown targets, the same list the section's count is taken from, so the check
// boxes and the count never disagree.
QList<AgentTargetListModel::RowState> AgentTargetListModel::currentStates() const {
    QSet<QString> shown;
    for (const AgentTarget& target : m_store->agentTargets())
        shown.insert(target.id);
    QList<RowState> states;
    states.reserve(m_store->allAgentTargets().size());
    const QList<AgentTarget>& all = m_store->allAgentTargets();
    for (const AgentTarget& target : all) {
        QString notice;
        if (!target.homeFromVariable.isEmpty() && !m_store->directoryExists(target.homeFromVariable)) {
            notice = target.homeVariable + tr(" 指向的目录不存在");
        } else {
            QStringList names;
            for (const AgentTarget& other : LinkActions::agentsSharingFolder(target, all))
                names.append(other.displayName);
            if (!names.isEmpty())
                notice = tr("与 ") + names.join(tr("、")) + tr(" 共用同一个目录，启用或关闭对它们同时生效");
        }
        states.append({shown.contains(target.id), m_store->directoryExists(target.skillsDirectoryURL), notice});
    }
    return states;
}

// Rows are updated in place while the same targets are listed, so the view keeps its position; a target added
// or removed resets the list.
void AgentTargetListModel::refresh() {
    QStringList ids;
    for (const AgentTarget& target : m_store->allAgentTargets())
        ids.append(target.id);
    QList<RowState> states = currentStates();
    if (ids != m_ids) {
        beginResetModel();
        m_ids = std::move(ids);
        m_states = std::move(states);
        endResetModel();
        return;
    }
    m_states = std::move(states);
    // The targets themselves may have changed under the same id (a custom agent re-added): redraw every row.
    if (!m_ids.isEmpty())
        emit dataChanged(index(0), index(int(m_ids.size()) - 1));
}

int AgentTargetListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_ids.size());
}

QVariant AgentTargetListModel::data(const QModelIndex& index, int role) const {
    Q_ASSERT(checkIndex(index, CheckIndexOption::DoNotUseParent));
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    // Between the store's change and this model's refresh the rows may not match the store's list yet.
    const QList<AgentTarget>& targets = m_store->allAgentTargets();
    if (index.row() >= targets.size() || targets.at(index.row()).id != m_ids.at(index.row()))
        return {};
    const AgentTarget& target = targets.at(index.row());
    const RowState& state = m_states.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return target.displayName;
    case TargetIDRole:
        return target.id;
    case ShortLabelRole:
        return target.shortLabel;
    case PathRole:
        return target.skillsDirectoryURL;
    case IsCustomRole:
        return target.isCustom;
    case IsShownRole:
        return state.isShown;
    case IsDetectedRole:
        return state.isDetected;
    case NoticeRole:
        return state.notice;
    default:
        return {};
    }
}

Qt::ItemFlags AgentTargetListModel::flags(const QModelIndex& index) const {
    Q_ASSERT(checkIndex(index, CheckIndexOption::DoNotUseParent));
    if (!index.isValid() || index.row() >= rowCount())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

std::optional<AgentTarget> AgentTargetListModel::target(const QString& id) const {
    for (const AgentTarget& target : m_store->allAgentTargets()) {
        if (target.id == id)
            return target;
    }
    return std::nullopt;
}

QModelIndex AgentTargetListModel::indexOfTarget(const QString& id) const {
    const qsizetype row = m_ids.indexOf(id);
    return row < 0 ? QModelIndex() : index(int(row));
}
