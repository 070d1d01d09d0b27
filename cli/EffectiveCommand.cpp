// The effective command: what one agent will load, from which of the folders it reads.

#include "cli/CommandContext.h"
#include "cli/Commands.h"
#include "cli/JsonForms.h"
#include "cli/Resolver.h"
#include "cli/TextForms.h"
#include "core/fs/FolderEntries.h"
#include "core/fs/Paths.h"
#include "store/AgentBudgets.h"
#include "store/SkillsStore.h"
#include "store/SwitchModel.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace Commands {

namespace {

struct LoadedSkill {
    const SkillItem* skill;
    AgentLoads loads;
};

struct OtherEntry {
    QString folder;
    QString name;
};

// What the folders hold besides the repository's skills: the agent loads those too, and a user looking for why it
// sees something expects them in the answer.
QList<OtherEntry> otherEntries(const AgentTarget& target, const QList<LoadedSkill>& loaded) {
    QSet<QString> known;
    for (const LoadedSkill& entry : loaded) {
        for (const LoadPlace& place : entry.loads.places) {
            if (place.loadsSkill())
                known.insert(place.directory + QLatin1Char('/') + entry.skill->directoryName);
        }
    }
    QList<OtherEntry> others;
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

QString noteFor(const AgentLoads& loads) {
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

// The agent's own switch when it keeps the skill from loading in full; null otherwise.
QJsonValue switchValue(const SwitchModel& switches, const SkillItem& skill, const AgentTarget& target) {
    const auto verdict = switches.restriction(skill, target);
    return verdict ? QJsonValue(JsonForms::switchObject(*verdict)) : QJsonValue(QJsonValue::Null);
}

QString switchNote(const SwitchModel& switches, const SkillItem& skill, const AgentTarget& target) {
    const auto verdict = switches.restriction(skill, target);
    if (!verdict)
        return {};
    return SwitchModel::stateText(verdict->state, target.displayName) + QStringLiteral("（") + verdict->file +
           QStringLiteral("：") + verdict->keyText + QStringLiteral("）");
}

} // namespace

int effective(CommandContext& context, const Arguments& arguments) {
    const SkillsStore& store = context.store();
    const QString word = arguments.value(QStringLiteral("agent"));
    if (word.isEmpty()) {
        QStringList shown;
        for (const AgentTarget& target : store.agentTargets())
            shown.append(target.id);
        throw UsageError(QStringLiteral("--agent is required"), shown);
    }
    const AgentTarget target = Resolver::agent(store, word, true);

    QList<LoadedSkill> loaded;
    for (const SkillItem& skill : store.skills()) {
        AgentLoads loads = store.effectiveLoads(skill, target);
        if (loads.loadCount() > 0)
            loaded.append({&skill, std::move(loads)});
    }
    const AgentSkillList rules = AgentBudgets::listFor(store, target);
    // Skills the agent finds deeper than the folders' own entries, through a linked group folder for instance.
    QList<const SkillItem*> deeper;
    for (const AgentSkillList::Item& item : rules.items) {
        if (item.skillID.isEmpty() || item.depth < 2)
            continue;
        const bool known = std::any_of(loaded.cbegin(), loaded.cend(),
                                       [&](const LoadedSkill& entry) { return entry.skill->id == item.skillID; });
        if (known)
            continue;
        for (const SkillItem& skill : store.skills()) {
            if (skill.id == item.skillID)
                deeper.append(&skill);
        }
    }
    const QList<OtherEntry> others = otherEntries(target, loaded);
    const SwitchModel& switches = SwitchModel::of(store);

    if (context.json()) {
        QJsonArray skills;
        for (const LoadedSkill& entry : std::as_const(loaded)) {
            QJsonArray sameNamed;
            for (const LoadPlace& place : entry.loads.places) {
                if (!place.loadsSkill()) {
                    sameNamed.append(QJsonObject{{QStringLiteral("folder"), place.directory},
                                                 {QStringLiteral("status"), JsonForms::status(place.status)}});
                }
            }
            skills.append(QJsonObject{
                {QStringLiteral("skill"), entry.skill->id},
                {QStringLiteral("loadedFrom"), QJsonArray::fromStringList(entry.loads.loadDirectories())},
                {QStringLiteral("throughOtherFolder"), entry.loads.loadsThroughOtherFolder()},
                {QStringLiteral("duplicate"), entry.loads.isDuplicate()},
                {QStringLiteral("shadowed"), entry.loads.isShadowed()},
                {QStringLiteral("sameNamedEntries"), sameNamed},
                {QStringLiteral("listState"), AgentBudgets::listState(rules, entry.skill->id)},
                {QStringLiteral("switch"), switchValue(switches, *entry.skill, target)},
            });
        }
        for (const SkillItem* skill : std::as_const(deeper)) {
            const AgentSkillList::Item* item = rules.itemFor(skill->id);
            skills.append(QJsonObject{
                {QStringLiteral("skill"), skill->id},
                {QStringLiteral("loadedFrom"), QJsonArray{FileSystem::parentPath(item->folder)}},
                {QStringLiteral("throughOtherFolder"), true},
                {QStringLiteral("duplicate"), false},
                {QStringLiteral("shadowed"), false},
                {QStringLiteral("sameNamedEntries"), QJsonArray()},
                {QStringLiteral("listState"), AgentBudgets::listState(rules, skill->id)},
                {QStringLiteral("switch"), switchValue(switches, *skill, target)},
                {QStringLiteral("depth"), item->depth},
            });
        }
        QJsonArray otherArray;
        for (const OtherEntry& entry : others) {
            otherArray.append(
                QJsonObject{{QStringLiteral("folder"), entry.folder}, {QStringLiteral("name"), entry.name}});
        }
        context.output().json(QJsonDocument(QJsonObject{
            {QStringLiteral("agent"), JsonForms::agent(store, target)},
            {QStringLiteral("skills"), skills},
            {QStringLiteral("otherEntries"), otherArray},
        }));
        return 0;
    }

    Output& output = context.output();
    output.line(target.displayName + QStringLiteral(" (") + target.id + QStringLiteral(")"), Output::Tone::heading);
    TextTable folders;
    const QStringList reads = target.readDirectoryURLs();
    for (qsizetype index = 0; index < reads.size(); ++index) {
        folders.addRow({{index == 0 ? QStringLiteral("Reads") : QString()},
                        {reads.at(index)},
                        {index == 0 ? QStringLiteral("(own, Corvala links here)") : QString(), Output::Tone::dim}});
    }
    folders.print(output);
    output.line();
    if (loaded.isEmpty() && deeper.isEmpty()) {
        output.line(QStringLiteral("It loads no skill of the repository."), Output::Tone::dim);
    } else {
        TextTable table;
        table.setHeader({QStringLiteral("SKILL"), QStringLiteral("LOADED FROM"), QStringLiteral("NOTE")});
        for (const LoadedSkill& entry : std::as_const(loaded)) {
            QString note = noteFor(entry.loads);
            QString rule = listNote(rules, entry.skill->id);
            if (const QString off = switchNote(switches, *entry.skill, target); !off.isEmpty())
                rule = rule.isEmpty() ? off : off + QStringLiteral("；") + rule;
            if (!rule.isEmpty())
                note = note.isEmpty() ? rule : note + QCoreApplication::translate("EffectiveCommand", "；") + rule;
            table.addRow({{entry.skill->id},
                          {entry.loads.loadDirectories().join(QStringLiteral(", "))},
                          {note, entry.loads.hasWarning() || !rule.isEmpty() ? Output::Tone::warning
                                                                              : Output::Tone::dim}});
        }
        for (const SkillItem* skill : std::as_const(deeper)) {
            const AgentSkillList::Item* item = rules.itemFor(skill->id);
            QString note = QStringLiteral("经由链接的文件夹，第 ") + QString::number(item->depth) + QStringLiteral(" 层");
            QString rule = listNote(rules, skill->id);
            if (const QString off = switchNote(switches, *skill, target); !off.isEmpty())
                rule = rule.isEmpty() ? off : off + QStringLiteral("；") + rule;
            if (!rule.isEmpty())
                note += QCoreApplication::translate("EffectiveCommand", "；") + rule;
            table.addRow({{skill->id}, {FileSystem::parentPath(item->folder)}, {note, Output::Tone::dim}});
        }
        table.print(output);
    }
    if (!others.isEmpty()) {
        output.line();
        output.line(QStringLiteral("Also in these folders (not skills of the repository):"));
        TextTable table;
        for (const OtherEntry& entry : others)
            table.addRow(QStringList{entry.folder + QLatin1Char('/') + entry.name});
        table.print(output, 2);
    }
    const qsizetype twice = std::count_if(loaded.cbegin(), loaded.cend(),
                                          [](const LoadedSkill& entry) { return entry.loads.isDuplicate(); });
    const qsizetype shadowed = std::count_if(loaded.cbegin(), loaded.cend(),
                                             [](const LoadedSkill& entry) { return entry.loads.isShadowed(); });
    output.line();
    output.line(QString::number(loaded.size() + deeper.size()) + QStringLiteral(" skills loaded, ") + QString::number(twice) +
                    QStringLiteral(" twice, ") + QString::number(shadowed) + QStringLiteral(" may be shadowed"),
                twice + shadowed > 0 ? Output::Tone::warning : Output::Tone::plain);
    return 0;
}

} // namespace Commands
