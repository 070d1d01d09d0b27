// The effective command: what one agent will load, from which of the folders it reads.

#include "cli/CommandContext.h"
#include "cli/Commands.h"
#include "cli/JsonForms.h"
#include "cli/Resolver.h"
#include "cli/TextForms.h"
#include "store/AgentBudgets.h"
#include "store/AgentLoadReport.h"
#include "store/SkillsStore.h"
#include "store/SwitchModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Commands {

namespace {

// The agent's own switch when it keeps the skill from loading in full; null otherwise.
QJsonValue switchValue(const SwitchModel& switches, const SkillItem& skill, const AgentTarget& target) {
    const auto verdict = switches.restriction(skill, target);
    return verdict ? QJsonValue(JsonForms::switchObject(*verdict)) : QJsonValue(QJsonValue::Null);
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

    const AgentLoadReport report = AgentLoadReport::of(store, target);
    const SwitchModel& switches = SwitchModel::of(store);

    if (context.json()) {
        QJsonArray skills;
        for (const AgentLoadReport::Row& row : report.rows) {
            QJsonArray sameNamed;
            for (const LoadPlace& place : row.loads.places) {
                if (!place.loadsSkill()) {
                    sameNamed.append(QJsonObject{{QStringLiteral("folder"), place.directory},
                                                 {QStringLiteral("status"), JsonForms::status(place.status)}});
                }
            }
            QJsonObject object{
                {QStringLiteral("skill"), row.skill.id},
                {QStringLiteral("loadedFrom"), QJsonArray::fromStringList(row.loadedFrom)},
                {QStringLiteral("throughOtherFolder"), row.deeper() || row.loads.loadsThroughOtherFolder()},
                {QStringLiteral("duplicate"), row.loads.isDuplicate()},
                {QStringLiteral("shadowed"), row.loads.isShadowed()},
                {QStringLiteral("sameNamedEntries"), sameNamed},
                {QStringLiteral("listState"), AgentBudgets::listState(report.rules, row.skill.id)},
                {QStringLiteral("switch"), switchValue(switches, row.skill, target)},
            };
            if (row.deeper())
                object.insert(QStringLiteral("depth"), row.depth);
            skills.append(object);
        }
        QJsonArray otherArray;
        for (const AgentLoadReport::OtherEntry& entry : report.others) {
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
    if (report.rows.isEmpty()) {
        output.line(QStringLiteral("It loads no skill of the repository."), Output::Tone::dim);
    } else {
        TextTable table;
        table.setHeader({QStringLiteral("SKILL"), QStringLiteral("LOADED FROM"), QStringLiteral("NOTE")});
        for (const AgentLoadReport::Row& row : report.rows) {
            table.addRow({{row.skill.id},
                          {row.loadedFrom.join(QStringLiteral(", "))},
                          {row.note(), !row.deeper() && row.warning() ? Output::Tone::warning : Output::Tone::dim}});
        }
        table.print(output);
    }
    if (!report.others.isEmpty()) {
        output.line();
        output.line(QStringLiteral("Also in these folders (not skills of the repository):"));
        TextTable table;
        for (const AgentLoadReport::OtherEntry& entry : report.others)
            table.addRow(QStringList{entry.folder + QLatin1Char('/') + entry.name});
        table.print(output, 2);
    }
    output.line();
    output.line(QString::number(report.rows.size()) + QStringLiteral(" skills loaded, ") +
                    QString::number(report.twiceCount) + QStringLiteral(" twice, ") +
                    QString::number(report.shadowedCount) + QStringLiteral(" may be shadowed"),
                report.twiceCount + report.shadowedCount > 0 ? Output::Tone::warning : Output::Tone::plain);
    return 0;
}

} // namespace Commands
