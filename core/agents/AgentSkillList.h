#pragma once

#include "core/agents/AgentRules.h"
#include "core/agents/AgentTarget.h"
#include "core/agents/SkillListBudget.h"
#include "core/config/SkillSwitch.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Every skill one agent loads from the folders it reads, found the way it looks for them (AgentFolderWalk), each
// judged by its rules (AgentRules::judge) and the loaded ones measured against its list budget (SkillListBudget).
// Reads the folders and the SKILL.md files; for the commands and screens that show one agent, never a reload.
struct AgentSkillList {
    struct Item {
        QString skillFile; // the SKILL.md, links resolved
        QString folder;    // as reached from the first folder that found it
        QString skillID;   // the repository skill it is, empty for anything else
        int depth = 1;
        AgentRules::Verdict verdict;
        // Found again through other folders: loaded once per real path, or once more for an agent that does not
        // tell skills apart by it.
        QStringList alsoFrom;
        // The agent's own switch for it: off (or kept from the model) leaves it out of the list, name only lists
        // the name alone.
        SkillSwitch::State switchState = SkillSwitch::State::on;
    };
    // The agent's own switch for a skill listed as `name` whose SKILL.md is `skillFile`.
    using SwitchOf = std::function<SkillSwitch::State(const QString& name, const QString& skillFile)>;
    QString agentID;
    QList<Item> items;   // in the order found: folders in reading order, breadth first
    bool truncated = false;
    SkillListBudget::Report budget;

    // The files already read for other agents' lists, by real path: a file several agents load is read once.
    using Readings = QHash<QString, AgentRules::FileReading>;

    // `repositorySkills`: the repository's SKILL.md real paths to skill ids. `window`: the user's context window for
    // the agent, when set. `readings`, when given, is looked in first and takes what this list reads.
    static AgentSkillList build(const AgentTarget& agent, const QHash<QString, QString>& repositorySkills,
                                std::optional<qint64> window, const SwitchOf& switchOf = {},
                                Readings* readings = nullptr);

    // The budget entry of a repository skill; null when it is not listed by this agent.
    const SkillListBudget::Entry* entryFor(const QString& skillID) const;
    const Item* itemFor(const QString& skillID) const;

private:
    // By skill id, for a caller asking about every skill of a large repository.
    QHash<QString, qsizetype> m_itemIndex;
    QHash<QString, qsizetype> m_entryIndex;
};
