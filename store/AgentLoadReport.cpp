#include "store/AgentLoadReport.h"

#include "core/fs/FolderEntries.h"
#include "core/fs/Paths.h"
#include "store/AgentBudgets.h"
#include "store/SkillsStore.h"
#include "store/SwitchModel.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>

namespace {

QString joined(const QString& first, const QString& second) {
    if (first.isEmpty())
        return second;
    if (second.isEmpty())
        return first;
    return first + QCoreApplication::translate("EffectiveCommand", "；") + second;
}

QString folderNoteFor(const AgentLoads& loads) {
    QStringList notes;
    if (loads.isDuplicate())
        notes.append(QCoreApplication::translate("EffectiveCommand", "加载两次"));
    if (loads.isShadowed()) {
        for (const LoadPlace& place : loads.places) {
            if (!place.loadsSkill())
                notes.append(QCoreApplication::translate("EffectiveCommand", "同名条目：") + place.directory);
        }
    }
    if (notes.isEmpty() && loads.loadsThroughOtherFolder())
        notes.append(QCoreApplication::translate("EffectiveCommand", "经由其他目录"));
    return notes.join(QCoreApplication::translate("EffectiveCommand", "；"));
}

QString listNote(const AgentSkillList& list, const QString& skillID) {
    const AgentSkillList::Item* item = list.itemFor(skillID);
    if (!item)
        return {};
    if (item->verdict.kind == AgentRules::Verdict::Kind::rejected)
        return QCoreApplication::translate("EffectiveCommand", "不会加载：") + item->verdict.reason;
    const SkillListBudget::Entry* entry = list.entryFor(skillID);
    if (!entry || !list.budget.known)
        return {};
    switch (entry->state) {
    case SkillListBudget::Entry::State::shortened:
        return QCoreApplication::translate("EffectiveCommand", "描述被截短");
    case SkillListBudget::Entry::State::nameOnly:
        return QCoreApplication::translate("EffectiveCommand", "只列出名称");
    case SkillListBudget::Entry::State::mayBeNameOnly:
        return QCoreApplication::translate("EffectiveCommand", "可能只列出名称");
    case SkillListBudget::Entry::State::notListed:
        return QCoreApplication::translate("EffectiveCommand", "超出预算，不会列出");
    case SkillListBudget::Entry::State::full:
        break;
    }
    return {};
}

QString switchNote(const SwitchModel& switches, const SkillItem& skill, const AgentTarget& target) {
    const auto verdict = switches.restriction(skill, target);
    if (!verdict)
        return {};
    return SwitchModel::stateText(verdict->state, target.displayName) + QStringLiteral("（") + verdict->file +
           QStringLiteral("：") + verdict->keyText + QStringLiteral("）");
}

// What the folders hold besides the repository's skills: the agent loads those too, and a user looking for why it
// sees something expects them in the answer.
QList<AgentLoadReport::OtherEntry> otherEntries(const AgentTarget& target, const QList<AgentLoadReport::Row>& rows) {
    QSet<QString> known;
    for (const AgentLoadReport::Row& row : rows) {
        for (const LoadPlace& place : row.loads.places) {
            if (place.loadsSkill())
                known.insert(place.directory + QLatin1Char('/') + row.skill.directoryName);
        }
    }
    QList<AgentLoadReport::OtherEntry> others;
    for (const QString& folder : target.readDirectoryURLs()) {
        const std::vector<FileSystem::DirectoryEntry> entries = FolderEntries::readable(folder);
        for (const FileSystem::DirectoryEntry& entry : entries) {
            if (folder == target.skillsDirectoryURL && target.ignoredEntryNames.contains(entry.name))
                continue;
            if (!known.contains(folder + QLatin1Char('/') + entry.name))
                others.append({folder, entry.name});
        }
    }
    return others;
}

} // namespace

QString AgentLoadReport::Row::note() const {
    return joined(folderNote, ruleNote);
}

AgentLoadReport AgentLoadReport::of(const SkillsStore& store, const AgentTarget& agent) {
    AgentLoadReport report;
    report.agent = agent;
    report.rules = AgentBudgets::listFor(store, agent);
    const SwitchModel& switches = SwitchModel::of(store);
    const auto ruleNoteOf = [&](const SkillItem& skill) {
        return joined(switchNote(switches, skill, agent), listNote(report.rules, skill.id));
    };

    QSet<QString> loaded;
    for (const SkillItem& skill : store.skills()) {
        AgentLoads loads = store.effectiveLoads(skill, agent);
        if (loads.loadCount() == 0)
            continue;
        Row row;
        row.skill = skill;
        row.loadedFrom = loads.loadDirectories();
        row.folderNote = folderNoteFor(loads);
        row.ruleNote = ruleNoteOf(skill);
        row.loads = std::move(loads);
        report.twiceCount += row.loads.isDuplicate() ? 1 : 0;
        report.shadowedCount += row.loads.isShadowed() ? 1 : 0;
        loaded.insert(skill.id);
        report.rows.append(std::move(row));
    }
    // Skills the agent finds deeper than the folders' own entries, through a linked group folder for instance.
    const qsizetype entriesRows = report.rows.size();
    for (const AgentSkillList::Item& item : report.rules.items) {
        if (item.skillID.isEmpty() || item.depth < 2 || loaded.contains(item.skillID))
            continue;
        for (const SkillItem& skill : store.skills()) {
            if (skill.id != item.skillID)
                continue;
            Row row;
            row.skill = skill;
            row.depth = item.depth;
            row.loadedFrom = {FileSystem::parentPath(item.folder)};
            row.folderNote = QCoreApplication::translate("EffectiveCommand", "经由链接的文件夹，第 ") +
                             QString::number(item.depth) + QCoreApplication::translate("EffectiveCommand", " 层");
            row.ruleNote = ruleNoteOf(skill);
            report.rows.append(std::move(row));
        }
    }
    report.others = otherEntries(agent, report.rows.mid(0, entriesRows));
    return report;
}
