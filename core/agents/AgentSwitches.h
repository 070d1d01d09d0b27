#pragma once

#include "core/agents/AgentReadPaths.h"
#include "core/config/SkillSwitchFile.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// Which file holds each agent's own off switch and in which format (the table in AgentSwitches.cpp, one row per
// agent with where the facts come from). An agent without a row has no switch Corvala knows of.
namespace AgentSwitches {

struct Place {
    QString agentID;
    SkillSwitch::Format format = SkillSwitch::Format::claudeSkillOverrides;
    QString file;   // absolute
    QString source; // where the facts come from
};

// The row of `agentID` with its file under `homes`; nothing for an agent without a known switch.
std::optional<Place> placeFor(const QString& agentID, const AgentHomes& homes);
// The agents with a row, in the built-in agents' order.
QStringList agentIDs();

// Every switch file of the given agents, each read once.
class Snapshot {
public:
    Snapshot() = default;
    static Snapshot read(const AgentHomes& homes, const QStringList& agentIDs);

    // What `agentID`'s own switch says about a skill listed as `name` whose SKILL.md is `realSkillFile`.
    std::optional<SkillSwitch::Verdict> verdict(const QString& agentID, const QString& name,
                                                const QString& realSkillFile) const;
    // The agent's file as read, or nothing when the agent has no switch.
    const SkillSwitch::File* file(const QString& agentID) const;
    bool isEmpty() const { return m_files.isEmpty(); }

    friend bool operator==(const Snapshot& a, const Snapshot& b) { return a.m_stamp == b.m_stamp; }

private:
    QHash<QString, SkillSwitch::File> m_files;
    QByteArray m_stamp; // the rules of every file, to compare snapshots cheaply
};

} // namespace AgentSwitches
