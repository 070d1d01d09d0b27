#include "window/skills/SkillListModel.h"

#include <QSet>

#include <algorithm>

SkillListModel::SkillListModel(QObject* parent)
    : QAbstractListModel(parent) {}

int SkillListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_ids.size());
}

QVariant SkillListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SkillItem& item = skill(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return item.name;
    case SkillRole:
        return QVariant::fromValue(item);
    case SkillIDRole:
        return item.id;
    default:
        return {};
    }
}

QHash<int, QByteArray> SkillListModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(SkillRole, "skill");
    names.insert(SkillIDRole, "skillID");
    return names;
}

int SkillListModel::rowOf(const QString& skillID) const {
    return m_items.contains(skillID) ? int(m_ids.indexOf(skillID)) : -1;
}

void SkillListModel::setSkills(const QList<SkillItem>& skills) {
    QStringList ids;
    ids.reserve(skills.size());
    QHash<QString, int> wanted;
    wanted.reserve(skills.size());
    for (const SkillItem& item : skills) {
        wanted.insert(item.id, int(ids.size()));
        ids.append(item.id);
    }

    removeMissing(wanted);
    reorderTo(wanted);

    // New values for the rows that stay (a changed description, say) and the rows about to come.
    bool contentChanged = false;
    for (const SkillItem& item : skills) {
        auto existing = m_items.find(item.id);
        if (existing == m_items.end()) {
            m_items.insert(item.id, item);
        } else if (*existing != item) {
            *existing = item;
            contentChanged = true;
        }
    }
    insertNew(ids);
    if (contentChanged)
        refreshAllRows();
}

void SkillListModel::refreshAllRows() {
    if (!m_ids.isEmpty())
        emit dataChanged(index(0), index(int(m_ids.size()) - 1));
}

void SkillListModel::refreshRows(const QStringList& skillIDs) {
    for (const QString& id : skillIDs) {
        const int row = rowOf(id);
        if (row >= 0)
            emit dataChanged(index(row), index(row));
    }
}

void SkillListModel::removeMissing(const QHash<QString, int>& wanted) {
    // From the end, one signal per run of neighbouring rows, so the rows before a run keep their numbers.
    int row = int(m_ids.size()) - 1;
    while (row >= 0) {
        if (wanted.contains(m_ids.at(row))) {
            --row;
            continue;
        }
        const int last = row;
        while (row > 0 && !wanted.contains(m_ids.at(row - 1)))
            --row;
        beginRemoveRows({}, row, last);
        for (int i = row; i <= last; ++i)
            m_items.remove(m_ids.at(i));
        m_ids.remove(row, last - row + 1);
        endRemoveRows();
        --row;
    }
}

void SkillListModel::reorderTo(const QHash<QString, int>& wanted) {
    const auto before = [&wanted](const QString& a, const QString& b) { return wanted.value(a) < wanted.value(b); };
    if (std::is_sorted(m_ids.cbegin(), m_ids.cend(), before))
        return;
    // A renamed skill moved: rearrange the remaining rows and carry every persistent index (selection, current
    // row) along to its skill's new place.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList oldIndexes = persistentIndexList();
    QStringList oldIDs;
    oldIDs.reserve(oldIndexes.size());
    for (const QModelIndex& old : oldIndexes)
        oldIDs.append(m_ids.at(old.row()));
    std::stable_sort(m_ids.begin(), m_ids.end(), before);
    QHash<QString, int> newRows;
    newRows.reserve(m_ids.size());
    for (int row = 0; row < m_ids.size(); ++row)
        newRows.insert(m_ids.at(row), row);
    QModelIndexList newIndexes;
    newIndexes.reserve(oldIndexes.size());
    for (int i = 0; i < oldIndexes.size(); ++i)
        newIndexes.append(index(newRows.value(oldIDs.at(i)), oldIndexes.at(i).column()));
    changePersistentIndexList(oldIndexes, newIndexes);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void SkillListModel::insertNew(const QStringList& ids) {
    // The kept rows are now a subsequence of `ids` in the same order, so every gap is a run of new skills.
    const QSet<QString> kept(m_ids.cbegin(), m_ids.cend());
    int row = 0;
    while (row < ids.size()) {
        if (kept.contains(ids.at(row))) {
            ++row;
            continue;
        }
        int end = row;
        while (end < ids.size() && !kept.contains(ids.at(end)))
            ++end;
        beginInsertRows({}, row, end - 1);
        m_ids.insert(row, end - row, QString());
        std::copy(ids.cbegin() + row, ids.cbegin() + end, m_ids.begin() + row);
        endInsertRows();
        row = end;
    }
}
