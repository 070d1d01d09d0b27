// The agent targets: agent list, hide, show, detect, show-all, add, remove, init.

#include "cli/CommandContext.h"
#include "cli/Commands.h"
#include "cli/JsonForms.h"
#include "cli/Output.h"
#include "cli/Resolver.h"
#include "cli/TextForms.h"
#include "core/agents/AgentCatalogue.h"
#include "store/SkillsStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace Commands {

namespace {

// After a change the whole list is shown: which agents are visible is the point of every agent command.
int finishWithAgents(CommandContext& context, const QStringList& failures, const QJsonObject& extra = {}) {
    SkillsStore& store = context.store();
    if (!context.json())
        TextForms::printAgents(context, store.allAgentTargets());
    QJsonObject withAgents = extra;
    withAgents.insert(QStringLiteral("agents"), JsonForms::agents(store, store.allAgentTargets()));
    return context.finishAction(failures, withAgents);
}

int setShown(CommandContext& context, const Arguments& arguments, bool shown) {
    SkillsStore& store = context.store();
    const AgentTarget target = Resolver::agent(store, arguments.positionals().first(), false);
    return finishWithAgents(context,
                            CommandContext::failuresOf(store.environmentActions().setAgentEnabled(shown, target)));
}

QJsonObject catalogueJson(const CatalogueAgent& agent, const QString& home) {
    return {{QStringLiteral("id"), agent.id},
            {QStringLiteral("displayName"), agent.displayName},
            {QStringLiteral("shortLabel"), agent.shortLabel},
            {QStringLiteral("home"), agent.homeDirectory(home)},
            {QStringLiteral("skillsDirectory"), agent.skillsDirectory(home)},
            {QStringLiteral("reads"), QJsonArray::fromStringList(agent.extraReadDirectories(home))},
            {QStringLiteral("source"), agent.source}};
}

// The known agents present and not yet in the list, before the list itself.
void printFound(CommandContext& context, const QJsonArray& found) {
    Output& output = context.output();
    if (found.isEmpty())
        return;
    output.line(QStringLiteral("Known agents on this computer, not yet added:"), Output::Tone::heading);
    for (const QJsonValue& value : found) {
        const QJsonObject agent = value.toObject();
        QString line = QStringLiteral("  ") + agent.value(QStringLiteral("id")).toString() + QStringLiteral("  ") +
                       agent.value(QStringLiteral("displayName")).toString() + QStringLiteral("  ") +
                       agent.value(QStringLiteral("skillsDirectory")).toString();
        const QJsonArray reads = agent.value(QStringLiteral("reads")).toArray();
        if (!reads.isEmpty()) {
            QStringList folders;
            for (const QJsonValue& folder : reads)
                folders.append(folder.toString());
            line += QStringLiteral(" (also reads ") + folders.join(QStringLiteral(", ")) + QLatin1Char(')');
        }
        output.line(line);
    }
    output.line(QStringLiteral("Add them with: corvala agent detect --add ID[,ID…]"), Output::Tone::dim);
    output.line();
}

QString required(const Arguments& arguments, const QString& option) {
    const QString value = arguments.value(option).trimmed();
    if (value.isEmpty())
        throw UsageError(QStringLiteral("--") + option + QStringLiteral(" is required and may not be blank"));
    return value;
}

} // namespace

int agentList(CommandContext& context, const Arguments&) {
    const SkillsStore& store = context.store();
    const QList<AgentTarget>& targets = store.allAgentTargets();
    if (context.json())
        context.output().json(QJsonDocument(JsonForms::agents(store, targets)));
    else
        TextForms::printAgents(context, targets);
    return 0;
}

int agentHide(CommandContext& context, const Arguments& arguments) {
    return setShown(context, arguments, false);
}

int agentShow(CommandContext& context, const Arguments& arguments) {
    return setShown(context, arguments, true);
}

