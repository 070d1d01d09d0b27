#pragma once

#include "cli/JsonWriter.h"
#include "core/agents/AgentTarget.h"
#include "core/config/PluginItem.h"
#include "core/config/ProjectItem.h"
#include "core/config/SkillSwitch.h"
#include "core/git/GitStatus.h"
#include "core/links/SymlinkStatus.h"
#include "core/registry/RegistrySkillItem.h"
#include "core/registry/SkillSourceRecord.h"
#include "core/skills/SkillItem.h"
#include "store/SwitchModel.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <optional>

class SkillsStore;
struct AgentSkillList;

// The records as the command line's --json prints them: the records' own field names in lower camel case,
// locations as plain paths without a trailing slash, absent values as null. Scripts read these, so a key once
// published keeps its name and meaning.
//
// The skill, status, agent, project, finding and source record forms are written as text (`write…`), so a listing
// of thousands of skills streams; the QJsonObject versions read that same text back for the documents that hold
// one of them among other members.
namespace JsonForms {

// {"state": "linked" | "linkedElsewhere" | "danglingLink" | "conflictEntity" | "notLinked", "text", "target"}
void writeStatus(JsonWriter& writer, const SymlinkStatus& status);
QJsonObject status(const SymlinkStatus& status);
QString stateName(SymlinkStatus::Kind kind);

// One shown or hidden agent target, with whether it is shown, whether its directory exists and every folder it
// reads skills from (its own first).
void writeAgent(JsonWriter& writer, const SkillsStore& store, const AgentTarget& target);
QJsonObject agent(const SkillsStore& store, const AgentTarget& target);
void writeAgents(JsonWriter& writer, const SkillsStore& store, const QList<AgentTarget>& targets);
QJsonArray agents(const SkillsStore& store, const QList<AgentTarget>& targets);

// A skill's check findings: severity ("error", "warning", "notice"), code, message, line (null: the whole skill), hint.
void writeFindings(JsonWriter& writer, const QList<SkillFinding>& findings);
QJsonArray findings(const QList<SkillFinding>& findings);

// Where an installed skill came from: {"source", "skillId", "path", "commit", "installedAt", "contentHash"}.
void writeSourceRecord(JsonWriter& writer, const SkillSourceRecord& record);
QJsonObject sourceRecord(const SkillSourceRecord& record);

// Skills with their statuses for every shown agent and every project, and for every shown agent the folders it
// loads the skill from ("loadedFrom"). Made once for a listing: the agents and projects are the same for every
// skill, so their order in the objects is worked out here once.
class SkillWriter {
public:
    explicit SkillWriter(const SkillsStore& store);

    void write(JsonWriter& writer, const SkillItem& skill) const;
    // What `show` adds: the Markdown body and where the skill was installed from (null when not recorded).
    void writeDetail(JsonWriter& writer, const SkillItem& skill, const std::optional<SkillSourceRecord>& record) const;
    // Given the lists of the shown agents that have rules (by agent id, AgentBudgets::listFor), each skill also
    // says what each shown agent makes of it by its own rules: "ruleStates" {agent: {"state", "reason" when
    // rejected}}. Only `status` reads the agents' folders for that; the lists must outlive the writer.
    void setRuleLists(const QHash<QString, AgentSkillList>* lists) { m_ruleLists = lists; }

private:
    void write(JsonWriter& writer, const SkillItem& skill, const std::optional<SkillSourceRecord>* record) const;
    void writeStatus(JsonWriter& writer, const SymlinkStatus& status) const;

    // A shown agent or a project as a member of every skill's objects, its name already quoted.
    struct Member {
        qsizetype index;
        QByteArray quotedID;
    };
    // The agent's own folder, quoted: where it loads most skills from.
    struct AgentMember : Member {
        QByteArray quotedDirectory;
    };

    const SkillsStore& m_store;
    const QHash<QString, AgentSkillList>* m_ruleLists = nullptr;
    const SwitchModel& m_switches;
    QList<AgentMember> m_agents;
    QList<Member> m_projects;
    // The compact text of the statuses that carry no path, by kind: most of a large listing.
    QList<QByteArray> m_constantStatuses;
};

QJsonObject skill(const SkillsStore& store, const SkillItem& skill);
// An agent's own switch for a skill: its file, the entry and the state.
void writeSwitch(JsonWriter& writer, const SkillSwitch::Verdict& verdict);
QJsonObject switchObject(const SkillSwitch::Verdict& verdict);
void writeSkills(JsonWriter& writer, const SkillsStore& store, const QList<SkillItem>& skills);

void writeProject(JsonWriter& writer, const SkillsStore& store, const ProjectItem& project);
QJsonObject project(const SkillsStore& store, const ProjectItem& project);
void writeProjects(JsonWriter& writer, const SkillsStore& store, const QList<ProjectItem>& projects);
QJsonArray projects(const SkillsStore& store, const QList<ProjectItem>& projects);

QJsonObject plugin(const PluginItem& plugin);
QJsonObject gitStatus(const GitStatusSnapshot& snapshot);
QJsonObject registryItem(const SkillsStore& store, const RegistrySkillItem& item);
// The outcome of an action: whether it succeeded and the lines it reported.
QJsonObject action(bool ok, const QStringList& messages);

} // namespace JsonForms
