// The agent targets: agent list, hide, show, detect, show-all, add, remove, init.

#include "cli/CommandContext.h"
#include "cli/Commands.h"
#include "cli/JsonForms.h"
#include "cli/Resolver.h"
#include "cli/TextForms.h"
#include "store/SkillsStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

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
                            context.perform([&] { store.environmentActions().setAgentEnabled(shown, target); }));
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

int agentDetect(CommandContext& context, const Arguments&) {
    SkillsStore& store = context.store();
    return finishWithAgents(context, context.perform([&] { store.environmentActions().enableOnlyDetectedAgents(); }));
}

int agentShowAll(CommandContext& context, const Arguments&) {
    SkillsStore& store = context.store();
    return finishWithAgents(context, context.perform([&] { store.environmentActions().enableAllAgents(); }));
}

int agentAdd(CommandContext& context, const Arguments& arguments) {
    SkillsStore& store = context.store();
    // The add-agent sheet's rules: name, label and directory must not be blank; the label and name are kept as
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
    const QStringList failures = context.perform([&] {
        store.environmentActions().addCustomAgent(arguments.value(QStringLiteral("name")),
                                                  arguments.value(QStringLiteral("label")), directory, ignored, reads);
    });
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
    return finishWithAgents(context, context.perform([&] { store.environmentActions().removeCustomAgent(target); }));
}

int agentInit(CommandContext& context, const Arguments& arguments) {
    SkillsStore& store = context.store();
    const AgentTarget target = Resolver::agent(store, arguments.positionals().first(), false);
    return finishWithAgents(context,
                            context.perform([&] { store.environmentActions().ensureAgentDirectoryExists(target); }));
}

} // namespace Commands
