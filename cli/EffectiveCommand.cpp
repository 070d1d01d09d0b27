// The effective command: what one agent will load, from which of the folders it reads.

#include "CommandContext.h"
#include "Commands.h"
#include "FileSystem.h"
#include "FolderEntries.h"
#include "JsonForms.h"
#include "Resolver.h"
#include "SkillsStore.h"
#include "TextForms.h"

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
        notes.append(QStringLiteral("加载两次"));
    if (loads.isShadowed()) {
        for (const LoadPlace& place : loads.places) {
            if (!place.loadsSkill())
                notes.append(QStringLiteral("同名条目：") + place.directory);
        }
    }
    if (notes.isEmpty() && loads.loadsThroughOtherFolder())
        notes.append(QStringLiteral("经由其他目录"));
    return notes.join(QStringLiteral("；"));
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
    const QList<OtherEntry> others = otherEntries(target, loaded);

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
    if (loaded.isEmpty()) {
        output.line(QStringLiteral("It loads no skill of the repository."), Output::Tone::dim);
    } else {
        TextTable table;
        table.setHeader({QStringLiteral("SKILL"), QStringLiteral("LOADED FROM"), QStringLiteral("NOTE")});
        for (const LoadedSkill& entry : std::as_const(loaded)) {
            table.addRow(
                {{entry.skill->id},
                 {entry.loads.loadDirectories().join(QStringLiteral(", "))},
                 {noteFor(entry.loads), entry.loads.hasWarning() ? Output::Tone::warning : Output::Tone::dim}});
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
    output.line(QString::number(loaded.size()) + QStringLiteral(" skills loaded, ") + QString::number(twice) +
                    QStringLiteral(" twice, ") + QString::number(shadowed) + QStringLiteral(" may be shadowed"),
                twice + shadowed > 0 ? Output::Tone::warning : Output::Tone::plain);
    return 0;
}

} // namespace Commands
