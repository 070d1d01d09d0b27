#pragma once

#include <QAbstractListModel>

class GitModel;

// The repository's uncommitted changes as the store's last git inspection saw them, one row per porcelain line
// in git's order. Rows are shown, never selected.
class GitChangedFilesModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        // The path as git printed it is the display role.
        StatusCodeRole = Qt::UserRole + 1,
        IdRole,
    };

    explicit GitChangedFilesModel(const GitModel* git, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void storeChanged();

    const GitModel* m_git;
    // What the attached views were last told, so a snapshot that changes only the branch or the remote leaves
    // the rows (and the scroll position) alone.
    int m_rowCount = 0;
    QStringList m_ids;
};
