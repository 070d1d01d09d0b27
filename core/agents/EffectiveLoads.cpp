#include "core/agents/EffectiveLoads.h"

#include "core/agents/AgentRules.h"
#include "core/links/SymlinkStatusContext.h"

#include <algorithm>

#include <QCoreApplication>

qsizetype AgentLoads::loadCount() const {
    return std::count_if(places.cbegin(), places.cend(), [](const LoadPlace& place) { return place.loadsSkill(); });
}

QStringList AgentLoads::loadDirectories() const {
    QStringList directories;
    for (const LoadPlace& place : places) {
        if (place.loadsSkill())
            directories.append(place.directory);
    }
    return directories;
}

bool AgentLoads::loadsFromOwnFolder() const {
    return std::any_of(places.cbegin(), places.cend(),
                       [](const LoadPlace& place) { return place.isOwn && place.loadsSkill(); });
}

namespace {

bool hasOtherEntry(const QList<LoadPlace>& places) {
    return std::any_of(places.cbegin(), places.cend(), [](const LoadPlace& place) { return !place.loadsSkill(); });
}

} // namespace

bool AgentLoads::isDuplicate() const {
    return byRealPath ? loadCount() > 0 && hasOtherEntry(places) : loadCount() > 1;
}

bool AgentLoads::isShadowed() const {
    // A foreign entry in the agent's own folder counts too: the agent sees it beside the copy it loads elsewhere.
    return !byRealPath && loadCount() > 0 && hasOtherEntry(places);
}

QStringList AgentLoads::twiceDirectories() const {
    if (!isDuplicate())
        return {};
    if (!byRealPath)
        return loadDirectories();
    QStringList directories;
    for (const LoadPlace& place : places) {
        if (!directories.contains(place.directory))
            directories.append(place.directory);
    }
    return directories;
}

QString AgentLoads::sharedDirectory() const {
    for (const LoadPlace& place : places) {
        if (!place.isOwn && place.loadsSkill())
            return place.directory;
    }
    return {};
}

namespace {

bool identifiesByRealPath(const AgentTarget& agent) {
    return !agent.isCustom && AgentRules::rulesFor(agent.id).identity == AgentRules::Identity::realPath;
}

} // namespace

AgentLoads AgentLoads::fromOwnStatus(const AgentTarget& agent, const SymlinkStatus& status) {
    AgentLoads loads;
    loads.byRealPath = identifiesByRealPath(agent);
    if (status.kind != SymlinkStatus::Kind::notLinked)
        loads.places.append({agent.skillsDirectoryURL, status, true});
    return loads;
}

EffectiveLoadPass::EffectiveLoadPass(const QList<AgentTarget>& agents)
    : m_agents(agents) {
    QHash<QString, qsizetype> indexOf;
    const auto folderIndex = [&](const QString& directory, qsizetype owner) {
        const auto found = indexOf.constFind(directory);
        if (found != indexOf.cend())
            return *found;
        Folder folder;
        if (owner >= 0) {
            folder.target = m_agents.at(owner);
        } else {
            folder.target.id = directory;
            // The very string of the folder, so the status context finds its listing by pointer.
            folder.target.skillsDirectoryURL = directory;
        }
        folder.ownerIndex = owner;
        m_folders.push_back(folder);
        indexOf.insert(directory, qsizetype(m_folders.size() - 1));
        return qsizetype(m_folders.size() - 1);
    };
    // Own folders first, so a folder that is some agent's own is known as such whoever else reads it.
    for (qsizetype index = 0; index < m_agents.size(); ++index)
        folderIndex(m_agents.at(index).skillsDirectoryURL, index);
    for (qsizetype index = 0; index < m_agents.size(); ++index) {
        const AgentTarget& agent = m_agents.at(index);
        if (agent.extraReadDirectoryURLs.isEmpty())
            continue;
        Reader reader{index, {indexOf.value(agent.skillsDirectoryURL)}, identifiesByRealPath(agent)};
        for (const QString& directory : agent.extraReadDirectoryURLs) {
            const qsizetype folder = folderIndex(directory, -1);
            if (std::find(reader.folders.cbegin(), reader.folders.cend(), folder) == reader.folders.cend())
                reader.folders.push_back(folder);
        }
        if (reader.folders.size() > 1)
            m_readers.push_back(std::move(reader));
    }
    m_folderStatuses.resize(m_folders.size());
    m_folderKnown.resize(m_folders.size());
}

