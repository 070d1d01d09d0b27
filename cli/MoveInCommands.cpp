// Bringing skills the agents hold outside the repository into it: adopt-folders.

#include "cli/CommandContext.h"
#include "cli/Commands.h"
#include "store/ActionFailure.h"
#include "store/MoveInActions.h"
#include "store/SkillsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>

namespace Commands {

namespace {

QString shortPath(const QString& path) {
    const QString home = QDir::homePath();
    if (path.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

QString placesText(const MoveInItem& item) {
    QStringList parts;
    for (const MoveInPlace& place : item.places) {
        QString text = place.agentID + QLatin1Char(':');
        switch (place.kind) {
        case MoveInPlace::Kind::folder:
            text += QCoreApplication::translate("MoveInCommands", "目录");
            break;
        case MoveInPlace::Kind::link:
            text += QCoreApplication::translate("MoveInCommands", "链接→") + shortPath(place.linkTarget);
            break;
        case MoveInPlace::Kind::danglingLink:
            text += QCoreApplication::translate("MoveInCommands", "断开的链接→") + place.linkTarget;
            break;
        }
        parts.append(text);
    }
    return parts.join(QStringLiteral(", "));
}

Output::Tone actionTone(MoveInItem::Action action) {
    switch (action) {
    case MoveInItem::Action::move:
    case MoveInItem::Action::copy:
        return Output::Tone::good;
    case MoveInItem::Action::skip:
        return Output::Tone::dim;
    case MoveInItem::Action::ask:
        return Output::Tone::warning;
    }
    return Output::Tone::plain;
}

QString destinationText(const MoveInItem& item, const QString& root) {
    if (item.destination.startsWith(root + QLatin1Char('/')))
        return item.destination.mid(root.size() + 1);
    return shortPath(item.destination);
}

void printPlan(Output& output, const QList<MoveInItem>& items, const QString& root) {
    TextTable table;
    table.setHeader(
        {QCoreApplication::translate("MoveInCommands", "操作"), QCoreApplication::translate("MoveInCommands", "名称"),
         QCoreApplication::translate("MoveInCommands", "仓库位置"),
         QCoreApplication::translate("MoveInCommands", "位置"), QCoreApplication::translate("MoveInCommands", "说明")});
    for (const MoveInItem& item : items) {
        table.addRow({{MoveInItem::actionText(item.action), actionTone(item.action)},
                      {item.name},
                      {destinationText(item, root)},
                      {placesText(item), Output::Tone::dim},
                      {item.reason}});
    }
    table.print(output);
}

void printOutcomes(Output& output, const QList<MoveInOutcome>& outcomes, const QString& root) {
    TextTable table;
    table.setHeader({QCoreApplication::translate("MoveInCommands", "结果"),
                     QCoreApplication::translate("MoveInCommands", "操作"),
                     QCoreApplication::translate("MoveInCommands", "名称"),
                     QCoreApplication::translate("MoveInCommands", "仓库位置"),
                     QCoreApplication::translate("MoveInCommands", "说明")});
    for (const MoveInOutcome& outcome : outcomes) {
        const MoveInItem& item = outcome.item;
        const bool asked = item.action == MoveInItem::Action::ask;
        const QString state = asked                       ? QCoreApplication::translate("MoveInCommands", "未改动")
                              : outcome.done              ? QCoreApplication::translate("MoveInCommands", "完成")
                              : outcome.failure.isEmpty() ? QCoreApplication::translate("MoveInCommands", "部分完成")
                                                          : QCoreApplication::translate("MoveInCommands", "失败");
        const Output::Tone tone = asked ? Output::Tone::warning : outcome.done ? Output::Tone::good : Output::Tone::bad;
        QStringList notes = outcome.notes;
        if (!outcome.failure.isEmpty())
            notes.prepend(outcome.failure);
        if (asked)
            notes.prepend(item.reason);
        table.addRow({{state, tone},
                      {MoveInItem::actionText(item.action)},
                      {item.name},
                      {destinationText(item, root)},
                      {notes.join(QStringLiteral("; "))}});
    }
    table.print(output);
}

QJsonArray outcomesJson(const QList<MoveInOutcome>& outcomes) {
    QJsonArray array;
    for (const MoveInOutcome& outcome : outcomes) {
        QJsonObject object = outcome.item.toJson();
        object.insert(QStringLiteral("done"), outcome.done);
        object.insert(QStringLiteral("failure"),
                      outcome.failure.isEmpty() ? QJsonValue() : QJsonValue(outcome.failure));
        object.insert(QStringLiteral("notes"), QJsonArray::fromStringList(outcome.notes));
        array.append(object);
    }
    return array;
}

// Test-only: the run stops itself with SIGKILL right after the given change on disk, the harshest interruption
// there is, so a test can stop it at every step and check that a second run loses nothing.
SkillMoveIn::StepObserver killHook() {
    const QByteArray value = qgetenv("CORVALA_TEST_KILL_AFTER_STEP");
    bool ok = false;
    const int killStep = value.toInt(&ok);
    if (!ok || killStep <= 0)
        return {};
    return [killStep](int step) {
        if (step == killStep)
            std::raise(SIGKILL);
    };
}

} // namespace

int adoptFolders(CommandContext& context, const Arguments& arguments) {
    SkillsStore& store = context.store();
    const QString group =
        arguments.has(QStringLiteral("group")) ? arguments.value(QStringLiteral("group")) : SkillMoveIn::defaultGroup();
    if (!SkillMoveIn::isValidGroupName(group))
        throw UsageError(QStringLiteral("'") + group + QStringLiteral("' is not a group name"));
    const QString root = store.skillsRootURL();
    if (!store.skillsRootExists())
        return context.finishAction({QCoreApplication::translate("MoveInCommands", "仓库目录不存在：") + root});
    MoveInActions actions(store);
    Output& output = context.output();

    if (arguments.has(QStringLiteral("dry-run"))) {
        const ActionResult<MoveInActions::Plan> planned = actions.plan(group);
        if (!planned)
            return context.finishAction({planned.error()});
        const MoveInActions::Plan& plan = planned.value();
        if (context.json()) {
            QJsonArray items;
            for (const MoveInItem& item : plan.items)
                items.append(item.toJson());
            QJsonArray pending;
            for (const MoveInItem& item : plan.pending)
                pending.append(item.toJson());
            output.json(QJsonDocument(QJsonObject{{QStringLiteral("dryRun"), true},
                                                  {QStringLiteral("pending"), pending},
                                                  {QStringLiteral("items"), items}}));
            return 0;
        }
        if (!plan.pending.isEmpty())
            output.line(QStringLiteral("An interrupted run is unfinished; a real run finishes it first:"),
                        Output::Tone::warning);
        printPlan(output, plan.pending, root);
        if (plan.items.isEmpty() && plan.pending.isEmpty()) {
            output.line(QStringLiteral("Every agent folder holds only links into the repository."), Output::Tone::good);
            return 0;
        }
        printPlan(output, plan.items, root);
        return 0;
    }

    const ActionResult<MoveInActions::Run> answer = actions.run(group, killHook());
    const std::optional<QString> error = failureText(answer);
    const MoveInActions::Run result = answer.valueIfAny().value_or(MoveInActions::Run{});
    bool failed = error.has_value();
    for (const QList<MoveInOutcome>* list : {&result.resumed, &result.outcomes}) {
        for (const MoveInOutcome& outcome : *list)
            failed = failed || (outcome.item.action != MoveInItem::Action::ask && !outcome.done);
    }
    if (context.json()) {
        output.json(QJsonDocument(QJsonObject{
            {QStringLiteral("dryRun"), false},
            {QStringLiteral("ok"), !failed},
            {QStringLiteral("error"), error ? QJsonValue(*error) : QJsonValue()},
            {QStringLiteral("resumed"), outcomesJson(result.resumed)},
            {QStringLiteral("items"), outcomesJson(result.outcomes)},
        }));
        return failed ? 1 : 0;
    }
    if (!result.resumed.isEmpty()) {
        output.line(QStringLiteral("Finished an interrupted run:"), Output::Tone::heading);
        printOutcomes(output, result.resumed, root);
    }
    if (result.outcomes.isEmpty() && !error)
        output.line(QStringLiteral("Every agent folder holds only links into the repository."), Output::Tone::good);
    else
        printOutcomes(output, result.outcomes, root);
    if (error)
        output.error(*error);
    return failed ? 1 : 0;
}

} // namespace Commands
