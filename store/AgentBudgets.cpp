#include "store/AgentBudgets.h"

#include "core/base/CorvalaError.h"
#include "core/fs/FileSystem.h"
#include "store/SkillsStore.h"
#include "store/SwitchModel.h"

namespace AgentBudgets {

namespace {

// With none of its rejects known, an agent's verdict on a flawed file is "unknown" whatever the file says.
bool knowsRejects(const AgentRules::Rules& rules) {
    return rules.rejectsMissingFrontMatter || rules.rejectsInvalidYaml || rules.rejectsMissingDescription ||
           rules.nameLimit || rules.descriptionLimit;
}

// The repository's SKILL.md files by real path, the identity a walk finds them by, to their skill ids.
QHash<QString, QString> repositoryFiles(const SkillsStore& store) {
    QHash<QString, QString> repository;
    repository.reserve(store.skills().size());
    for (const SkillItem& skill : store.skills())
        repository.insert(FileSystem::resolvingSymlinks(skill.skillMarkdownURL), skill.id);
    return repository;
}

AgentSkillList listWith(const SkillsStore& store, const AgentTarget& agent, const QHash<QString, QString>& repository,
                        AgentSkillList::Readings* readings = nullptr) {
    // What the agent's own switch holds back is not in its list, and a name-only skill costs its name.
    const SwitchModel& switches = SwitchModel::of(store);
    const AgentSwitches::Snapshot& snapshot = switches.snapshot();
    const QString agentID = agent.isCustom ? QString() : agent.id;
    return AgentSkillList::build(
        agent, repository, store.settingsStore()->contextWindow(agent.id),
        [&snapshot, agentID](const QString& name, const QString& skillFile) {
            const auto verdict = snapshot.verdict(agentID, name, skillFile);
            return verdict ? verdict->state : SkillSwitch::State::on;
        },
        readings);
}

} // namespace

AgentSkillList listFor(const SkillsStore& store, const AgentTarget& agent) {
    return listWith(store, agent, repositoryFiles(store));
}

QList<AgentSkillList> listsFor(const SkillsStore& store, const QList<AgentTarget>& agents) {
    QList<AgentSkillList> lists;
    if (agents.isEmpty())
        return lists;
    const QHash<QString, QString> repository = repositoryFiles(store);
    AgentSkillList::Readings readings;
    lists.reserve(agents.size());
    for (const AgentTarget& agent : agents)
        lists.append(listWith(store, agent, repository, &readings));
    return lists;
}

QString listState(const AgentSkillList& list, const QString& skillID) {
    const AgentSkillList::Item* item = list.itemFor(skillID);
    if (!item)
        return {};
    if (item->verdict.kind == AgentRules::Verdict::Kind::rejected)
        return QStringLiteral("rejected");
    if (const SkillListBudget::Entry* entry = list.entryFor(skillID); entry && list.budget.known)
        return SkillListBudget::stateCode(entry->state);
    return item->verdict.kind == AgentRules::Verdict::Kind::unknown ? QStringLiteral("unknown")
                                                                    : QStringLiteral("loaded");
}

bool hasRules(const AgentTarget& agent) {
    const AgentRules::Rules& rules = AgentRules::rulesFor(agent.isCustom ? QString() : agent.id);
    return knowsRejects(rules) || rules.budget.rule != AgentRules::BudgetRule::unknown;
}

RuleState ruleState(const AgentSkillList* list, const QString& skillID, const AgentLoads& loads) {
    if (!list) {
        if (loads.loadCount() == 0)
            return {QStringLiteral("notLoaded"), {}};
        return {loads.isDuplicate()  ? QStringLiteral("twice")
                : loads.isShadowed() ? QStringLiteral("shadowed")
                                     : QStringLiteral("unknown"),
                {}};
    }
    const AgentSkillList::Item* item = list->itemFor(skillID);
    if (!item && loads.loadCount() == 0)
        return {QStringLiteral("notLoaded"), {}};
    if (item && item->verdict.kind == AgentRules::Verdict::Kind::rejected)
        return {QStringLiteral("rejected"), item->verdict.reason};
    if (loads.isDuplicate())
        return {QStringLiteral("twice"), {}};
    if (loads.isShadowed())
        return {QStringLiteral("shadowed"), {}};
    // Found through its folders but not by the walk (a folder it cannot list, say): loaded as far as is known.
    const QString state = listState(*list, skillID);
    return {state.isEmpty() ? QStringLiteral("loaded") : state, {}};
}

void gradeFindings(QList<SkillItem>& skills, const QList<AgentTarget>& shown) {
    QList<AgentRules::ShownAgent> agents;
    for (const AgentTarget& target : shown) {
        AgentRules::ShownAgent agent;
        agent.displayName = target.displayName;
        agent.rules = &AgentRules::rulesFor(target.isCustom ? QString() : target.id);
        agents.append(agent);
    }
    for (SkillItem& skill : skills) {
        if (!AgentRules::needsGrading(skill.findings))
            continue;
        const bool hasError = SkillChecks::worstSeverity(skill.findings) == FindingSeverity::error;
        if (hasError) {
            QByteArray bytes;
            bool readable = true;
            try {
                bytes = FileSystem::readFile(skill.skillMarkdownURL);
            } catch (const CorvalaError&) {
                readable = false;
            }
            // One reading of the file serves every agent's verdict.
            const AgentRules::FileReading reading = readable ? AgentRules::read(bytes) : AgentRules::FileReading();
            for (AgentRules::ShownAgent& agent : agents) {
                // An agent whose rejects are all unknown can only say "unknown": no need to read its verdict.
                if (readable && knowsRejects(*agent.rules)) {
                    agent.verdict = AgentRules::judge(*agent.rules, reading, skill.directoryName);
                } else {
                    agent.verdict = {};
                    agent.verdict.kind = AgentRules::Verdict::Kind::unknown;
                }
            }
        }
        skill.findings = AgentRules::gradedFindings(skill.findings, agents);
    }
}

} // namespace AgentBudgets
