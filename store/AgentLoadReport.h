#pragma once

#include "core/agents/AgentSkillList.h"
#include "core/agents/AgentTarget.h"
#include "core/agents/EffectiveLoads.h"
#include "core/skills/SkillItem.h"

#include <QList>
#include <QString>
#include <QStringList>

class SkillsStore;

// What one agent will load and from where, with every remark its folders, its own rules and its own switches give
// rise to: `corvala effective` prints it and the window's agent page shows it. Reads the agent's folders.
struct AgentLoadReport {
    struct Row {
        SkillItem skill;
        // The folders it is loaded from. Empty places for a skill found deeper, through a linked folder.
        AgentLoads loads;
        QStringList loadedFrom;
        // Found below the folders' own entries (a linked group folder): how deep; 1 otherwise.
        int depth = 1;
        // What the folders say (twice, a same-named entry, through another folder, the depth) …
        QString folderNote;
        // … and what the agent's switch and rules make of it (off, shortened, rejected, …).
        QString ruleNote;
        // The two together, as one line says them.
        QString note() const;
        bool deeper() const { return depth > 1; }
        bool warning() const { return loads.hasWarning() || !ruleNote.isEmpty(); }
    };
    struct OtherEntry {
        QString folder;
        QString name;
    };

    AgentTarget agent;
    AgentSkillList rules;
    QList<Row> rows;          // what the folders' entries give, then what is found deeper
    QList<OtherEntry> others; // entries of the folders that are not skills of the repository
    qsizetype twiceCount = 0;
    qsizetype shadowedCount = 0;

    static AgentLoadReport of(const SkillsStore& store, const AgentTarget& agent);
};
