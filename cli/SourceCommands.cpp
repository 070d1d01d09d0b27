// Where installed skills came from: registry outdated, update and adopt.

#include "cli/CommandContext.h"
#include "cli/Commands.h"
#include "cli/Interrupts.h"
#include "cli/JsonForms.h"
#include "cli/Resolver.h"
#include "cli/ReviewForms.h"
#include "store/SkillsStore.h"
#include "store/SourceModel.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Commands {

namespace {

QString shortCommit(const QString& commit) {
    return commit.left(7);
}

QString kindName(SkillFileChange::Kind kind) {
    switch (kind) {
    case SkillFileChange::Kind::added:
        return QStringLiteral("added");
    case SkillFileChange::Kind::removed:
        return QStringLiteral("removed");
    case SkillFileChange::Kind::changed:
        return QStringLiteral("changed");
    }
    return {};
}

QJsonObject checkJson(const SkillUpdateCheck& check) {
    const auto orNull = [](const QString& text) { return text.isEmpty() ? QJsonValue() : QJsonValue(text); };
    return QJsonObject{
        {QStringLiteral("skill"), check.folder},
        {QStringLiteral("source"), orNull(check.source)},
        {QStringLiteral("state"), SkillUpdateCheck::stateName(check.state)},
        {QStringLiteral("stateText"), SkillUpdateCheck::stateText(check.state)},
        {QStringLiteral("recordedCommit"), check.recordedCommit},
        {QStringLiteral("remoteCommit"), orNull(check.remoteCommit)},
        {QStringLiteral("upstreamChanged"), check.upstreamChanged},
        {QStringLiteral("reason"), orNull(check.reason)},
    };
}

QJsonObject planJson(const SkillUpdatePlan& plan, bool applied, bool withDiffs = false) {
    QJsonArray changes;
    for (const SkillFileChange& change : plan.changes) {
        QJsonObject object{
            {QStringLiteral("path"), change.path},
            {QStringLiteral("kind"), kindName(change.kind)},
            {QStringLiteral("isText"), change.isText},
            {QStringLiteral("addedLines"), change.addedLines},
            {QStringLiteral("removedLines"), change.removedLines},
        };
        // Null for a binary file, or a change too large to list line by line.
        if (withDiffs)
            object.insert(QStringLiteral("diff"), change.isText && !change.diff.isEmpty() ? QJsonValue(change.diff)
                                                                                         : QJsonValue(QJsonValue::Null));
        changes.append(object);
    }
    return QJsonObject{
        {QStringLiteral("skill"), plan.folder},
        {QStringLiteral("source"), plan.source},
        {QStringLiteral("fromCommit"), plan.fromCommit},
        {QStringLiteral("toCommit"), plan.toCommit},
        {QStringLiteral("modifiedLocally"), plan.modifiedLocally},
        {QStringLiteral("applied"), applied},
        {QStringLiteral("changes"), changes},
        {QStringLiteral("skippedLinks"), QJsonArray::fromStringList(plan.skippedLinks)},
        {QStringLiteral("review"), ReviewForms::json(plan.review)},
    };
}

// The sources no check could reach, each once with the reason: "acme/tools: <reason>".
QStringList unreachableSources(const QList<SkillUpdateCheck>& checks) {
    QStringList lines;
    QStringList seen;
    for (const SkillUpdateCheck& check : checks) {
        if (!check.remoteCommit.isEmpty() || check.source.isEmpty() || seen.contains(check.source))
            continue;
        seen.append(check.source);
        lines.append(QCoreApplication::translate("SourceCommands", "无法访问来源 ") + check.source +
                     QCoreApplication::translate("SourceCommands", "：") + check.reason);
    }
    return lines;
}

// "  M SKILL.md  +2 -1", "  A tools/run.sh  +1", "  D notes.txt"; binary files without counts. Then the links
// of the source's folder that lead outside the skill and are never copied: "  S  docs/shared  skipped link".
void printChanges(Output& output, const QList<SkillFileChange>& changes, const QStringList& skippedLinks) {
    TextTable table;
    for (const SkillFileChange& change : changes) {
        const QString letter = change.kind == SkillFileChange::Kind::added     ? QStringLiteral("A")
                               : change.kind == SkillFileChange::Kind::removed ? QStringLiteral("D")
                                                                               : QStringLiteral("M");
        const Output::Tone tone = change.kind == SkillFileChange::Kind::added     ? Output::Tone::good
                                  : change.kind == SkillFileChange::Kind::removed ? Output::Tone::bad
                                                                                  : Output::Tone::warning;
        QString counts;
        if (change.isText) {
            QStringList parts;
            if (change.addedLines > 0)
                parts.append(QStringLiteral("+") + QString::number(change.addedLines));
            if (change.removedLines > 0)
                parts.append(QStringLiteral("-") + QString::number(change.removedLines));
            counts = parts.join(QLatin1Char(' '));
        } else {
            counts = QStringLiteral("binary");
        }
        table.addRow({{letter, tone}, {change.path}, {counts, Output::Tone::dim}});
    }
    for (const QString& link : skippedLinks)
        table.addRow({{QStringLiteral("S"), Output::Tone::warning},
                      {link},
                      {QStringLiteral("skipped link"), Output::Tone::dim}});
    table.print(output, 2);
}

// Each text change's lines, as `git diff` shows them; every line goes through the output's escaping, since the
// text comes from the source.
void printDiffs(Output& output, const QList<SkillFileChange>& changes) {
    for (const SkillFileChange& change : changes) {
        if (!change.isText)
            continue;
        output.line();
        const bool added = change.kind == SkillFileChange::Kind::added;
        const bool removed = change.kind == SkillFileChange::Kind::removed;
        output.line(added ? QStringLiteral("--- /dev/null") : QStringLiteral("--- a/") + change.path,
                    Output::Tone::heading);
        output.line(removed ? QStringLiteral("+++ /dev/null") : QStringLiteral("+++ b/") + change.path,
                    Output::Tone::heading);
        if (change.diff.isEmpty()) {
            output.line(QCoreApplication::translate("SourceCommands", "（变更太多，未逐行列出）"), Output::Tone::dim);
            continue;
        }
        const QStringList lines = change.diff.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            const Output::Tone tone = line.startsWith(QLatin1Char('+'))   ? Output::Tone::good
                                      : line.startsWith(QLatin1Char('-')) ? Output::Tone::bad
                                      : line.startsWith(QLatin1Char('@')) ? Output::Tone::dim
                                                                          : Output::Tone::plain;
            output.line(line, tone);
        }
    }
}

} // namespace

