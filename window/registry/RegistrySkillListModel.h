#pragma once

#include <QAbstractListModel>
#include <QStringList>

class RegistryModel;
class SkillsStore;

// The registry list as the store holds it, in the service's order, one row per `RegistrySkillItem`. Besides the
// item each row knows its action: install it, wait for its install, or show the local copy that already exists.
class RegistrySkillListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        // The item's name is the display role.
        IdRole = Qt::UserRole + 1,
        ItemRole,       // RegistrySkillItem
        SourceRole,     // "owner/repository"
        IsOfficialRole, // bool
        FormattedInstallsRole,
        ActionRole,       // Action
        LocalSkillIDRole, // the matching local skill's id, or an invalid QVariant
        ActionHelpRole,   // the hover help of the action, or empty
        HasUpdateRole,    // bool: the local copy came from this item and its source has an update
    };

    enum class Action { install, installing, showLocalSkill };
    Q_ENUM(Action)

    explicit RegistrySkillListModel(SkillsStore* store, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row of the item with this id; invalid when it is not listed.
    QModelIndex indexOf(const QString& id) const;

private:
    void listChanged();
    void rowStatesChanged();

    SkillsStore* m_store;
    RegistryModel* m_registry;
    // The ids the attached views were last told about; a list with the same items in the same order is
    // refreshed in place, which keeps the selection and the scroll position.
    QStringList m_ids;
};
