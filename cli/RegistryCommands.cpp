// The online registry: registry top, search, preview, install.

#include "cli/CommandContext.h"
#include "cli/Commands.h"
#include "cli/JsonForms.h"
#include "cli/Resolver.h"
#include "cli/ReviewForms.h"
#include "cli/TextForms.h"
#include "store/RegistryModel.h"
#include "store/SkillsStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Commands {

namespace {

// Spins the event loop until `done` holds, looking again each time `signal` of the registry model fires.
template <typename Signal> void waitFor(RegistryModel& registry, Signal signal, const std::function<bool()>& done) {
    if (done())
        return;
    QEventLoop loop;
    QObject::connect(&registry, signal, &loop, [&] {
        if (done())
            loop.quit();
    });
    loop.exec();
}

// Loads what the registry model's board and search select and waits for the answer. A failed load reports the
// model's message.
int loadAndPrint(CommandContext& context) {
    SkillsStore& store = context.store();
    RegistryModel& registry = RegistryModel::of(store);
    registry.loadSkills(true);
    waitFor(registry, &RegistryModel::loadingChanged, [&] { return !registry.isLoading(); });
    if (const auto message = registry.errorMessage())
        return context.finishAction(message->split(QLatin1Char('\n')));
    if (context.json()) {
        QJsonArray items;
        for (const RegistrySkillItem& item : registry.skills())
            items.append(JsonForms::registryItem(store, item));
        context.output().json(QJsonDocument(items));
    } else {
        TextForms::printRegistryItems(context, registry.skills());
    }
    return 0;
}

// "owner/repository/skill": the registry's source and the skill's directory in it.
RegistrySkillItem itemFromWord(const QString& word) {
    const QStringList parts = word.split(QLatin1Char('/'));
    const QString source = parts.size() == 3 ? QString(parts.at(0) + QLatin1Char('/') + parts.at(1)) : QString();
    const bool wellFormed = parts.size() == 3 && !parts.at(2).isEmpty() && parts.at(2) != QStringLiteral(".") &&
                            parts.at(2) != QStringLiteral("..") && RegistrySkillItem::isValidSource(source);
    if (!wellFormed) {
        throw UsageError(QStringLiteral("'") + word +
                         QStringLiteral("' is not SOURCE/SKILLID (for example: owner/repository/skill-name)"));
    }
    return RegistrySkillItem(std::nullopt, source, parts.at(2), parts.at(2), 0, false);
}

} // namespace

int registryTop(CommandContext& context, const Arguments& arguments) {
    SkillsStore& store = context.store();
    RegistryLeaderboard board = RegistryLeaderboard::allTime;
    if (arguments.has(QStringLiteral("board"))) {
        const auto chosen = RegistryLeaderboard::fromRawValue(arguments.value(QStringLiteral("board")));
        if (!chosen) {
            QStringList boards;
            for (const RegistryLeaderboard& candidate : RegistryLeaderboard::allCases())
                boards.append(candidate.rawValue());
            throw UsageError(QStringLiteral("unknown board '") + arguments.value(QStringLiteral("board")) +
                                 QStringLiteral("'"),
                             boards);
        }
        board = *chosen;
    }
    RegistryModel& registry = RegistryModel::of(store);
    registry.setSearchText(QString());
    registry.setLeaderboard(board);
    return loadAndPrint(context);
}

int registrySearch(CommandContext& context, const Arguments& arguments) {
    RegistryModel::of(context.store()).setSearchText(arguments.positionals().join(QLatin1Char(' ')));
    return loadAndPrint(context);
}

int registryPreview(CommandContext& context, const Arguments& arguments) {
    RegistryModel& registry = RegistryModel::of(context.store());
    const RegistrySkillItem item = itemFromWord(arguments.positionals().first());
    registry.loadPreview(item);
    waitFor(registry, &RegistryModel::previewLoadingChanged,
            [&] { return !registry.loadingPreviewIDs().contains(item.id); });
    const auto found = registry.previewMarkdown().constFind(item.id);
    if (found == registry.previewMarkdown().cend())
        return context.finishAction(
            {QCoreApplication::translate("RegistryCommands", "暂未自动匹配到远端 SKILL.md 预览路径。")});
    if (context.json()) {
        context.output().json(
            QJsonDocument(QJsonObject{{QStringLiteral("id"), item.id}, {QStringLiteral("markdown"), *found}}));
    } else {
        context.output().write(*found);
        if (!found->endsWith(QLatin1Char('\n')))
            context.output().line();
    }
    return 0;
}

int registryInstall(CommandContext& context, const Arguments& arguments) {
    SkillsStore& store = context.store();
    const RegistrySkillItem item = itemFromWord(arguments.positionals().first());
    // The install dialog's default: "registry", or "agents" when the repository already sorts skills there.
    QString group =
        store.groups().contains(QStringLiteral("agents")) ? QStringLiteral("agents") : QStringLiteral("registry");
    if (arguments.has(QStringLiteral("group")))
        group = arguments.value(QStringLiteral("group"));
    if (group.trimmed().isEmpty())
        throw UsageError(QStringLiteral("--group may not be blank"));
    const QList<AgentTarget> chosen = Resolver::agents(store, arguments.listValue(QStringLiteral("agent")), true);
    // In the store's order, as the dialog passes them.
    QList<AgentTarget> targets;
    for (const AgentTarget& target : store.agentTargets()) {
        if (chosen.contains(target))
            targets.append(target);
    }

    InstallConsent consent;
    if (arguments.has(QStringLiteral("accept-risk")))
        consent.kind = InstallConsent::Kind::acceptAll;
    std::optional<ActionResult<RegistryInstall>> result;
    std::optional<SkillReview> review;
    QEventLoop loop;
    const bool started = RegistryModel::of(store).install(
        item, group, targets,
        [&](const ActionResult<RegistryInstall>& done, const std::optional<SkillReview>& seen) {
            result = done;
            review = seen;
            loop.quit();
        },
        consent);
    if (started && !result)
        loop.exec();
    const bool failed = result && !result->succeeded();
    // What the review found comes first, so a refusal reads after its reasons.
    if (!context.json() && review && !review->findings.isEmpty()) {
        ReviewForms::print(context, item.id, QStringLiteral("(fetched)"), *review);
        context.output().line();
        if (review->hasHigh() && failed)
            context.output().line(QStringLiteral("Nothing was installed; --accept-risk installs it anyway."),
                                  Output::Tone::dim);
    }
    QStringList failures;
    if (failed)
        failures.append(result->error());
    // One line per agent that refused the link, as the window's alert has them.
    if (result && result->succeeded()) {
        for (const LinkResult& link : std::as_const(result->value().links.items)) {
            if (link.error)
                failures.append(*link.error);
        }
    }
    // The folder the installer made, never a skill of the same name elsewhere in the repository.
    const std::optional<SkillItem> installed = result && result->succeeded() ? result->value().skill : std::nullopt;
    if (!context.json() && installed) {
        context.output().line(QStringLiteral("Installed ") + installed->id + QStringLiteral(" at ") +
                              installed->sourceURL);
        if (!targets.isEmpty())
            TextForms::printLinkStatuses(context, {*installed}, targets);
    }
    return context.finishAction(
        failures,
        {{QStringLiteral("skill"), installed ? QJsonValue(JsonForms::skill(store, *installed)) : QJsonValue()},
         {QStringLiteral("review"), review ? QJsonValue(ReviewForms::json(*review)) : QJsonValue()}});
}

} // namespace Commands
