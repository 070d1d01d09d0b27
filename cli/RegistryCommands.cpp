// The online registry: registry top, search, preview, install.

#include "cli/CommandContext.h"
#include "cli/Commands.h"
#include "cli/JsonForms.h"
#include "cli/Resolver.h"
#include "cli/ReviewForms.h"
#include "cli/TextForms.h"
#include "store/SkillsStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Commands {

namespace {

// Loads what the store's registry fields select and waits for the answer. A failed load reports the store's
// registry message.
int loadAndPrint(CommandContext& context) {
    SkillsStore& store = context.store();
    store.registryActions().loadRegistrySkills(true);
    context.waitUntil(&SkillsStore::isLoadingRegistryChanged, [&] { return !store.isLoadingRegistry(); });
    if (const auto message = store.registryErrorMessage())
        return context.finishAction(message->split(QLatin1Char('\n')));
    if (context.json()) {
        QJsonArray items;
        for (const RegistrySkillItem& item : store.registrySkills())
            items.append(JsonForms::registryItem(store, item));
        context.output().json(QJsonDocument(items));
    } else {
        TextForms::printRegistryItems(context, store.registrySkills());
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
    store.setRegistrySearchText(QString());
    store.setRegistryLeaderboard(board);
    return loadAndPrint(context);
}

int registrySearch(CommandContext& context, const Arguments& arguments) {
    context.store().setRegistrySearchText(arguments.positionals().join(QLatin1Char(' ')));
    return loadAndPrint(context);
}

int registryPreview(CommandContext& context, const Arguments& arguments) {
    SkillsStore& store = context.store();
    const RegistrySkillItem item = itemFromWord(arguments.positionals().first());
    store.registryActions().loadRegistryPreview(item);
    context.waitUntil(&SkillsStore::loadingRegistryPreviewIDsChanged,
                      [&] { return !store.loadingRegistryPreviewIDs().contains(item.id); });
    const auto found = store.registryPreviewMarkdown().constFind(item.id);
    if (found == store.registryPreviewMarkdown().cend())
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
    std::optional<InstallResult> result;
    QEventLoop loop;
    const bool started = store.registryActions().installRegistrySkill(
        item, group, targets,
        [&](const InstallResult& done) {
            result = done;
            loop.quit();
        },
        consent);
    if (started && !result)
        loop.exec();
    // What the review found comes first, so a refusal reads after its reasons.
    const std::optional<SkillReview> review = result ? result->review : std::nullopt;
    if (!context.json() && review && !review->findings.isEmpty()) {
        ReviewForms::print(context, item.id, QStringLiteral("(fetched)"), *review);
        context.output().line();
        if (review->hasHigh() && result->error)
            context.output().line(QStringLiteral("Nothing was installed; --accept-risk installs it anyway."),
                                  Output::Tone::dim);
    }
    QStringList failures;
    if (result && result->error)
        failures.append(*result->error);
    // One line per agent that refused the link, as the window's alert has them.
    if (result) {
        for (const LinkResult& link : std::as_const(result->links.items)) {
            if (link.error)
                failures.append(*link.error);
        }
    }
    // The folder the installer made, never a skill of the same name elsewhere in the repository.
    const std::optional<SkillItem> installed = result ? result->skill : std::nullopt;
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
