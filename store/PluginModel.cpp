#include "store/PluginModel.h"

#include "core/base/CorvalaError.h"
#include "store/SkillsStore.h"

namespace {
const char* const modelName = "corvalaPluginModel";
}

PluginModel& PluginModel::of(SkillsStore& store) {
    if (auto* model = store.findChild<PluginModel*>(QLatin1String(modelName), Qt::FindDirectChildrenOnly))
        return *model;
    return *new PluginModel(store);
}

PluginModel::PluginModel(SkillsStore& store)
    : QObject(&store)
    , m_manager(store.pluginManager()) {
    setObjectName(QLatin1String(modelName));
    m_plugins = m_manager.loadAllPlugins(&m_loadProblems);
    connect(&store, &SkillsStore::reloaded, this, &PluginModel::refresh);
}

void PluginModel::refresh() {
    QList<PluginLoadProblem> problems;
    const QList<PluginItem> plugins = m_manager.loadAllPlugins(&problems);
    // Both fields hold their new values before either change is announced.
    const bool pluginsChanged = plugins != m_plugins;
    const bool problemsChanged = problems != m_loadProblems;
    m_plugins = plugins;
    m_loadProblems = problems;
    if (pluginsChanged)
        emit this->pluginsChanged(m_plugins);
    if (problemsChanged)
        emit loadProblemsChanged(m_loadProblems);
}

ActionResult<> PluginModel::setPluginEnabled(bool enabled, const PluginItem& plugin) {
    std::optional<QString> error;
    try {
        if (plugin.provider == PluginProvider::claude)
            m_manager.setClaudePluginEnabled(plugin.pluginKey, enabled);
        else
            m_manager.setCodexPluginEnabled(plugin.pluginKey, enabled);
    } catch (const CorvalaError& failure) {
        error = failure.description();
    }
    // Also after a failure, so the switch snaps back to what the file says.
    refresh();
    return error ? ActionResult<>::failure(*error) : ActionResult<>(ActionDone{});
}

ActionResult<> PluginModel::togglePlugin(const PluginItem& plugin) {
    return setPluginEnabled(!plugin.isEnabled, plugin);
}
