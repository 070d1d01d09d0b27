#include "store/SwitchModel.h"

#include "core/base/CorvalaError.h"
#include "core/config/SkillSwitchFile.h"
#include "core/fs/Paths.h"
#include "store/SkillsStore.h"

using namespace Qt::StringLiterals;

namespace {
const char* const modelName = "corvalaSwitchModel";
}

SwitchModel& SwitchModel::of(SkillsStore& store) {
    if (auto* model = store.findChild<SwitchModel*>(QLatin1String(modelName), Qt::FindDirectChildrenOnly))
        return *model;
    return *new SwitchModel(store);
}

SwitchModel::SwitchModel(SkillsStore& store)
    : QObject(&store)
    , m_store(store) {
    setObjectName(QLatin1String(modelName));
    m_snapshot = AgentSwitches::Snapshot::read(homesOf(store), AgentSwitches::agentIDs());
    connect(&store, &SkillsStore::reloaded, this, &SwitchModel::refresh);
}

AgentHomes SwitchModel::homesOf(const SkillsStore& store) {
    AgentHomes homes;
    homes.home = store.settingsStore()->homeDirectory();
    homes.claudeConfigDirectory = FileSystem::appendingPath(homes.home, u".claude"_s);
    homes.codexHome = FileSystem::appendingPath(homes.home, u".codex"_s);
    homes.copilotHome = FileSystem::appendingPath(homes.home, u".copilot"_s);
    // The store's built-in targets already follow CLAUDE_CONFIG_DIR, CODEX_HOME and COPILOT_HOME.
    for (const AgentTarget& target : store.builtInAgentTargets()) {
        const QString parent = FileSystem::parentPath(target.skillsDirectoryURL);
        if (target.id == u"claude"_s)
            homes.claudeConfigDirectory = parent;
        else if (target.id == u"codex"_s)
            homes.codexHome = parent;
        else if (target.id == u"copilot"_s)
            homes.copilotHome = parent;
    }
    return homes;
}

std::optional<AgentSwitches::Place> SwitchModel::placeFor(const AgentTarget& agent) const {
    if (agent.isCustom)
        return std::nullopt;
    return AgentSwitches::placeFor(agent.id, homesOf(m_store));
}

QString SwitchModel::stateText(SkillSwitch::State state, const QString& agentName) {
    switch (state) {
    case SkillSwitch::State::on:
        return tr("在 %1 中打开").arg(agentName);
    case SkillSwitch::State::off:
        return tr("在 %1 中关闭").arg(agentName);
    case SkillSwitch::State::nameOnly:
        return tr("在 %1 中只保留名称").arg(agentName);
    case SkillSwitch::State::userInvocableOnly:
        return tr("在 %1 中只供用户调用").arg(agentName);
    }
    return {};
}

QString SwitchModel::listedName(const SkillItem& skill) {
    return skill.name.isEmpty() ? skill.directoryName : skill.name;
}

QString SwitchModel::realSkillFile(const SkillItem& skill) {
    return FileSystem::resolvingSymlinks(skill.skillMarkdownURL);
}

std::optional<SkillSwitch::Verdict> SwitchModel::verdict(const SkillItem& skill, const AgentTarget& agent) const {
    if (agent.isCustom)
        return std::nullopt;
    const SkillSwitch::File* file = m_snapshot.file(agent.id);
    if (!file || file->rules.isEmpty())
        return std::nullopt;
    // Only a path entry needs the real SKILL.md; most files hold none, and resolving costs system calls.
    const bool byPath = std::any_of(file->rules.cbegin(), file->rules.cend(), [](const SkillSwitch::Rule& rule) {
        return rule.selector == SkillSwitch::Rule::Selector::path;
    });
    return file->verdictFor(listedName(skill), byPath ? realSkillFile(skill) : QString());
}

std::optional<SkillSwitch::Verdict> SwitchModel::restriction(const SkillItem& skill, const AgentTarget& agent) const {
    std::optional<SkillSwitch::Verdict> found = verdict(skill, agent);
    if (found && found->state == SkillSwitch::State::on)
        return std::nullopt;
    return found;
}

ActionResult<QList<SwitchModel::Result>> SwitchModel::setState(const QList<SkillItem>& skills, const AgentTarget& agent,
                                                               SkillSwitch::State state) {
    QList<Result> results;
    const std::optional<AgentSwitches::Place> place = placeFor(agent);
    for (const SkillItem& skill : skills) {
        Result result;
        result.skillID = skill.id;
        result.agentID = agent.id;
        result.state = state;
        if (!place) {
            result.error = agent.displayName + tr(" 没有 Corvala 认识的开关");
            results.append(result);
            continue;
        }
        result.file = place->file;
        try {
            const std::optional<SkillSwitch::Verdict> before = verdict(skill, agent);
            SkillSwitch::write(place->format, place->file, listedName(skill), realSkillFile(skill), state);
            m_snapshot = AgentSwitches::Snapshot::read(homesOf(m_store), AgentSwitches::agentIDs());
            const std::optional<SkillSwitch::Verdict> after = verdict(skill, agent);
            result.changed = before != after;
        } catch (const std::exception& error) {
            result.error = describeException(error);
        }
        results.append(result);
    }
    refresh();
    emit switchesChanged();
    return results;
}

void SwitchModel::refresh() {
    AgentSwitches::Snapshot snapshot = AgentSwitches::Snapshot::read(homesOf(m_store), AgentSwitches::agentIDs());
    if (snapshot == m_snapshot)
        return;
    m_snapshot = std::move(snapshot);
    emit switchesChanged();
}
