#pragma once

#include "core/agents/AgentRules.h"

#include <QList>
#include <QString>

// Looks through one folder an agent reads the way that agent looks: as deep as its rules say, following linked
// folders, skipping dot names, each real folder once, stopping at its folder limit. Only the commands that show
// what an agent loads walk; a reload never does, since a folder holding links only needs their statuses.
namespace AgentFolderWalk {

struct FoundSkill {
    QString skillFile; // the SKILL.md with every link resolved: the agent's identity for it
    QString folder;    // the skill's folder as reached from the read folder, links kept
    int depth = 0;     // 1: directly inside the read folder
};

struct Result {
    QList<FoundSkill> skills; // in the order found (breadth first, names sorted within a folder)
    bool truncated = false;   // the folder limit stopped the walk
};

// A missing or unreadable folder finds nothing. An agent whose depth is unknown is walked one level deep, the
// layout every agent documents.
Result walk(const QString& readFolder, const AgentRules::Rules& rules);

} // namespace AgentFolderWalk
