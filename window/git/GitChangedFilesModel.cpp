#include "window/git/GitChangedFilesModel.h"

#include "store/GitModel.h"

GitChangedFilesModel::GitChangedFilesModel(const GitModel* git, QObject* parent)
    : QAbstractListModel(parent)
    , m_git(git) {
    for (const GitChangedFile& file : m_git->status().changedFiles)
        m_ids.append(file.id);
    m_rowCount = int(m_ids.size());
    connect(m_git, &GitModel::statusChanged, this, &GitChangedFilesModel::storeChanged);
}

int GitChangedFilesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rowCount;
}

QVariant GitChangedFilesModel::data(const QModelIndex& index, int role) const {
    const QList<GitChangedFile>& files = m_git->status().changedFiles;
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
        index.row() >= files.size())
        return {};
    const GitChangedFile& file = files.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return file.path;
    case StatusCodeRole:
        return file.statusCode;
    case IdRole:
        return file.id;
    default:
        return {};
    }
}

Qt::ItemFlags GitChangedFilesModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

QHash<int, QByteArray> GitChangedFilesModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(StatusCodeRole, "statusCode");
    names.insert(IdRole, "fileId");
    return names;
}

void GitChangedFilesModel::storeChanged() {
    QStringList ids;
    for (const GitChangedFile& file : m_git->status().changedFiles)
        ids.append(file.id);
    if (ids == m_ids)
        return;
    beginResetModel();
    m_ids = ids;
    m_rowCount = int(ids.size());
    endResetModel();
}
