#include "core/agents/AgentSkillList.h"

#include "core/agents/AgentFolderWalk.h"
#include "core/base/CorvalaError.h"
#include "core/fs/FileSystem.h"

#include <QCoreApplication>

AgentSkillList AgentSkillList::build(const AgentTarget& agent, const QHash<QString, QString>& repositorySkills,
                                     std::optional<qint64> window, const SwitchOf& switchOf, Readings* readings) {
    const AgentRules::Rules& rules = AgentRules::rulesFor(agent.isCustom ? QString() : agent.id);
    AgentSkillList list;
    list.agentID = agent.id;
    QHash<QString, qsizetype> indexOf;
    for (const QString& folder : agent.readDirectoryURLs()) {
        const AgentFolderWalk::Result found = AgentFolderWalk::walk(folder, rules);
        list.truncated = list.truncated || found.truncated;
        for (const AgentFolderWalk::FoundSkill& skill : found.skills) {
            // The entries the agent itself ignores in its own folder (Codex's .system) are its business.
            if (folder == agent.skillsDirectoryURL && skill.depth == 1 &&
                agent.ignoredEntryNames.contains(FileSystem::lastPathComponent(skill.folder)))
                continue;
            if (const auto known = indexOf.constFind(skill.skillFile); known != indexOf.cend()) {
                list.items[*known].alsoFrom.append(skill.folder);
                continue;
            }
            Item item;
            item.skillFile = skill.skillFile;
            item.folder = skill.folder;
            item.depth = skill.depth;
            item.skillID = repositorySkills.value(skill.skillFile);
            const QString folderName = FileSystem::lastPathComponent(skill.folder);
            if (readings) {
                if (const auto known = readings->constFind(skill.skillFile); known != readings->cend()) {
                    item.verdict = AgentRules::judge(rules, *known, folderName);
                    indexOf.insert(skill.skillFile, list.items.size());
                    list.items.append(item);
                    continue;
                }
            }
            QByteArray bytes;
            try {
                bytes = FileSystem::readFile(skill.skillFile);
            } catch (const CorvalaError&) {
                item.verdict.kind = AgentRules::Verdict::Kind::rejected;
                item.verdict.code = QStringLiteral("unreadable");
                item.verdict.reason = QCoreApplication::translate("AgentSkillList", "SKILL.md 无法读取");
                indexOf.insert(skill.skillFile, list.items.size());
                list.items.append(item);
                continue;
            }
            AgentRules::FileReading reading = AgentRules::read(bytes);
            item.verdict = AgentRules::judge(rules, reading, folderName);
            if (readings)
                readings->insert(skill.skillFile, std::move(reading));
            indexOf.insert(skill.skillFile, list.items.size());
            list.items.append(item);
        }
    }
    QList<SkillListBudget::ListedSkill> listed;
    for (Item& item : list.items) {
        if (item.verdict.kind == AgentRules::Verdict::Kind::rejected)
            continue;
        if (switchOf)
            item.switchState = switchOf(item.verdict.name, item.skillFile);
        if (item.switchState == SkillSwitch::State::off || item.switchState == SkillSwitch::State::userInvocableOnly)
            continue;
        const bool nameOnly = item.switchState == SkillSwitch::State::nameOnly;
        listed.append({item.skillID.isEmpty() ? item.skillFile : item.skillID, item.verdict.name,
                       nameOnly ? QString() : item.verdict.description, nameOnly ? QString() : item.verdict.whenToUse,
                       item.skillFile});
    }
    list.budget = SkillListBudget::measure(rules, window, listed);
    // The first of each id, as a search from the front would find it.
    for (qsizetype index = list.items.size() - 1; index >= 0; --index) {
        if (!list.items.at(index).skillID.isEmpty())
            list.m_itemIndex.insert(list.items.at(index).skillID, index);
    }
    for (qsizetype index = list.budget.entries.size() - 1; index >= 0; --index)
        list.m_entryIndex.insert(list.budget.entries.at(index).id, index);
    return list;
}

const SkillListBudget::Entry* AgentSkillList::entryFor(const QString& skillID) const {
    const auto found = m_entryIndex.constFind(skillID);
    return found == m_entryIndex.cend() ? nullptr : &budget.entries.at(*found);
}

const AgentSkillList::Item* AgentSkillList::itemFor(const QString& skillID) const {
    const auto found = m_itemIndex.constFind(skillID);
    return found == m_itemIndex.cend() ? nullptr : &items.at(*found);
}
