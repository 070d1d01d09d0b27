#pragma once

#include "core/agents/AgentSkillList.h"
#include "core/agents/EffectiveLoads.h"
#include "core/skills/SkillItem.h"

#include <QList>

class SkillsStore;
struct AgentTarget;

// What one shown agent loads and lists, from the store's skills and the context window the user set for it.
// Reads the agent's folders and the SKILL.md files it finds: for a command or a screen showing that agent.
namespace AgentBudgets {

AgentSkillList listFor(const SkillsStore& store, const AgentTarget& agent);
// The lists of several agents, in their order: the repository's files are looked up once for all of them.
QList<AgentSkillList> listsFor(const SkillsStore& store, const QList<AgentTarget>& agents);

// What the agent makes of a skill it finds, by its own rules: "rejected", how its list shows it ("full",
// "shortened", "nameOnly", "mayBeNameOnly", "notListed"), "loaded" when its budget is unknown, or "unknown" when
// whether it takes the file is. Empty when the list does not hold the skill.
QString listState(const AgentSkillList& list, const QString& skillID);

// Whether any of the agent's rules is known: what it rejects or how its list is measured. Without, its list says
// nothing the links do not.
bool hasRules(const AgentTarget& agent);

// The one state of a skill for an agent, as the command line reports it: "notLoaded"; "rejected" with the
// agent's reason; "twice" (two folders the agent loads it from, or for an agent keeping skills by real path two
// different folders of its name); "shadowed"; else its listState. `list` may be null for an agent without rules
// (see hasRules): a skill it loads is then "unknown".
struct RuleState {
    QString state;
    QString reason; // for "rejected": the limit, in the agent's words
};
RuleState ruleState(const AgentSkillList* list, const QString& skillID, const AgentLoads& loads);

// Grades the skills' findings by the shown agents (AgentRules::gradedFindings). Only a skill with an error or a
// key notice is looked at again, and only one with an error has its SKILL.md read again, for the agents' verdicts.
void gradeFindings(QList<SkillItem>& skills, const QList<AgentTarget>& shown);

} // namespace AgentBudgets
