#include "cli/Resolver.h"

#include "cli/Arguments.h"
#include "cli/CommandContext.h"
#include "store/PluginModel.h"
#include "store/SkillsStore.h"

namespace Resolver {

namespace {

QString quoted(const QString& word) {
    return QStringLiteral("'") + word + QStringLiteral("'");
}

QStringList skillIDs(const QList<SkillItem>& skills) {
    QStringList ids;
    for (const SkillItem& skill : skills)
        ids.append(skill.id);
    return ids;
}

QStringList agentIDs(const QList<AgentTarget>& targets) {
    QStringList ids;
    for (const AgentTarget& target : targets)
        ids.append(target.id);
    return ids;
}

QStringList projectPaths(const QList<ProjectItem>& projects) {
    QStringList paths;
    for (const ProjectItem& project : projects)
        paths.append(project.path);
    return paths;
}

} // namespace

SkillItem skill(const SkillsStore& store, const QString& word) {
    QList<SkillItem> matches;
    for (const SkillItem& skill : store.skills()) {
        if (skill.id == word)
            return skill;
        if (skill.directoryName == word || skill.name == word)
            matches.append(skill);
    }
    if (matches.size() == 1)
        return matches.first();
    if (matches.size() > 1) {
        throw UsageError(QStringLiteral("ambiguous skill ") + quoted(word) +
                             QStringLiteral(": several skills have that name; use the id"),
                         skillIDs(matches));
    }
    // Nothing by exact name: offer what contains the word, which is usually the typo's neighbourhood.
    QList<SkillItem> near;
    for (const SkillItem& skill : store.skills()) {
        if (skill.id.contains(word, Qt::CaseInsensitive) || skill.name.contains(word, Qt::CaseInsensitive))
            near.append(skill);
    }
    throw UsageError(QStringLiteral("unknown skill ") + quoted(word), skillIDs(near.isEmpty() ? store.skills() : near));
}

QList<SkillItem> skills(const SkillsStore& store, const QStringList& words) {
    QList<SkillItem> resolved;
    for (const QString& word : words) {
        const SkillItem found = skill(store, word);
        const bool seen = std::any_of(resolved.cbegin(), resolved.cend(),
                                      [&](const SkillItem& existing) { return existing.id == found.id; });
        if (!seen)
            resolved.append(found);
    }
    return resolved;
}

AgentTarget agent(const SkillsStore& store, const QString& word, bool shownOnly) {
    std::optional<AgentTarget> found;
    for (const AgentTarget& target : store.allAgentTargets()) {
        if (target.id == word) {
            found = target;
            break;
        }
    }
    if (!found) {
        QList<AgentTarget> byName;
        for (const AgentTarget& target : store.allAgentTargets()) {
            if (target.displayName.compare(word, Qt::CaseInsensitive) == 0)
                byName.append(target);
        }
        if (byName.size() > 1)
            throw UsageError(QStringLiteral("ambiguous agent ") + quoted(word), agentIDs(byName));
        if (byName.size() == 1)
            found = byName.first();
    }
    const QList<AgentTarget>& candidates = shownOnly ? store.agentTargets() : store.allAgentTargets();
    if (!found)
        throw UsageError(QStringLiteral("unknown agent ") + quoted(word), agentIDs(candidates));
    if (shownOnly && !store.isAgentEnabled(*found)) {
        throw UsageError(QStringLiteral("agent ") + quoted(found->id) +
                             QStringLiteral(" is hidden; show it first with 'corvala agent show ") + found->id +
                             QStringLiteral("'"),
                         agentIDs(candidates));
    }
    return *found;
}

QList<AgentTarget> agents(const SkillsStore& store, const QStringList& words, bool shownOnly) {
    QList<AgentTarget> resolved;
    for (const QString& word : words) {
        const AgentTarget found = agent(store, word, shownOnly);
        if (!resolved.contains(found))
            resolved.append(found);
    }
    return resolved;
}

std::optional<ProjectItem> findProject(const SkillsStore& store, const QString& word) {
    const QString path = CommandContext::absolutePath(word);
    for (const ProjectItem& project : store.projects()) {
        if (project.id == path)
            return project;
    }
    QList<ProjectItem> byName;
    for (const ProjectItem& project : store.projects()) {
        if (project.name == word)
            byName.append(project);
    }
    if (byName.size() > 1)
        throw UsageError(QStringLiteral("ambiguous project ") + quoted(word), projectPaths(byName));
    if (byName.size() == 1)
        return byName.first();
    return std::nullopt;
}

ProjectItem project(const SkillsStore& store, const QString& word) {
    if (const auto found = findProject(store, word))
        return *found;
    throw UsageError(QStringLiteral("unknown project ") + quoted(word), projectPaths(store.projects()));
}

PluginItem plugin(const SkillsStore& store, const QString& word) {
    QList<PluginItem> matches;
    QStringList ids;
    for (const PluginItem& plugin : PluginModel::of(store).plugins()) {
        if (plugin.id == word)
            return plugin;
        if (plugin.pluginKey == word || plugin.displayName == word)
            matches.append(plugin);
        ids.append(plugin.id);
    }
    if (matches.size() == 1)
        return matches.first();
    if (matches.size() > 1) {
        QStringList ambiguous;
        for (const PluginItem& plugin : matches)
            ambiguous.append(plugin.id);
        throw UsageError(QStringLiteral("ambiguous plugin ") + quoted(word), ambiguous);
    }
    throw UsageError(QStringLiteral("unknown plugin ") + quoted(word), ids);
}

QString group(const SkillsStore& store, const QString& word) {
    if (store.groups().contains(word))
        return word;
    throw UsageError(QStringLiteral("unknown group ") + quoted(word), store.groups());
}

} // namespace Resolver
