#include "store/PluginActions.h"

#include "core/base/CorvalaError.h"
#include "store/SkillsStore.h"

void PluginActions::setPluginEnabled(bool enabled, const PluginItem& plugin) {
    PluginConfigManager& manager = m_store.m_pluginManager;
    try {
        if (plugin.provider == PluginProvider::claude)
            manager.setClaudePluginEnabled(plugin.pluginKey, enabled);
        else
            manager.setCodexPluginEnabled(plugin.pluginKey, enabled);
    } catch (const CorvalaError& error) {
        m_store.setLastErrorMessage(error.description());
    }
    // Also after a failure, so the switch snaps back to what the file says.
    QList<PluginLoadProblem> problems;
    m_store.setPlugins(manager.loadAllPlugins(&problems));
    m_store.setPluginLoadProblems(problems);
}

void PluginActions::togglePlugin(const PluginItem& plugin) {
    setPluginEnabled(!plugin.isEnabled, plugin);
}
