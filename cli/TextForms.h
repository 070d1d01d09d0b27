#pragma once

#include "cli/Output.h"
#include "core/agents/AgentTarget.h"

#include <QList>
#include <QString>

class CommandContext;
struct AgentTarget;
struct PluginItem;
struct ProjectItem;
struct SkillItem;
struct GitStatusSnapshot;
struct RegistrySkillItem;

// The human forms of the records, shared by the commands that show them, so a status or an agent reads the same
// wherever it appears.
namespace TextForms {

// The first line of a possibly multi-line text (descriptions may be block scalars).
QString firstLine(const QString& text);

// One row per shown agent, then one per project: label and status, indented under the skill.
void printSkillStatuses(CommandContext& context, const SkillItem& skill, int indent);
// One row per skill, one column per shown agent (headed by its short label), each status as one character, then the
// legend of the characters and of the labels.
void printStatusMatrix(CommandContext& context, const QList<SkillItem>& skills);
// The given skills' statuses for the given agents only, one row per pair: skill, agent, status.
void printLinkStatuses(CommandContext& context, const QList<SkillItem>& skills, const QList<AgentTarget>& agents);
// The same for one project.
void printMountStatuses(CommandContext& context, const QList<SkillItem>& skills, const ProjectItem& project);

void printSkillList(CommandContext& context, const QList<SkillItem>& skills);
void printAgents(CommandContext& context, const QList<AgentTarget>& agents);
void printProjects(CommandContext& context, const QList<ProjectItem>& projects);
void printPlugins(CommandContext& context, const QList<PluginItem>& plugins);
void printGitStatus(CommandContext& context, const GitStatusSnapshot& snapshot);
void printRegistryItems(CommandContext& context, const QList<RegistrySkillItem>& items);

// "yes" / "no" in the tone that says whether it is good news.
TextTable::Cell yesNo(bool value);

} // namespace TextForms
