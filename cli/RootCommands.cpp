// The repository root and the plugin switches: root, root set/reset/init; plugin list/enable/disable/toggle.

#include "cli/CommandContext.h"
#include "cli/Commands.h"
#include "cli/JsonForms.h"
#include "cli/Resolver.h"
#include "cli/TextForms.h"
#include "store/PluginModel.h"
#include "store/SkillsStore.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <optional>

namespace Commands {

namespace {

QJsonObject rootObject(const SkillsStore& store) {
    return QJsonObject{
        {QStringLiteral("root"), store.skillsRootURL()},
        {QStringLiteral("rootExists"), store.skillsRootExists()},
        {QStringLiteral("defaultRoot"), store.defaultSkillsRootURL()},
        {QStringLiteral("skillCount"), store.skills().size()},
    };
}

void printRoot(CommandContext& context) {
    const SkillsStore& store = context.store();
    TextTable table;
    table.addRow({{QStringLiteral("Repository")},
                  {store.skillsRootURL()},
                  store.skillsRootExists()
                      ? TextTable::Cell{QCoreApplication::translate("RootCommands", "已就绪"), Output::Tone::good}
                      : TextTable::Cell{QCoreApplication::translate("RootCommands", "未找到目录"), Output::Tone::bad}});
    table.addRow({QStringLiteral("Default"), store.defaultSkillsRootURL()});
    table.addRow({QStringLiteral("Skills"),
                  QString::number(store.skills().size()) + QCoreApplication::translate("RootCommands", " 个 Skill")});
    table.print(context.output());
}

int finishWithRoot(CommandContext& context, const QStringList& failures) {
    if (!context.json())
        printRoot(context);
    return context.finishAction(failures, rootObject(context.store()));
}

int finishWithPlugin(CommandContext& context, const QStringList& failures, const QString& id) {
    // Re-read: the model replaced its list, and after a failure the plugin may have gone with its file.
    std::optional<PluginItem> current;
    for (const PluginItem& plugin : PluginModel::of(context.store()).plugins()) {
        if (plugin.id == id)
            current = plugin;
    }
    if (!context.json() && current)
        TextForms::printPlugins(context, {*current});
    QJsonObject extra;
    extra.insert(QStringLiteral("plugin"), current ? QJsonValue(JsonForms::plugin(*current)) : QJsonValue());
    return context.finishAction(failures, extra);
}

// The load problems that can explain why `word` names no listed plugin: those of the provider its id names, or
// of every provider for a bare key or name. Empty when the word matches a listed plugin.
QStringList problemsHiding(const PluginModel& plugins, const QString& word) {
    for (const PluginItem& plugin : plugins.plugins()) {
        if (plugin.id == word || plugin.pluginKey == word || plugin.displayName == word)
            return {};
    }
    std::optional<PluginProvider> named;
    for (const PluginProvider provider : allPluginProviders()) {
        if (word.startsWith(pluginProviderRawValue(provider) + QLatin1Char(':')))
            named = provider;
    }
    QStringList messages;
    for (const PluginLoadProblem& problem : plugins.loadProblems()) {
        if (!named || *named == problem.provider)
            messages.append(problem.message);
    }
    return messages;
}

// A switch of the plugin `word` names. When a configuration file that could not be read may be hiding it, that
// file's problem is the failure (exit 1) instead of an unknown name.
int switchPlugin(CommandContext& context, const Arguments& arguments,
                 const std::function<ActionResult<>(PluginModel&, const PluginItem&)>& action) {
    PluginModel& plugins = PluginModel::of(context.store());
    const QString word = arguments.positionals().first();
    const QStringList problems = problemsHiding(plugins, word);
    if (!problems.isEmpty())
        return finishWithPlugin(context, problems, QString());
    const PluginItem plugin = Resolver::plugin(context.store(), word);
    const ActionResult<> result = action(plugins, plugin);
    return finishWithPlugin(context, result ? QStringList() : QStringList{result.error()}, plugin.id);
}

} // namespace

int root(CommandContext& context, const Arguments&) {
    if (context.json())
        context.output().json(QJsonDocument(rootObject(context.store())));
    else
        printRoot(context);
    return 0;
}

int rootSet(CommandContext& context, const Arguments& arguments) {
    SkillsStore& store = context.store();
    const QString path = CommandContext::absolutePath(arguments.positionals().first());
    return finishWithRoot(context, CommandContext::failuresOf(store.environmentActions().updateSkillsRoot(path)));
}

int rootReset(CommandContext& context, const Arguments&) {
    SkillsStore& store = context.store();
    return finishWithRoot(context, CommandContext::failuresOf(store.environmentActions().resetSkillsRootToDefault()));
}

int rootInit(CommandContext& context, const Arguments&) {
    SkillsStore& store = context.store();
    return finishWithRoot(context, CommandContext::failuresOf(store.environmentActions().bootstrapDefaultRepository()));
}

int pluginList(CommandContext& context, const Arguments&) {
    const PluginModel& plugins = PluginModel::of(context.store());
    if (context.json()) {
        QJsonArray array;
        for (const PluginItem& plugin : plugins.plugins())
            array.append(JsonForms::plugin(plugin));
        context.output().json(QJsonDocument(array));
    } else {
        TextForms::printPlugins(context, plugins.plugins());
    }
    // A file that could not be read leaves its plugins out: say so, and fail, rather than list too few quietly.
    for (const PluginLoadProblem& problem : plugins.loadProblems())
        context.output().error(problem.message);
    return plugins.loadProblems().isEmpty() ? 0 : 1;
}

int pluginEnable(CommandContext& context, const Arguments& arguments) {
    return switchPlugin(context, arguments, [](PluginModel& plugins, const PluginItem& plugin) {
        return plugins.setPluginEnabled(true, plugin);
    });
}

int pluginDisable(CommandContext& context, const Arguments& arguments) {
    return switchPlugin(context, arguments, [](PluginModel& plugins, const PluginItem& plugin) {
        return plugins.setPluginEnabled(false, plugin);
    });
}

int pluginToggle(CommandContext& context, const Arguments& arguments) {
    return switchPlugin(context, arguments,
                        [](PluginModel& plugins, const PluginItem& plugin) { return plugins.togglePlugin(plugin); });
}

} // namespace Commands
