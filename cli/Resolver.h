#pragma once

#include "core/agents/AgentTarget.h"
#include "core/config/PluginItem.h"
#include "core/config/ProjectItem.h"
#include "core/skills/SkillItem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class SkillsStore;

// Turns what the user typed into the store's records. Anything that names nothing, or more than one thing, is a
// UsageError that lists what could have been meant; nothing is acted on until every word resolved.
namespace Resolver {

// A skill's id ("group/dir"); otherwise its directory name or its name when exactly one skill has it.
SkillItem skill(const SkillsStore& store, const QString& word);
// Each word in turn, duplicates dropped, order kept.
QList<SkillItem> skills(const SkillsStore& store, const QStringList& words);

// An agent's id, or its display name (any case) when that is unique. With `shownOnly` a hidden agent is refused:
// it has no statuses, so nothing done to it could be reported.
AgentTarget agent(const SkillsStore& store, const QString& word, bool shownOnly);
// In the order given, duplicates dropped.
QList<AgentTarget> agents(const SkillsStore& store, const QStringList& words, bool shownOnly);

// A saved project by its path (relative to the current directory) or by its name; nothing when neither matches.
// Throws when a name matches several projects.
std::optional<ProjectItem> findProject(const SkillsStore& store, const QString& word);
ProjectItem project(const SkillsStore& store, const QString& word);

// A plugin's id ("codex:key"), or its key or display name when unique.
PluginItem plugin(const SkillsStore& store, const QString& word);

// A group of the repository, exactly as the scan found it.
QString group(const SkillsStore& store, const QString& word);

} // namespace Resolver
