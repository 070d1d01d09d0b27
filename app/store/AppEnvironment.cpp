#include "AppEnvironment.h"

#include "FileSystem.h"
#include "PluginConfigManager.h"
#include "ProjectStore.h"
#include "SymlinkManager.h"

#include <QDir>

AppEnvironment::AppEnvironment(bool enableWatcher, PlatformServices* platformServices, bool inspectGitOnReload)
    : m_homeDirectory(FileSystem::standardizedPath(QDir::homePath()))
    , m_userDefaults(std::make_unique<QSettings>(QStringLiteral("Corvala"), QStringLiteral("Corvala")))
    , m_settingsStore(std::make_unique<AppSettingsStore>(m_userDefaults.get(), m_homeDirectory))
    , m_registryService(std::make_unique<SkillRegistryService>()) {
    m_store = std::make_unique<SkillsStore>(m_settingsStore.get(), SymlinkManager(), ProjectStore(),
                                            PluginConfigManager(m_homeDirectory), m_registryService.get(),
                                            AgentTarget::defaultTargets(m_homeDirectory), enableWatcher,
                                            platformServices, nullptr, inspectGitOnReload);
}

// The store goes first: it borrows the settings and the registry client.
AppEnvironment::~AppEnvironment() {
    m_store.reset();
}
