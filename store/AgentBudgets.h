#pragma once

#include "core/agents/AgentSkillList.h"
#include "core/skills/SkillItem.h"

#include <QList>

class SkillsStore;
struct AgentTarget;

// What one shown agent loads and lists, from the store's skills and the context window the user set for it.
// Reads the agent's folders and the SKILL.md files it finds: for a command or a screen showing that agent.
namespace AgentBudgets {

AgentSkillList listFor(const SkillsStore& store, const AgentTarget& agent);

// Grades the skills' findings by the shown agents (AgentRules::gradedFindings). Only a skill with an error or a
// key notice is looked at again, and only one with an error has its SKILL.md read again, for the agents' verdicts.
void gradeFindings(QList<SkillItem>& skills, const QList<AgentTarget>& shown);

} // namespace AgentBudgets