int agentDetect(CommandContext& context, const Arguments& arguments) {
    SkillsStore& store = context.store();
    const QString home = store.settingsStore()->homeDirectory();
    const QList<CatalogueAgent> found = AgentCatalogue::detected(home, store.allAgentTargets());
    // Only what this computer has and the list lacks can be added: a typo, an agent already added or one not
    // installed is refused before anything changes.
    QList<CatalogueAgent> toAdd;
    for (const QString& id : arguments.listValue(QStringLiteral("add"))) {
        const auto candidate = std::find_if(found.cbegin(), found.cend(),
                                            [&](const CatalogueAgent& agent) { return agent.id == id.trimmed(); });
        if (candidate == found.cend()) {
            QStringList ids;
            for (const CatalogueAgent& agent : found)
                ids.append(agent.id);
            throw UsageError(QStringLiteral("'") + id.trimmed() +
                                 QStringLiteral("' is not a known agent found on this computer and not yet added"),
                             ids);
        }
        if (!toAdd.contains(*candidate))
            toAdd.append(*candidate);
    }

    QStringList failures = CommandContext::failuresOf(store.environmentActions().enableOnlyDetectedAgents());
    for (const CatalogueAgent& agent : std::as_const(toAdd)) {
        failures += CommandContext::failuresOf(store.environmentActions().addCustomAgent(
            agent.displayName, agent.shortLabel, agent.skillsDirectory(home), {}, agent.extraReadDirectories(home)));
    }

    QJsonArray offered;
    for (const CatalogueAgent& agent : AgentCatalogue::detected(home, store.allAgentTargets()))
        offered.append(catalogueJson(agent, home));
    QJsonArray added;
    for (const CatalogueAgent& agent : std::as_const(toAdd)) {
        if (AgentCatalogue::isAdded(agent, home, store.allAgentTargets()))
            added.append(agent.id);
    }
    if (!context.json())
        printFound(context, offered);
    return finishWithAgents(context, failures, {{QStringLiteral("found"), offered}, {QStringLiteral("added"), added}});
}

int agentShowAll(CommandContext& context, const Arguments&) {
    SkillsStore& store = context.store();
    return finishWithAgents(context, CommandContext::failuresOf(store.environmentActions().enableAllAgents()));
}

int agentAdd(CommandContext& context, const Arguments& arguments) {
    SkillsStore& store = context.store();
    // The add-agent dialog's rules: name, label and directory must not be blank; the label and name are kept as
    // typed, the directory is trimmed and "~" expanded, and the ignored names are a comma list.
    required(arguments, QStringLiteral("name"));
    required(arguments, QStringLiteral("label"));
    const QString directory = CommandContext::absolutePath(required(arguments, QStringLiteral("dir")));
    const QStringList ignoredList = arguments.listValue(QStringLiteral("ignore"));
    const QSet<QString> ignored(ignoredList.cbegin(), ignoredList.cend());
    QStringList reads;
    for (const QString& folder : arguments.listValue(QStringLiteral("reads")))
        reads.append(CommandContext::absolutePath(folder.trimmed()));

    QSet<QString> before;
    for (const AgentTarget& target : store.allAgentTargets())
        before.insert(target.id);
    const QStringList failures = CommandContext::failuresOf(store.environmentActions().addCustomAgent(
        arguments.value(QStringLiteral("name")), arguments.value(QStringLiteral("label")), directory, ignored, reads));
    QJsonObject extra;
    for (const AgentTarget& target : store.allAgentTargets()) {
        if (!before.contains(target.id))
            extra.insert(QStringLiteral("agent"), JsonForms::agent(store, target));
    }
    return finishWithAgents(context, failures, extra);
}

int agentRemove(CommandContext& context, const Arguments& arguments) {
    SkillsStore& store = context.store();
    const AgentTarget target = Resolver::agent(store, arguments.positionals().first(), false);
    if (!target.isCustom) {
        QStringList custom;
        for (const AgentTarget& candidate : store.allAgentTargets()) {
            if (candidate.isCustom)
                custom.append(candidate.id);
        }
        throw UsageError(QStringLiteral("agent '") + target.id +
                             QStringLiteral("' is built in; only custom agents can be removed (hide it instead)"),
                         custom);
    }
    return finishWithAgents(context, CommandContext::failuresOf(store.environmentActions().removeCustomAgent(target)));
}

int agentInit(CommandContext& context, const Arguments& arguments) {
    SkillsStore& store = context.store();
    const AgentTarget target = Resolver::agent(store, arguments.positionals().first(), false);
    return finishWithAgents(context,
                            CommandContext::failuresOf(store.environmentActions().ensureAgentDirectoryExists(target)));
}

} // namespace Commands
