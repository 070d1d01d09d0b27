#pragma once

#include "GitRepositoryManager.h"
#include "PluginConfigManager.h"
#include "ProjectStore.h"
#include "SkillRegistryService.h"
#include "SkillScanner.h"
#include "SkillSourceLedger.h"
#include "SymlinkManager.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

class SkillsStore;

// The records as the command line's --json prints them: the records' own field names in lower camel case,
// locations as plain paths without a trailing slash, absent values as null. Scripts read these, so a key once
// published keeps its name and meaning.
namespace JsonForms {

// {"state": "linked" | "linkedElsewhere" | "conflictEntity" | "notLinked", "text", "target"}
QJsonObject status(const SymlinkStatus& status);
QString stateName(SymlinkStatus::Kind kind);

// One shown or hidden agent target, with whether it is shown, whether its directory exists and every folder it
// reads skills from (its own first).
QJsonObject agent(const SkillsStore& store, const AgentTarget& target);
// One skill with its statuses for every shown agent and every project, and for every shown agent the folders it
// loads the skill from ("loadedFrom"); the Markdown body only when asked.
QJsonObject skill(const SkillsStore& store, const SkillItem& skill, bool withMarkdown = false);
// A skill's check findings: severity ("error", "warning", "notice"), code, message, line (null: the whole skill), hint.
QJsonArray findings(const QList<SkillFinding>& findings);
QJsonObject project(const SkillsStore& store, const ProjectItem& project);
QJsonObject plugin(const PluginItem& plugin);
QJsonObject gitStatus(const GitStatusSnapshot& snapshot);
QJsonObject registryItem(const SkillsStore& store, const RegistrySkillItem& item);
// Where an installed skill came from: {"source", "skillId", "path", "commit", "installedAt", "contentHash"}.
QJsonObject sourceRecord(const SkillSourceRecord& record);
// The outcome of an action: whether it succeeded and the lines it reported.
QJsonObject action(bool ok, const QStringList& messages);

QJsonArray agents(const SkillsStore& store, const QList<AgentTarget>& targets);
QJsonArray skills(const SkillsStore& store, const QList<SkillItem>& skills);
QJsonArray projects(const SkillsStore& store, const QList<ProjectItem>& projects);

} // namespace JsonForms