int registryOutdated(CommandContext& context, const Arguments&) {
    const SkillsStore& store = context.store();
    const auto outcome = SourceModel::of(store).checkNow();
    if (!outcome)
        return context.finishAction({outcome.error()});
    const QList<SkillUpdateCheck>& checks = outcome.value();
    bool anyUpdate = false;
    for (const SkillUpdateCheck& check : checks)
        anyUpdate = anyUpdate || check.state == SkillUpdateCheck::State::updateAvailable;
    // A source that could not be asked is no "nothing to update": the run fails and says why, once per source.
    const QStringList unreachable = unreachableSources(checks);
    const int status = anyUpdate || !unreachable.isEmpty() ? 1 : 0;

    if (context.json()) {
        QJsonArray items;
        for (const SkillUpdateCheck& check : checks)
            items.append(checkJson(check));
        context.output().json(QJsonDocument(items));
        return status;
    }
    Output& output = context.output();
    if (checks.isEmpty()) {
        output.line(QStringLiteral("No skill has a recorded source."), Output::Tone::dim);
        return 0;
    }
    TextTable table;
    table.setHeader({QStringLiteral("SKILL"), QStringLiteral("STATE"), QStringLiteral("COMMIT"), QString()});
    for (const SkillUpdateCheck& check : checks) {
        Output::Tone tone = Output::Tone::good;
        if (check.state == SkillUpdateCheck::State::updateAvailable)
            tone = Output::Tone::warning;
        else if (check.state != SkillUpdateCheck::State::upToDate)
            tone = Output::Tone::bad;
        QString commits = shortCommit(check.recordedCommit);
        if (!check.remoteCommit.isEmpty() && check.remoteCommit != check.recordedCommit)
            commits += QStringLiteral(" → ") + shortCommit(check.remoteCommit);
        QString note = check.reason;
        if (check.state == SkillUpdateCheck::State::modifiedLocally && check.upstreamChanged)
            note = QCoreApplication::translate("SourceCommands", "来源也有更新");
        table.addRow(
            {{check.folder}, {SkillUpdateCheck::stateText(check.state), tone}, {commits}, {note, Output::Tone::dim}});
    }
    table.print(output);
    for (const QString& line : unreachable)
        output.error(line);
    return status;
}