void EffectiveLoadPass::add(const SkillItem& skill, const QList<SymlinkStatus>& ownStatuses,
                            SymlinkStatusContext& context) {
    if (m_readers.empty())
        return;
    std::fill(m_folderKnown.begin(), m_folderKnown.end(), false);
    const auto statusOf = [&](qsizetype folder) -> const SymlinkStatus& {
        if (!m_folderKnown[folder]) {
            const Folder& entry = m_folders[folder];
            m_folderStatuses[folder] =
                entry.ownerIndex >= 0 ? ownStatuses.at(entry.ownerIndex) : m_links.status(skill, entry.target, context);
            m_folderKnown[folder] = true;
        }
        return m_folderStatuses[folder];
    };
    EffectiveRow row;
    for (const Reader& reader : m_readers) {
        // Most skills are in none of an agent's other folders: nothing to keep for them.
        bool elsewhere = false;
        for (std::size_t i = 1; i < reader.folders.size() && !elsewhere; ++i)
            elsewhere = statusOf(reader.folders[i]).kind != SymlinkStatus::Kind::notLinked;
        if (!elsewhere)
            continue;
        AgentLoads loads;
        loads.byRealPath = reader.byRealPath;
        for (std::size_t i = 0; i < reader.folders.size(); ++i) {
            const SymlinkStatus& status = statusOf(reader.folders[i]);
            if (status.kind != SymlinkStatus::Kind::notLinked)
                loads.places.append({m_folders[reader.folders[i]].target.skillsDirectoryURL, status, i == 0});
        }
        row.append({m_agents.at(reader.agentIndex).id, std::move(loads)});
    }
    if (!row.isEmpty())
        m_result.insert(skill.id, std::move(row));
}

EffectiveRow EffectiveLoadPass::row(const SkillItem& skill, const QList<AgentTarget>& agents,
                                    const QList<SymlinkStatus>& ownStatuses) {
    SymlinkStatusContext direct(SymlinkStatusContext::Caching::off);
    EffectiveLoadPass pass(agents);
    pass.add(skill, ownStatuses, direct);
    return pass.m_result.value(skill.id);
}

AgentLoads effectiveLoads(const EffectiveRow* row, const AgentTarget& agent, const SymlinkStatus& ownStatus) {
    if (row) {
        for (const auto& [id, loads] : *row) {
            if (id == agent.id)
                return loads;
        }
    }
    return AgentLoads::fromOwnStatus(agent, ownStatus);
}

QStringList agentsSeeingMountsTwice(const QList<AgentTarget>& agents) {
    QStringList names;
    for (const AgentTarget& agent : agents) {
        if (agent.projectReadDirectories.contains(QLatin1String(".claude/skills")) &&
            agent.projectReadDirectories.contains(QLatin1String(".agents/skills")))
            names.append(agent.displayName);
    }
    return names;
}

QString enablingTwiceNotice(const AgentTarget& agent, const SkillItem& skill, const AgentLoads& loads) {
    if (!loads.loadsThroughOtherFolder() || identifiesByRealPath(agent))
        return {};
    return agent.displayName + QCoreApplication::translate("EffectiveLoads", " 已经通过 ") + loads.sharedDirectory() +
           QCoreApplication::translate("EffectiveLoads", " 加载「") + skill.name +
           QCoreApplication::translate("EffectiveLoads", "」；再在 ") + agent.skillsDirectoryURL +
           QCoreApplication::translate("EffectiveLoads", " 中启用，它会把这个 Skill 加载两次。");
}
