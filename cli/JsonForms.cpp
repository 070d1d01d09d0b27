#include "cli/JsonForms.h"

#include "core/fs/Paths.h"
#include "core/links/StatusVocabulary.h"
#include "store/AgentBudgets.h"
#include "store/RegistryModel.h"
#include "store/SkillsStore.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <numeric>

namespace JsonForms {

namespace {

QJsonValue optionalText(const std::optional<QString>& text) {
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QString plainPath(const QString& path) {
    return path.isEmpty() ? path : FileSystem::standardizedPath(path);
}

// The text a form writes, read back as a document for the commands that place it among other members.
template <typename Write> QJsonDocument readBack(Write write) {
    JsonWriter writer;
    write(writer);
    return QJsonDocument::fromJson(writer.text().toByteArray());
}

// The order of items keyed by id in an object: sorted as QJsonObject sorts its keys, and like its insert the last
// item of an id is the one kept.
template <typename Item> QList<qsizetype> memberOrder(const QList<Item>& items) {
    QList<qsizetype> order(items.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype one, qsizetype other) { return items.at(one).id < items.at(other).id; });
    QList<qsizetype> unique;
    unique.reserve(order.size());
    for (const qsizetype index : std::as_const(order)) {
        if (!unique.isEmpty() && items.at(unique.last()).id == items.at(index).id)
            unique.last() = index;
        else
            unique.append(index);
    }
    return unique;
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
    case SymlinkStatus::Kind::danglingLink:
        return QStringLiteral("danglingLink");
    case SymlinkStatus::Kind::notLinked:
        break;
    }
    return QStringLiteral("notLinked");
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
    const std::optional<QUrl> page =
        item.githubURL(RegistryModel::of(store).registryClient()->endpoints().codeHostWebOrigin);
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

void writeStatus(JsonWriter& writer, const SymlinkStatus& status) {
    writer.beginObject();
    writer.key(QLatin1StringView("state")).string(stateName(status.kind));
    if (status.isForeignLink())
        writer.key(QLatin1StringView("target")).string(status.path);
    else
        writer.key(QLatin1StringView("target")).null();
    writer.key(QLatin1StringView("text")).string(statusLook(status, StatusPlace::commandLine).words);
    writer.endObject();
}

QJsonObject status(const SymlinkStatus& status) {
    return readBack([&](JsonWriter& writer) { writeStatus(writer, status); }).object();
}

void writeAgent(JsonWriter& writer, const SkillsStore& store, const AgentTarget& target) {
    QStringList ignored(target.ignoredEntryNames.cbegin(), target.ignoredEntryNames.cend());
    std::sort(ignored.begin(), ignored.end());
    writer.beginObject();
    writer.key(QLatin1StringView("detected")).boolean(store.directoryExists(target.skillsDirectoryURL));
    writer.key(QLatin1StringView("displayName")).string(target.displayName);
    writer.key(QLatin1StringView("enabled")).boolean(store.isAgentEnabled(target));
    writer.key(QLatin1StringView("id")).string(target.id);
    writer.key(QLatin1StringView("ignoredEntryNames")).strings(ignored);
    writer.key(QLatin1StringView("isCustom")).boolean(target.isCustom);
    writer.key(QLatin1StringView("readDirectories")).strings(target.readDirectoryURLs());
    writer.key(QLatin1StringView("shortLabel")).string(target.shortLabel);
    writer.key(QLatin1StringView("skillsDirectory")).string(plainPath(target.skillsDirectoryURL));
    writer.endObject();
}

QJsonObject agent(const SkillsStore& store, const AgentTarget& target) {
    return readBack([&](JsonWriter& writer) { writeAgent(writer, store, target); }).object();
}

void writeAgents(JsonWriter& writer, const SkillsStore& store, const QList<AgentTarget>& targets) {
    writer.beginArray();
    for (const AgentTarget& target : targets)
        writeAgent(writer, store, target);
    writer.endArray();
}

QJsonArray agents(const SkillsStore& store, const QList<AgentTarget>& targets) {
    return readBack([&](JsonWriter& writer) { writeAgents(writer, store, targets); }).array();
}

void writeFindings(JsonWriter& writer, const QList<SkillFinding>& findings) {
    writer.beginArray();
    for (const SkillFinding& finding : findings) {
        writer.beginObject();
        writer.key(QLatin1StringView("code")).string(finding.code);
        writer.key(QLatin1StringView("hint")).string(finding.hint);
        if (finding.line == 0)
            writer.key(QLatin1StringView("line")).null();
        else
            writer.key(QLatin1StringView("line")).integer(finding.line);
        writer.key(QLatin1StringView("message")).string(finding.message);
        writer.key(QLatin1StringView("severity")).string(SkillChecks::severityCode(finding.severity));
        writer.endObject();
    }
    writer.endArray();
}

QJsonArray findings(const QList<SkillFinding>& findings) {
    return readBack([&](JsonWriter& writer) { writeFindings(writer, findings); }).array();
}

void writeSourceRecord(JsonWriter& writer, const SkillSourceRecord& record) {
    writer.beginObject();
    writer.key(QLatin1StringView("commit")).string(record.commit);
    writer.key(QLatin1StringView("contentHash")).string(record.contentHash);
    if (record.installedAt.isValid())
        writer.key(QLatin1StringView("installedAt")).string(record.installedAt.toString(Qt::ISODate));
    else
        writer.key(QLatin1StringView("installedAt")).null();
    writer.key(QLatin1StringView("path")).string(record.path);
    writer.key(QLatin1StringView("skillId")).string(record.skillId);
    writer.key(QLatin1StringView("source")).string(record.source);
    writer.endObject();
}

QJsonObject sourceRecord(const SkillSourceRecord& record) {
    return readBack([&](JsonWriter& writer) { writeSourceRecord(writer, record); }).object();
}

SkillWriter::SkillWriter(const SkillsStore& store)
    : m_store(store)
    , m_switches(SwitchModel::of(store)) {
    for (const qsizetype index : memberOrder(store.agentTargets())) {
        const AgentTarget& target = store.agentTargets().at(index);
        m_agents.append({{index, JsonWriter::quoted(target.id)}, JsonWriter::quoted(target.skillsDirectoryURL)});
    }
    for (const qsizetype index : memberOrder(store.projects()))
        m_projects.append({index, JsonWriter::quoted(store.projects().at(index).id)});
    // In the order of the kinds: the table is indexed by them. The ones with a path are written each time.
    for (const SymlinkStatus::Kind kind :
         {SymlinkStatus::Kind::linked, SymlinkStatus::Kind::linkedElsewhere, SymlinkStatus::Kind::conflictEntity,
          SymlinkStatus::Kind::notLinked, SymlinkStatus::Kind::danglingLink}) {
        JsonWriter writer;
        if (!SymlinkStatus{kind, {}}.isForeignLink())
            JsonForms::writeStatus(writer, SymlinkStatus{kind, {}});
        m_constantStatuses.append(writer.text().toByteArray());
    }
}

void SkillWriter::writeStatus(JsonWriter& writer, const SymlinkStatus& status) const {
    const QByteArray& constant = m_constantStatuses.at(static_cast<qsizetype>(status.kind));
    if (writer.format() == JsonWriter::Format::compact && !constant.isEmpty())
        writer.compactValue(constant);
    else
        JsonForms::writeStatus(writer, status);
}

void SkillWriter::write(JsonWriter& writer, const SkillItem& skill) const {
    write(writer, skill, nullptr);
}

void SkillWriter::writeDetail(JsonWriter& writer, const SkillItem& skill,
                              const std::optional<SkillSourceRecord>& record) const {
    write(writer, skill, &record);
}

void SkillWriter::write(JsonWriter& writer, const SkillItem& skill,
                        const std::optional<SkillSourceRecord>* record) const {
    const QList<AgentTarget>& targets = m_store.agentTargets();
    const QList<ProjectItem>& projects = m_store.projects();
    writer.beginObject();
    writer.key(QLatin1StringView("auxiliaryEntries")).beginArray();
    for (const AuxiliaryEntry& entry : skill.auxiliaryEntries) {
        writer.beginObject();
        writer.key(QLatin1StringView("isDirectory")).boolean(entry.isDirectory);
        writer.key(QLatin1StringView("name")).string(entry.name);
        writer.key(QLatin1StringView("path")).string(plainPath(entry.url));
        writer.endObject();
    }
    writer.endArray();
    writer.key(QLatin1StringView("description")).string(skill.description);
    writer.key(QLatin1StringView("directoryName")).string(skill.directoryName);
    writer.key(QLatin1StringView("findings"));
    writeFindings(writer, skill.findings);
    writer.key(QLatin1StringView("group")).string(skill.group);
    writer.key(QLatin1StringView("id")).string(skill.id);
    writer.key(QLatin1StringView("loadedFrom")).beginObject();
    for (const AgentMember& agent : m_agents) {
        const AgentTarget& target = targets.at(agent.index);
        writer.quotedKey(agent.quotedID).beginArray();
        for (const QString& directory : m_store.effectiveLoads(skill, target).loadDirectories()) {
            if (directory == target.skillsDirectoryURL)
                writer.quotedString(agent.quotedDirectory);
            else
                writer.string(directory);
        }
        writer.endArray();
    }
    writer.endObject();
    if (record)
        writer.key(QLatin1StringView("markdownContent")).string(skill.markdownText());
    writer.key(QLatin1StringView("name")).string(skill.name);
    writer.key(QLatin1StringView("projectStatuses")).beginObject();
    for (const Member& project : m_projects) {
        writer.quotedKey(project.quotedID);
        writeStatus(writer, m_store.projectStatus(skill, projects.at(project.index)));
    }
    writer.endObject();
    if (m_ruleLists) {
        writer.key(QLatin1StringView("ruleStates")).beginObject();
        for (const AgentMember& agent : m_agents) {
            const AgentTarget& target = targets.at(agent.index);
            const auto list = m_ruleLists->constFind(target.id);
            const AgentBudgets::RuleState state = AgentBudgets::ruleState(
                list == m_ruleLists->cend() ? nullptr : &*list, skill.id, m_store.effectiveLoads(skill, target));
            writer.quotedKey(agent.quotedID).beginObject();
            if (!state.reason.isEmpty())
                writer.key(QLatin1StringView("reason")).string(state.reason);
            writer.key(QLatin1StringView("state")).string(state.state);
            writer.endObject();
        }
        writer.endObject();
    }
    writer.key(QLatin1StringView("skillMarkdownPath")).string(plainPath(skill.skillMarkdownURL));
    writer.key(QLatin1StringView("sourcePath")).string(plainPath(skill.sourceURL));
    if (record) {
        writer.key(QLatin1StringView("sourceRecord"));
        if (*record)
            writeSourceRecord(writer, **record);
        else
            writer.null();
    }
    writer.key(QLatin1StringView("statuses")).beginObject();
    for (const AgentMember& agent : m_agents) {
        writer.quotedKey(agent.quotedID);
        writeStatus(writer, m_store.status(skill, targets.at(agent.index)));
    }
    writer.endObject();
    // The agents whose own switch keeps the skill from loading in full, whatever the links say.
    writer.key(QLatin1StringView("switches")).beginObject();
    for (const AgentMember& agent : m_agents) {
        if (const auto verdict = m_switches.restriction(skill, targets.at(agent.index))) {
            writer.quotedKey(agent.quotedID);
            writeSwitch(writer, *verdict);
        }
    }
    writer.endObject();
    writer.endObject();
}

void writeSwitch(JsonWriter& writer, const SkillSwitch::Verdict& verdict) {
    writer.beginObject();
    writer.key(QLatin1StringView("file")).string(plainPath(verdict.file));
    writer.key(QLatin1StringView("key")).string(verdict.keyText);
    writer.key(QLatin1StringView("pattern")).boolean(verdict.byPattern);
    writer.key(QLatin1StringView("state")).string(SkillSwitch::stateWord(verdict.state));
    writer.endObject();
}

QJsonObject switchObject(const SkillSwitch::Verdict& verdict) {
    return readBack([&](JsonWriter& writer) { writeSwitch(writer, verdict); }).object();
}

QJsonObject skill(const SkillsStore& store, const SkillItem& skill) {
    return readBack([&](JsonWriter& writer) { SkillWriter(store).write(writer, skill); }).object();
}

void writeSkills(JsonWriter& writer, const SkillsStore& store, const QList<SkillItem>& skills) {
    const SkillWriter skillWriter(store);
    writer.beginArray();
    for (const SkillItem& skill : skills)
        skillWriter.write(writer, skill);
    writer.endArray();
}

void writeProject(JsonWriter& writer, const SkillsStore& store, const ProjectItem& project) {
    writer.beginObject();
    writer.key(QLatin1StringView("claudeCompatLinked")).boolean(store.isClaudeCompatibilityLinked(project));
    writer.key(QLatin1StringView("gitExcludeConfigured")).boolean(store.isGitExcludeConfigured(project));
    writer.key(QLatin1StringView("hasGitRepository")).boolean(project.hasGitRepository());
    writer.key(QLatin1StringView("id")).string(project.id);
    writer.key(QLatin1StringView("mountedCount")).integer(store.mountedCount(project));
    writer.key(QLatin1StringView("name")).string(project.name);
    writer.key(QLatin1StringView("path")).string(plainPath(project.path));
    writer.endObject();
}

QJsonObject project(const SkillsStore& store, const ProjectItem& project) {
    return readBack([&](JsonWriter& writer) { writeProject(writer, store, project); }).object();
}

void writeProjects(JsonWriter& writer, const SkillsStore& store, const QList<ProjectItem>& projects) {
    writer.beginArray();
    for (const ProjectItem& project : projects)
        writeProject(writer, store, project);
    writer.endArray();
}

QJsonArray projects(const SkillsStore& store, const QList<ProjectItem>& projects) {
    return readBack([&](JsonWriter& writer) { writeProjects(writer, store, projects); }).array();
}

} // namespace JsonForms
