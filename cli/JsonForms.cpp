#include "JsonForms.h"

#include "FileSystem.h"
#include "SkillsStore.h"
#include "StatusVocabulary.h"

#include <QJsonValue>

#include <algorithm>

namespace JsonForms {

namespace {

QJsonValue optionalText(const std::optional<QString>& text) {
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QString plainPath(const QString& path) {
    return path.isEmpty() ? path : FileSystem::standardizedPath(path);
}

} // namespace

QString stateName(SymlinkStatus::Kind kind) {
    switch (kind) {
    case SymlinkStatus::Kind::linked:
        return QStringLiteral("linked");
    case SymlinkStatus::Kind::linkedElsewhere:
        return QStringLiteral("linkedElsewhere");
    case SymlinkStatus::Kind::conflictEntity:
        return QStringLiteral("conflictEntity");
    case SymlinkStatus::Kind::notLinked:
        break;
    }
    return QStringLiteral("notLinked");
}

QJsonObject status(const SymlinkStatus& status) {
    return QJsonObject{
        {QStringLiteral("state"), stateName(status.kind)},
        {QStringLiteral("text"), statusLook(status, StatusPlace::commandLine).words},
        {QStringLiteral("target"),
         status.kind == SymlinkStatus::Kind::linkedElsewhere ? QJsonValue(status.path) : QJsonValue(QJsonValue::Null)},
    };
}

QJsonObject agent(const SkillsStore& store, const AgentTarget& target) {
    QStringList ignored(target.ignoredEntryNames.cbegin(), target.ignoredEntryNames.cend());
    std::sort(ignored.begin(), ignored.end());
    return QJsonObject{
        {QStringLiteral("id"), target.id},
        {QStringLiteral("displayName"), target.displayName},
        {QStringLiteral("shortLabel"), target.shortLabel},
        {QStringLiteral("skillsDirectory"), plainPath(target.skillsDirectoryURL)},
        {QStringLiteral("readDirectories"), QJsonArray::fromStringList(target.readDirectoryURLs())},
        {QStringLiteral("ignoredEntryNames"), QJsonArray::fromStringList(ignored)},
        {QStringLiteral("isCustom"), target.isCustom},
        {QStringLiteral("enabled"), store.isAgentEnabled(target)},
        {QStringLiteral("detected"), store.directoryExists(target.skillsDirectoryURL)},
    };
}

QJsonArray findings(const QList<SkillFinding>& findings) {
    QJsonArray array;
    for (const SkillFinding& finding : findings) {
        array.append(QJsonObject{
            {QStringLiteral("severity"), SkillChecks::severityCode(finding.severity)},
            {QStringLiteral("code"), finding.code},
            {QStringLiteral("message"), finding.message},
            {QStringLiteral("line"), finding.line == 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(finding.line)},
            {QStringLiteral("hint"), finding.hint},
        });
    }
    return array;
}

QJsonObject sourceRecord(const SkillSourceRecord& record) {
    return QJsonObject{
        {QStringLiteral("source"), record.source},
        {QStringLiteral("skillId"), record.skillId},
        {QStringLiteral("path"), record.path},
        {QStringLiteral("commit"), record.commit},
        {QStringLiteral("installedAt"),
         record.installedAt.isValid() ? QJsonValue(record.installedAt.toString(Qt::ISODate)) : QJsonValue()},
        {QStringLiteral("contentHash"), record.contentHash},
    };
}

QJsonObject skill(const SkillsStore& store, const SkillItem& skill, bool withMarkdown) {
    QJsonArray auxiliary;
    for (const AuxiliaryEntry& entry : skill.auxiliaryEntries) {
        auxiliary.append(QJsonObject{
            {QStringLiteral("name"), entry.name},
            {QStringLiteral("path"), plainPath(entry.url)},
            {QStringLiteral("isDirectory"), entry.isDirectory},
        });
    }
    QJsonObject statuses;
    QJsonObject loadedFrom;
    for (const AgentTarget& target : store.agentTargets()) {
        statuses.insert(target.id, status(store.status(skill, target)));
        loadedFrom.insert(target.id, QJsonArray::fromStringList(store.effectiveLoads(skill, target).loadDirectories()));
    }
    QJsonObject projectStatuses;
    for (const ProjectItem& project : store.projects())
        projectStatuses.insert(project.id, status(store.projectStatus(skill, project)));

    QJsonObject object{
        {QStringLiteral("id"), skill.id},
        {QStringLiteral("group"), skill.group},
        {QStringLiteral("directoryName"), skill.directoryName},
        {QStringLiteral("name"), skill.name},
        {QStringLiteral("description"), skill.description},
        {QStringLiteral("sourcePath"), plainPath(skill.sourceURL)},
        {QStringLiteral("skillMarkdownPath"), plainPath(skill.skillMarkdownURL)},
        {QStringLiteral("auxiliaryEntries"), auxiliary},
        {QStringLiteral("statuses"), statuses},
        {QStringLiteral("loadedFrom"), loadedFrom},
        {QStringLiteral("projectStatuses"), projectStatuses},
        {QStringLiteral("findings"), findings(skill.findings)},
    };
    if (withMarkdown)
        object.insert(QStringLiteral("markdownContent"), skill.markdownText());
    return object;
}

QJsonObject project(const SkillsStore& store, const ProjectItem& project) {
    return QJsonObject{
        {QStringLiteral("id"), project.id},
        {QStringLiteral("name"), project.name},
        {QStringLiteral("path"), plainPath(project.path)},
        {QStringLiteral("mountedCount"), store.mountedCount(project)},
        {QStringLiteral("claudeCompatLinked"), store.isClaudeCompatibilityLinked(project)},
        {QStringLiteral("gitExcludeConfigured"), store.isGitExcludeConfigured(project)},
        {QStringLiteral("hasGitRepository"), project.hasGitRepository()},
    };
}

QJsonObject plugin(const PluginItem& plugin) {
    return QJsonObject{
        {QStringLiteral("id"), plugin.id},
        {QStringLiteral("provider"), pluginProviderRawValue(plugin.provider)},
        {QStringLiteral("pluginKey"), plugin.pluginKey},
        {QStringLiteral("displayName"), plugin.displayName},
        {QStringLiteral("marketplace"), optionalText(plugin.marketplace)},
        {QStringLiteral("isEnabled"), plugin.isEnabled},
        {QStringLiteral("configPath"), plainPath(plugin.configURL)},
    };
}

QJsonObject gitStatus(const GitStatusSnapshot& snapshot) {
    QJsonArray files;
    for (const GitChangedFile& file : snapshot.changedFiles) {
        files.append(QJsonObject{
            {QStringLiteral("id"), file.id},
            {QStringLiteral("statusCode"), file.statusCode},
            {QStringLiteral("path"), file.path},
        });
    }
    return QJsonObject{
        {QStringLiteral("isGitRepository"), snapshot.isGitRepository},
        {QStringLiteral("branch"), optionalText(snapshot.branch)},
        {QStringLiteral("hasRemote"), snapshot.hasRemote},
        {QStringLiteral("changedFiles"), files},
        {QStringLiteral("lastCommitSummary"), optionalText(snapshot.lastCommitSummary)},
        {QStringLiteral("enclosingRepository"), optionalText(snapshot.enclosingRepository)},
    };
}

QJsonObject registryItem(const SkillsStore& store, const RegistrySkillItem& item) {
    const std::optional<QUrl> page = item.githubURL(store.registryService()->endpoints().codeHostWebOrigin);
    return QJsonObject{
        {QStringLiteral("id"), item.id},
        {QStringLiteral("source"), item.source},
        {QStringLiteral("skillId"), item.skillId},
        {QStringLiteral("name"), item.name},
        {QStringLiteral("installs"), item.installs},
        {QStringLiteral("formattedInstalls"), item.formattedInstalls()},
        {QStringLiteral("isOfficial"), item.isOfficial},
        {QStringLiteral("githubURL"), page ? QJsonValue(page->toString()) : QJsonValue(QJsonValue::Null)},
    };
}

QJsonObject action(bool ok, const QStringList& messages) {
    return QJsonObject{
        {QStringLiteral("ok"), ok},
        {QStringLiteral("messages"), QJsonArray::fromStringList(messages)},
    };
}

QJsonArray agents(const SkillsStore& store, const QList<AgentTarget>& targets) {
    QJsonArray array;
    for (const AgentTarget& target : targets)
        array.append(agent(store, target));
    return array;
}

QJsonArray skills(const SkillsStore& store, const QList<SkillItem>& items) {
    QJsonArray array;
    for (const SkillItem& item : items)
        array.append(skill(store, item));
    return array;
}

QJsonArray projects(const SkillsStore& store, const QList<ProjectItem>& items) {
    QJsonArray array;
    for (const ProjectItem& item : items)
        array.append(project(store, item));
    return array;
}

} // namespace JsonForms