int registryUpdate(CommandContext& context, const Arguments& arguments) {
    SkillsStore& store = context.store();
    const bool all = arguments.has(QStringLiteral("all"));
    if (all && !arguments.positionals().isEmpty())
        throw UsageError(QStringLiteral("give SKILL names or --all, not both"));
    if (!all && arguments.positionals().isEmpty())
        throw UsageError(QStringLiteral("name at least one SKILL, or use --all"));
    const bool force = arguments.has(QStringLiteral("force"));
    const bool dryRun = arguments.has(QStringLiteral("dry-run"));
    const bool acceptRisk = arguments.has(QStringLiteral("accept-risk"));
    const bool withDiffs = arguments.has(QStringLiteral("diff"));

    QStringList folders;
    QStringList failures;
    if (all) {
        const auto recorded = SourceModel::of(store).recordedFolders();
        if (!recorded)
            return context.finishAction({recorded.error()});
        folders = recorded.value();
    } else {
        for (const QString& word : arguments.positionals()) {
            const QString id = Resolver::skill(store, word).id;
            if (!folders.contains(id))
                folders.append(id);
        }
    }

    Output& output = context.output();
    QJsonArray results;
    qsizetype done = 0;
    // The review runs on exactly the copy an update would swap in; a high finding keeps it out unless the risk
    // was accepted.
    const auto onResult = [&](const SkillSourceService::EachResult& result) {
        ++done;
        if (!result.plan) {
            failures.append(result.error);
            return;
        }
        const QString& folder = result.folder;
        const SkillUpdatePlan& plan = *result.plan;
        if (plan.refusedForRisk) {
            results.append(planJson(plan, false, withDiffs));
            if (!context.json()) {
                ReviewForms::print(context, folder, QStringLiteral("(new version)"), plan.review);
                output.line(QStringLiteral("  Not updated; --accept-risk updates it anyway."), Output::Tone::dim);
            }
            failures.append(folder + QCoreApplication::translate("SourceCommands", ": 发现可疑内容，已取消更新。"));
            return;
        }
        results.append(planJson(plan, !dryRun && !plan.changes.isEmpty(), withDiffs));
        if (context.json())
            return;
        if (plan.changes.isEmpty()) {
            output.line(folder + QStringLiteral(" is up to date (") + shortCommit(plan.toCommit) + QStringLiteral(")"),
                        Output::Tone::dim);
            return;
        }
        QString verb = dryRun ? QStringLiteral("Would update ") : QStringLiteral("Updated ");
        output.line(verb + folder + QStringLiteral(" ") + shortCommit(plan.fromCommit) + QStringLiteral(" → ") +
                    shortCommit(plan.toCommit));
        if (dryRun && plan.modifiedLocally)
            output.line(
                QCoreApplication::translate("SourceCommands", "  有本地修改：更新需要 --force，本地修改将被丢弃。"),
                Output::Tone::warning);
        printChanges(output, plan.changes, plan.skippedLinks);
        if (withDiffs)
            printDiffs(output, plan.changes);
        if (!plan.review.findings.isEmpty())
            ReviewForms::print(context, folder, QStringLiteral("(changed files)"), plan.review);
    };
    if (const auto done = SourceModel::of(store).updateEachNow(folders, force, dryRun, acceptRisk, onResult); !done)
        return context.finishAction({done.error()});
    if (Interrupts::received() && done < folders.size())
        failures.append(
            QCoreApplication::translate("SourceCommands", "已中断：其余 %1 项未处理").arg(folders.size() - done));
    return context.finishAction(failures, {{QStringLiteral("updates"), results}});
}

int registryAdopt(CommandContext& context, const Arguments& arguments) {
    SkillsStore& store = context.store();
    const SkillItem skill = Resolver::skill(store, arguments.positionals().first());
    const QString source = arguments.value(QStringLiteral("source"));
    if (source.isEmpty())
        throw UsageError(QStringLiteral("--source owner/name is required"));
    if (!RegistrySkillItem::isValidSource(source))
        throw UsageError(QStringLiteral("'") + source + QStringLiteral("' is not owner/name"));

    const auto outcome = SourceModel::of(store).adoptNow(skill, source, arguments.value(QStringLiteral("skill-id")));
    const std::optional<SkillSourceRecord>& record = outcome.valueIfAny();
    const QStringList failures = outcome ? QStringList() : QStringList{outcome.error()};
    if (!context.json() && record) {
        context.output().line(QStringLiteral("Recorded ") + record->folder + QStringLiteral(" from ") + record->source +
                              QStringLiteral(" at ") + shortCommit(record->commit));
    }
    const QJsonValue recordJson = record ? QJsonValue(JsonForms::sourceRecord(*record)) : QJsonValue();
    return context.finishAction(failures, {{QStringLiteral("record"), recordJson}});
}

} // namespace Commands
