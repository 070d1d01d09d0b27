// Carrying what is enabled between machines: export, apply and the profile family.

#include "cli/CommandContext.h"
#include "cli/Commands.h"
#include "store/MachineActions.h"
#include "store/SkillsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Commands {

namespace {

QString shortPath(const QString& path) {
    const QString home = QDir::homePath();
    if (path.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

QString validName(const QString& name, const char* what) {
    if (!MachineManifest::isValidName(name))
        throw UsageError(QStringLiteral("'") + name + QStringLiteral("' is not a valid ") + QString::fromLatin1(what) +
                         QStringLiteral(" name"));
    return name;
}

QString kindText(ManifestChange::Kind kind) {
    switch (kind) {
    case ManifestChange::Kind::link:
        return QCoreApplication::translate("MachineCommands", "链接");
    case ManifestChange::Kind::relink:
        return QCoreApplication::translate("MachineCommands", "改链");
    case ManifestChange::Kind::unlink:
        return QCoreApplication::translate("MachineCommands", "移除");
    case ManifestChange::Kind::conflict:
        return QCoreApplication::translate("MachineCommands", "冲突");
    case ManifestChange::Kind::missingSkill:
        return QCoreApplication::translate("MachineCommands", "缺少技能");
    case ManifestChange::Kind::missingPlace:
        return QCoreApplication::translate("MachineCommands", "缺少位置");
    }
    return {};
}

QJsonObject changeJson(const ManifestChange& change, bool dryRun) {
    const auto orNull = [](const QString& text) { return text.isEmpty() ? QJsonValue() : QJsonValue(text); };
    return QJsonObject{
        {QStringLiteral("kind"), ManifestChange::kindName(change.kind)},
        {change.isProject ? QStringLiteral("project") : QStringLiteral("agent"), change.place},
        {QStringLiteral("skill"), orNull(change.skill)},
        {QStringLiteral("path"), change.path},
        {QStringLiteral("message"), orNull(change.message)},
        {QStringLiteral("done"), !dryRun && change.done},
        {QStringLiteral("failure"), orNull(change.failure)},
    };
}

// Prints the plan or its outcome and returns the exit status: 1 when anything was in the way or failed.
int report(CommandContext& context, const QList<ManifestChange>& changes, bool dryRun) {
    bool failed = false;
    for (const ManifestChange& change : changes)
        failed = failed || change.isProblem() || !change.failure.isEmpty();
    Output& output = context.output();
    if (context.json()) {
        QJsonArray items;
        for (const ManifestChange& change : changes)
            items.append(changeJson(change, dryRun));
        output.json(QJsonDocument(QJsonObject{
            {QStringLiteral("dryRun"), dryRun}, {QStringLiteral("ok"), !failed}, {QStringLiteral("changes"), items}}));
        return failed ? 1 : 0;
    }
    if (changes.isEmpty()) {
        output.line(QStringLiteral("Nothing to change: every link is in place."), Output::Tone::good);
        return 0;
    }
    TextTable table;
    table.setHeader({QStringLiteral("CHANGE"), QStringLiteral("PLACE"), QStringLiteral("SKILL"),
                     QStringLiteral("RESULT"), QStringLiteral("NOTE")});
    for (const ManifestChange& change : changes) {
        const QString result = change.isProblem() ? QCoreApplication::translate("MachineCommands", "未改动")
                               : dryRun           ? QCoreApplication::translate("MachineCommands", "将执行")
                               : change.done      ? QCoreApplication::translate("MachineCommands", "完成")
                                                  : QCoreApplication::translate("MachineCommands", "失败");
        const Output::Tone tone = change.isProblem() || !change.failure.isEmpty() ? Output::Tone::bad
                                  : dryRun                                        ? Output::Tone::dim
                                                                                  : Output::Tone::good;
        table.addRow({{kindText(change.kind), tone},
                      {change.isProject ? shortPath(change.place) : change.place},
                      {change.skill},
                      {result, tone},
                      {change.failure.isEmpty() ? change.message : change.failure}});
    }
    table.print(output);
    return failed ? 1 : 0;
}

int applyManifest(CommandContext& context, const MachineManifest& manifest, bool dryRun, bool exact) {
    MachineActions actions(context.store());
    QList<ManifestChange> changes = actions.plan(manifest, exact);
    if (!dryRun)
        actions.apply(changes);
    return report(context, changes, dryRun);
}

} // namespace

int exportMachine(CommandContext& context, const Arguments& arguments) {
    SkillsStore& store = context.store();
    const QString name = arguments.has(QStringLiteral("name"))
                             ? validName(arguments.value(QStringLiteral("name")), "machine")
                             : MachineActions::hostName();
    MachineActions actions(store);
    const MachineManifest manifest = actions.capture(name);
    Output& output = context.output();
    const QString given = arguments.positionals().value(0);
    if (given == QStringLiteral("-")) {
        output.json(QJsonDocument::fromJson(manifest.encode(QDir::homePath())));
        return 0;
    }
    const QString file = given.isEmpty() ? MachineActions::machinesFolder(store.skillsRootURL()) + QLatin1Char('/') +
                                               name + QStringLiteral(".json")
                                         : CommandContext::absolutePath(given);
    if (const ActionResult<> written = actions.write(manifest, file); !written)
        return context.finishAction({written.error()});
    int links = 0;
    for (const ManifestAgent& agent : manifest.agents)
        links += int(agent.skills.size());
    for (const ManifestProject& project : manifest.projects)
        links += int(project.skills.size());
    if (context.json())
        return context.finishAction({}, {{QStringLiteral("file"), file}, {QStringLiteral("links"), links}});
    output.line(QStringLiteral("Wrote ") + shortPath(file) + QStringLiteral(": ") + QString::number(links) +
                QStringLiteral(" links in ") + QString::number(manifest.agents.size()) +
                QStringLiteral(" agents and ") + QString::number(manifest.projects.size()) +
                QStringLiteral(" projects."));
    return 0;
}

int applyMachine(CommandContext& context, const Arguments& arguments) {
    const QString given = arguments.positionals().first();
    QString file = CommandContext::absolutePath(given);
    if (!given.contains(QLatin1Char('/')) && !given.endsWith(QStringLiteral(".json")) &&
        MachineManifest::isValidName(given))
        file = MachineActions::machinesFolder(context.store().skillsRootURL()) + QLatin1Char('/') + given +
               QStringLiteral(".json");
    const ActionResult<MachineManifest> loaded = MachineActions(context.store()).read(file);
    if (!loaded)
        return context.finishAction({loaded.error()});
    return applyManifest(context, loaded.value(), arguments.has(QStringLiteral("dry-run")),
                         arguments.has(QStringLiteral("exact")));
}

int profileSave(CommandContext& context, const Arguments& arguments) {
    const QString name = validName(arguments.positionals().first(), "profile");
    MachineActions actions(context.store());
    const QString file = actions.profilePath(name);
    if (const ActionResult<> written = actions.write(actions.capture(name), file); !written)
        return context.finishAction({written.error()});
    if (!context.json())
        context.output().line(QStringLiteral("Saved profile ") + name + QStringLiteral(" to ") + shortPath(file));
    return context.finishAction({}, {{QStringLiteral("file"), file}});
}

int profileApply(CommandContext& context, const Arguments& arguments) {
    const QString name = validName(arguments.positionals().first(), "profile");
    MachineActions actions(context.store());
    const ActionResult<MachineManifest> loaded = actions.read(actions.profilePath(name));
    if (!loaded)
        return context.finishAction({loaded.error()});
    // The changes are shown first; only --yes carries them out.
    const bool confirmed = arguments.has(QStringLiteral("yes")) && !arguments.has(QStringLiteral("dry-run"));
    const int status = applyManifest(context, loaded.value(), !confirmed, arguments.has(QStringLiteral("exact")));
    if (!confirmed && !context.json())
        context.output().note(QStringLiteral("Nothing was changed; run again with --yes to apply these changes."));
    return status;
}

int profileList(CommandContext& context, const Arguments&) {
    const QStringList names = MachineActions(context.store()).profileNames();
    if (context.json()) {
        context.output().json(QJsonDocument(QJsonArray::fromStringList(names)));
        return 0;
    }
    if (names.isEmpty())
        context.output().line(QStringLiteral("No profiles yet; save one with 'corvala profile save NAME'."),
                              Output::Tone::dim);
    for (const QString& name : names)
        context.output().line(name);
    return 0;
}

int profileDelete(CommandContext& context, const Arguments& arguments) {
    const QString name = validName(arguments.positionals().first(), "profile");
    return context.finishAction(CommandContext::failuresOf(MachineActions(context.store()).deleteProfile(name)));
}

int importLock(CommandContext& context, const Arguments& arguments) {
    const bool dryRun = arguments.has(QStringLiteral("dry-run"));
    const ActionResult<QList<LockImportResult>> imported =
        MachineActions(context.store())
            .importLock(CommandContext::absolutePath(arguments.positionals().first()), dryRun);
    if (!imported)
        return context.finishAction({imported.error()});
    Output& output = context.output();
    if (context.json()) {
        QJsonArray items;
        for (const LockImportResult& result : imported.value()) {
            items.append(QJsonObject{
                {QStringLiteral("name"), result.entry.name},
                {QStringLiteral("source"), result.entry.source},
                {QStringLiteral("state"), LockImportResult::stateName(result.state)},
                {QStringLiteral("skill"), result.folder.isEmpty() ? QJsonValue() : QJsonValue(result.folder)},
            });
        }
        output.json(QJsonDocument(QJsonObject{{QStringLiteral("dryRun"), dryRun}, {QStringLiteral("skills"), items}}));
        return 0;
    }
    TextTable table;
    table.setHeader(
        {QStringLiteral("NAME"), QStringLiteral("SOURCE"), QStringLiteral("STATE"), QStringLiteral("SKILL")});
    QStringList missing;
    for (const LockImportResult& result : imported.value()) {
        const Output::Tone tone = result.state == LockImportResult::State::recorded          ? Output::Tone::good
                                  : result.state == LockImportResult::State::notInstalled    ? Output::Tone::warning
                                  : result.state == LockImportResult::State::alreadyRecorded ? Output::Tone::dim
                                                                                             : Output::Tone::bad;
        table.addRow({{result.entry.name},
                      {result.entry.source},
                      {LockImportResult::stateText(result.state), tone},
                      {result.folder}});
        if (result.state == LockImportResult::State::notInstalled)
            missing.append(QStringLiteral("  corvala registry install ") + result.entry.source + QLatin1Char('/') +
                           result.entry.name);
    }
    table.print(output);
    if (!missing.isEmpty()) {
        output.line(QStringLiteral("Not in the repository; install them with:"), Output::Tone::dim);
        for (const QString& line : missing)
            output.line(line);
    }
    return 0;
}

} // namespace Commands
