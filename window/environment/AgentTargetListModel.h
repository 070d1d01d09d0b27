#pragma once

#include "core/agents/AgentTarget.h"

#include <QAbstractListModel>
#include <QList>

#include <optional>

class SkillsStore;

// Every agent target of the store, built-in and custom, shown or hidden, in the store's order. Whether a target's
// directory exists is looked up once per store change rather than on each paint, because it reads the disk.
class AgentTargetListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        TargetIDRole = Qt::UserRole + 1,
        ShortLabelRole,
        PathRole,
        IsCustomRole,
        IsShownRole,
        IsDetectedRole,
        // What the user should know about the folder, or empty: another agent shares it, or the agent's own
        // variable names a home that is not there.
        NoticeRole,
    };

    explicit AgentTargetListModel(SkillsStore* store, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    std::optional<AgentTarget> target(const QString& id) const;
    QModelIndex indexOfTarget(const QString& id) const;

    // Looks at the store, the preferences and the disk again.
    void refresh();

private:
    struct RowState {
        bool isShown = false;
        bool isDetected = false;
        QString notice;

        friend bool operator==(const RowState&, const RowState&) = default;
    };

    QList<RowState> currentStates() const;

    SkillsStore* m_store;
    QStringList m_ids;
    QList<RowState> m_states;
};
