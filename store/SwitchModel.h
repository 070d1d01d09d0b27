#pragma once

#include "core/agents/AgentReadPaths.h"
#include "core/agents/AgentSwitches.h"
#include "core/agents/AgentTarget.h"
#include "core/config/SkillSwitch.h"
#include "core/skills/SkillItem.h"
#include "store/ActionResult.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class SkillsStore;

// The agents' own off switches as the store sees them: each shown agent's switch file read after every reload,
// and the action that writes one switch. One per store, a child of it (`SwitchModel::of`), so the window's views
// and the command line share it.
class SwitchModel final : public QObject {
    Q_OBJECT

public:
    // The store's model, made on first use.
    static SwitchModel& of(SkillsStore& store);
    static const SwitchModel& of(const SkillsStore& store) { return of(const_cast<SkillsStore&>(store)); }

    // Where the agents keep their files, as the store was built (the built-in targets' folders).
    static AgentHomes homesOf(const SkillsStore& store);

    const AgentSwitches::Snapshot& snapshot() const { return m_snapshot; }

    // The agent's own switch file, or nothing when it has none Corvala knows.
    std::optional<AgentSwitches::Place> placeFor(const AgentTarget& agent) const;
    // What the agent's switch says about the skill; nothing when no entry applies.
    std::optional<SkillSwitch::Verdict> verdict(const SkillItem& skill, const AgentTarget& agent) const;
    // The same, only when it keeps the skill from loading in full (off, name only, hidden from the model).
    std::optional<SkillSwitch::Verdict> restriction(const SkillItem& skill, const AgentTarget& agent) const;
    // Words for a switch's state in an agent: "在 Codex 中关闭", "在 Claude Code 中只保留名称", ….
    static QString stateText(SkillSwitch::State state, const QString& agentName);

    // The name the agent lists the skill under, which its switches name.
    static QString listedName(const SkillItem& skill);
    // Its SKILL.md with every link resolved, as Codex compares paths.
    static QString realSkillFile(const SkillItem& skill);

    // One skill's switch after `setState`.
    struct Result {
        QString skillID;
        QString agentID;
        SkillSwitch::State state = SkillSwitch::State::on; // what was asked
        bool changed = false;
        QString file;
        std::optional<QString> error;

        bool succeeded() const { return !error.has_value(); }
    };
    // Sets the agent's switch for each skill, then reads the files again; each skill's result says how it went
    // (the action as a whole never fails). Never throws.
    ActionResult<QList<Result>> setState(const QList<SkillItem>& skills, const AgentTarget& agent,
                                         SkillSwitch::State state);

    // Reads every shown agent's switch file again; `switchesChanged` when anything differs.
    void refresh();

signals:
    void switchesChanged();

private:
    explicit SwitchModel(SkillsStore& store);

    SkillsStore& m_store;
    AgentSwitches::Snapshot m_snapshot;
};
