#include "store/AppEnvironment.h"

#include "core/agents/AgentReadPaths.h"
#include "core/config/PluginConfigManager.h"
#include "core/config/ProjectStore.h"
#include "core/fs/Paths.h"
#include "core/links/SymlinkManager.h"

#include <QDir>

AppEnvironment::AppEnvironment(bool enableWatcher, PlatformServices* platformServices, ReloadScope scope)
    : m_homeDirectory(FileSystem::standardizedPath(QDir::homePath()))
    , m_settings(std::make_unique<QSettings>(QStringLiteral("Corvala"), QStringLiteral("Corvala")))
    , m_settingsStore(std::make_unique<AppSettingsStore>(m_settings.get(), m_homeDirectory))
    , m_registryService(
          std::make_unique<RegistryClient>(nullptr, RegistryEndpoints::resolve(m_settingsStore->mirrors()))) {
    // Claude Code and Codex may keep their files elsewhere (CLAUDE_CONFIG_DIR, CODEX_HOME); this is the one place
    // the environment is read for them.
    const AgentHomes homes = AgentHomes::fromProcess(m_homeDirectory);
    m_store = std::make_unique<SkillsStore>(
        m_settingsStore.get(), SymlinkManager(), ProjectStore(), PluginConfigManager(homes), m_registryService.get(),
        AgentTarget::defaultTargets(homes), enableWatcher, platformServices, nullptr, scope);
}

// The store goes first: it borrows the settings and the registry client.
AppEnvironment::~AppEnvironment() {
    m_store.reset();
}
