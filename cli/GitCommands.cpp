// The repository's git state and actions: git status/init/commit/push, clone.

#include "cli/CommandContext.h"
#include "cli/Commands.h"
#include "cli/JsonForms.h"
#include "cli/TextForms.h"
#include "store/GitModel.h"
#include "store/SkillsStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>

namespace Commands {

namespace {

// Starts a git action and keeps the event loop turning until it has answered; its failure, if any, is the one
// line to report. The inspection of the last reload is let land first, so it cannot replace the snapshot the
// action takes afterwards.
QStringList runGitAction(CommandContext& context, const std::function<void(GitModel&, GitModel::Finished)>& start) {
    GitModel& git = GitModel::of(context.store());
    context.settleBackgroundWork();
    std::optional<ActionResult<>> answer;
    QEventLoop loop;
    start(git, [&](const ActionResult<>& result) {
        answer = result;
        loop.quit();
    });
    // The answer always comes through the event loop, never before `start` returns.
    if (!answer)
        loop.exec();
    return answer->succeeded() ? QStringList() : QStringList{answer->error()};
}

int finishWithGitStatus(CommandContext& context, const QStringList& failures) {
    const GitStatusSnapshot& status = GitModel::of(context.store()).status();
    if (!context.json() && failures.isEmpty())
        TextForms::printGitStatus(context, status);
    return context.finishAction(failures, {{QStringLiteral("gitStatus"), JsonForms::gitStatus(status)}});
}

} // namespace

int gitStatus(CommandContext& context, const Arguments&) {
    const GitModel& git = GitModel::of(context.store());
    context.settleBackgroundWork();
    const GitStatusSnapshot& snapshot = git.status();
    if (context.json())
        context.output().json(QJsonDocument(JsonForms::gitStatus(snapshot)));
    else
        TextForms::printGitStatus(context, snapshot);
    return 0;
}

int gitInit(CommandContext& context, const Arguments&) {
    return finishWithGitStatus(context, runGitAction(context, [](GitModel& git, GitModel::Finished finished) {
                                   git.initializeGitRepository(std::move(finished));
                               }));
}

int gitCommit(CommandContext& context, const Arguments& arguments) {
    if (!arguments.has(QStringLiteral("message")))
        throw UsageError(QStringLiteral("a commit needs a message: -m MESSAGE"));
    // A blank message goes through: the store's own refusal says what is wrong with it.
    const QString message = arguments.value(QStringLiteral("message"));
    return finishWithGitStatus(context, runGitAction(context, [&](GitModel& git, GitModel::Finished finished) {
                                   git.commitAllChanges(message, std::move(finished));
                               }));
}

int gitPush(CommandContext& context, const Arguments& arguments) {
    const bool setUpstream = arguments.has(QStringLiteral("set-upstream"));
    return finishWithGitStatus(context, runGitAction(context, [&](GitModel& git, GitModel::Finished finished) {
                                   if (setUpstream)
                                       git.pushRepositorySettingUpstream(std::move(finished));
                                   else
                                       git.pushRepository(std::move(finished));
                               }));
}

int gitIdentity(CommandContext& context, const Arguments& arguments) {
    if (!arguments.has(QStringLiteral("name")) || !arguments.has(QStringLiteral("email")))
        throw UsageError(QStringLiteral("an identity needs both --name NAME and --email EMAIL"));
    return finishWithGitStatus(context, runGitAction(context, [&](GitModel& git, GitModel::Finished finished) {
                                   git.setGitIdentity(arguments.value(QStringLiteral("name")),
                                                      arguments.value(QStringLiteral("email")), std::move(finished));
                               }));
}

int clone(CommandContext& context, const Arguments& arguments) {
    SkillsStore& store = context.store();
    const QString remote = arguments.positionals().first();
    if (remote.trimmed().isEmpty())
        throw UsageError(QStringLiteral("the repository address may not be blank"));
    // Without a destination the clone goes to the default root, as the clone dialog does with an empty field.
    const QString destination = arguments.positionals().size() > 1
                                    ? CommandContext::absolutePath(arguments.positionals().at(1))
                                    : store.defaultSkillsRootURL();
    const QStringList failures = context.perform([&] {
        const GitModel& git = GitModel::of(store);
        store.environmentActions().cloneSkillsRepository(remote, destination);
        // The clone's answer (and, after a success, the switch to the new root) is handled in the very turn that
        // drops the busy flag.
        if (git.isBusy()) {
            QEventLoop loop;
            QObject::connect(&git, &GitModel::isBusyChanged, &loop, [&loop](bool busy) {
                if (!busy)
                    loop.quit();
            });
            loop.exec();
        }
    });
    if (!context.json() && failures.isEmpty()) {
        context.output().line(QStringLiteral("Cloned into ") + destination +
                              QStringLiteral("; it is now the repository (") + QString::number(store.skills().size()) +
                              QCoreApplication::translate("GitCommands", " 个 Skill)."));
    }
    return context.finishAction(failures, {{QStringLiteral("root"), store.skillsRootURL()},
                                           {QStringLiteral("skillCount"), store.skills().size()}});
}

} // namespace Commands
