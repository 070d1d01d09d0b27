// The repository root and the plugin switches: root, root set/reset/init; plugin list/enable/disable/toggle.

#include "CommandContext.h"
#include "Commands.h"
#include "JsonForms.h"
#include "Resolver.h"
#include "SkillsStore.h"
#include "TextForms.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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
                  store.skillsRootExists() ? TextTable::Cell{QStringLiteral("已就绪"), Output::Tone::good}
                                           : TextTable::Cell{QStringLiteral("未找到目录"), Output::Tone::bad}});
    table.addRow({QStringLiteral("Default"), store.defaultSkillsRootURL()});
    table.addRow({QStringLiteral("Skills"), QString::number(store.skills().size()) + QStringLiteral(" 个 Skill")});
    table.print(context.output());
}

int finishWithRoot(CommandContext& context, const QStringList& failures) {
    if (!context.json())
        printRoot(context);
    return context.finishAction(failures, rootObject(context.store()));
}

int finishWithPlugin(CommandContext& context, const QStringList& failures, const QString& id) {
    const SkillsStore& store = context.store();
    // Re-read: the store replaced its list, and after a failure the plugin may have gone with its file.
    std::optional<PluginItem> current;
    for (const PluginItem& plugin : store.plugins()) {
        if (plugin.id == id)
            current = plugin;
    }
    if (!context.json() && current)
        TextForms::printPlugins(context, {*current});
    QJsonObject extra;
    extra.insert(QStringLiteral("plugin"), current ? QJsonValue(JsonForms::plugin(*current)) : QJsonValue());
    return context.finishAction(failures, extra);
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
    return finishWithRoot(context, context.perform([&] { store.updateSkillsRoot(path); }));
}

int rootReset(CommandContext& context, const Arguments&) {
    SkillsStore& store = context.store();
    return finishWithRoot(context, context.perform([&] { store.resetSkillsRootToDefault(); }));
}

int rootInit(CommandContext& context, const Arguments&) {
    SkillsStore& store = context.store();
    return finishWithRoot(context, context.perform([&] { store.bootstrapDefaultRepository(); }));
}

int pluginList(CommandContext& context, const Arguments&) {
    const SkillsStore& store = context.store();
    if (context.json()) {
        QJsonArray array;
        for (const PluginItem& plugin : store.plugins())
            array.append(JsonForms::plugin(plugin));
        context.output().json(QJsonDocument(array));
    } else {
        TextForms::printPlugins(context, store.plugins());
    }
    return 0;
}

int pluginEnable(CommandContext& context, const Arguments& arguments) {
    SkillsStore& store = context.store();
    const PluginItem plugin = Resolver::plugin(store, arguments.positionals().first());
    return finishWithPlugin(context, context.perform([&] { store.setPluginEnabled(true, plugin); }), plugin.id);
}

int pluginDisable(CommandContext& context, const Arguments& arguments) {
    SkillsStore& store = context.store();
    const PluginItem plugin = Resolver::plugin(store, arguments.positionals().first());
    return finishWithPlugin(context, context.perform([&] { store.setPluginEnabled(false, plugin); }), plugin.id);
}

int pluginToggle(CommandContext& context, const Arguments& arguments) {
    SkillsStore& store = context.store();
    const PluginItem plugin = Resolver::plugin(store, arguments.positionals().first());
    return finishWithPlugin(context, context.perform([&] { store.togglePlugin(plugin); }), plugin.id);
}

} // namespace Commands
