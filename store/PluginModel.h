#pragma once

#include "core/config/PluginConfigManager.h"
#include "core/config/PluginItem.h"
#include "store/ActionResult.h"

#include <QList>
#include <QObject>

class SkillsStore;

// The plugin switches in the agents' configuration files: the plugins as last read, why a provider's plugins are
// missing, and the action that turns one on or off. One per store, a child of it (`PluginModel::of`), read again
// after every reload of the store.
class PluginModel final : public QObject {
    Q_OBJECT

public:
    // The store's model, made (and read) on first use.
    static PluginModel& of(SkillsStore& store);
    static const PluginModel& of(const SkillsStore& store) { return of(const_cast<SkillsStore&>(store)); }

    const QList<PluginItem>& plugins() const { return m_plugins; }
    // Why a provider's plugins are missing from `plugins`: its file could not be read or parsed. Re-read with
    // the plugins, so it always describes the files as they are now.
    const QList<PluginLoadProblem>& loadProblems() const { return m_loadProblems; }

    // Writes the switch, then reads the plugins again, also after a failure, so the switch shows the file.
    ActionResult<> setPluginEnabled(bool enabled, const PluginItem& plugin);
    // The opposite of what `plugin` (the caller's copy) says.
    ActionResult<> togglePlugin(const PluginItem& plugin);

    // Reads both providers' files again.
    void refresh();

signals:
    void pluginsChanged(const QList<PluginItem>& plugins);
    void loadProblemsChanged(const QList<PluginLoadProblem>& problems);

private:
    explicit PluginModel(SkillsStore& store);

    PluginConfigManager m_manager;
    QList<PluginItem> m_plugins;
    QList<PluginLoadProblem> m_loadProblems;
};
