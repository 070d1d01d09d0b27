#pragma once

#include "core/agents/AgentTarget.h"
#include "core/config/AppSettingsStore.h"
#include "store/PlatformServices.h"
#include "store/SkillsStore.h"

#include <QSettings>

#include <memory>

// Builds the services and the one store the way every front end needs them: the user's preferences, the default
// projects file, the plugin files and built-in agents under $HOME. The registry model reads its endpoints from the
// environment. The window and the command line both start from here, so they never disagree.
// Must be created on the main thread after the Q(Core)Application exists.
class AppEnvironment final {
public:
    // `platformServices` may be null (headless). `enableWatcher` and `scope` follow the front end's needs.
    AppEnvironment(bool enableWatcher, PlatformServices* platformServices, ReloadScope scope = {});
    ~AppEnvironment();
    AppEnvironment(const AppEnvironment&) = delete;
    AppEnvironment& operator=(const AppEnvironment&) = delete;

    SkillsStore* store() const { return m_store.get(); }
    AppSettingsStore* settingsStore() const { return m_settingsStore.get(); }
    const QString& homeDirectory() const { return m_homeDirectory; }

private:
    QString m_homeDirectory;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<AppSettingsStore> m_settingsStore;
    std::unique_ptr<SkillsStore> m_store;
};
