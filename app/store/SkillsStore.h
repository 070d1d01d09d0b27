#pragma once

#include "AgentTarget.h"
#include "AppSettingsStore.h"
#include "EffectiveLoads.h"
#include "GitRepositoryManager.h"
#include "PluginConfigManager.h"
#include "ProjectStore.h"
#include "SidebarSelection.h"
#include "SkillRegistryService.h"
#include "SkillScanner.h"
#include "StatusRow.h"
#include "SymlinkManager.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class DirectoryWatcher;
class PlatformServices;

// The one observable state object of the application. The window, the tray menu and the command line read its
// fields and call its actions; none of them talks to a service except through the store (the link switches call
// `symlinkManager()` directly and then ask for a refresh).
//
// Every field has a getter, a setter that stores silently when the value is unchanged, and a `<field>Changed`
// signal without arguments: a view re-reads what it shows. Derived values (`filteredSkills()`, the counts, the
// lookups) are computed on each call from the fields and never touch the file system.
//
// Thread rules: the store lives on the main thread and everything in it runs there, including the scan and every
// link-status check. Git, clone and install run on copies in background thread pools; HTTP requests are the
// registry service's futures. Their results come back to the main thread through watchers owned by the store, so
// a result that arrives after the store is gone is dropped. The directory watcher only posts `reload()`.
//
// Ownership: `settingsStore` and `registryService` (both required) and `platformServices` (optional) are borrowed
// and must outlive the store.
// The value services (`SymlinkManager`, `ProjectStore`, `PluginConfigManager`) are copied in. The store owns its
// scanner, git manager and directory watcher, which follow the repository root.
class SkillsStore final : public QObject {
    Q_OBJECT

public:
    using StatusMap = QHash<QString, StatusRow>;                            // skill id -> its row
    using ProjectStatusMap = QHash<QString, QHash<QString, SymlinkStatus>>; // project id -> skill id -> status

    // Runs the first reload before returning, so every list and status map is filled. With `enableWatcher` false
    // nothing is watched (the command line and most tests). Without `platformServices` no chooser can be shown
    // (every pick… action reads as cancelled) and reveal / open-terminal do nothing.
    SkillsStore(AppSettingsStore* settingsStore, SymlinkManager symlinkManager, ProjectStore projectStore,
                PluginConfigManager pluginManager, SkillRegistryService* registryService,
                QList<AgentTarget> agentTargets, bool enableWatcher, PlatformServices* platformServices = nullptr,
                QObject* parent = nullptr);
    ~SkillsStore() override;

    // Fields.
    const QList<SkillItem>& skills() const { return m_skills; }
    const QStringList& groups() const { return m_groups; }
    const QList<ProjectItem>& projects() const { return m_projects; }
    // Set while the saved project list cannot be read or parsed: `projects` is then empty, and every change to
    // the list is refused with this message until the file is fixed or moved away.
    const std::optional<QString>& projectListError() const { return m_projectListError; }
    const QList<PluginItem>& plugins() const { return m_plugins; }
    // Why a provider's plugins are missing from `plugins`: its file could not be read or parsed. Re-read with
    // the plugins, so it always describes the files as they are now.
    const QList<PluginLoadProblem>& pluginLoadProblems() const { return m_pluginLoadProblems; }
    const GitStatusSnapshot& gitStatus() const { return m_gitStatus; }
    bool skillsRootExists() const { return m_skillsRootExists; }
    // skill id -> agent target id -> status, for the enabled agents.
    const StatusMap& statuses() const { return m_statuses; }
    // project id -> skill id -> mount status.
    const ProjectStatusMap& projectStatuses() const { return m_projectStatuses; }
    const std::optional<SidebarSelection>& selectedSidebarItem() const { return m_selectedSidebarItem; }
    const std::optional<QString>& selectedSkillID() const { return m_selectedSkillID; }
    const std::optional<QString>& selectedPluginID() const { return m_selectedPluginID; }
    const QString& searchText() const { return m_searchText; }
    const QString& commitMessage() const { return m_commitMessage; }
    bool isGitBusy() const { return m_isGitBusy; }
    // What kind of failure the last git action ended with; absent after a success. The git screen offers the fix
    // for the kinds that have one (an identity to fill in, a first push with upstream).
    const std::optional<GitCommandError::Kind>& lastGitFailure() const { return m_lastGitFailure; }
    bool isShowingCloneSheet() const { return m_isShowingCloneSheet; }
    const std::optional<QString>& lastErrorMessage() const { return m_lastErrorMessage; }
    RegistryLeaderboard registryLeaderboard() const { return m_registryLeaderboard; }
    const QString& registrySearchText() const { return m_registrySearchText; }
    const QList<RegistrySkillItem>& registrySkills() const { return m_registrySkills; }
    const std::optional<QString>& selectedRegistrySkillID() const { return m_selectedRegistrySkillID; }
    bool isLoadingRegistry() const { return m_isLoadingRegistry; }
    const std::optional<QString>& registryErrorMessage() const { return m_registryErrorMessage; }
    const QSet<QString>& installingRegistrySkillIDs() const { return m_installingRegistrySkillIDs; }
    const QHash<QString, QString>& registryPreviewMarkdown() const { return m_registryPreviewMarkdown; }
    const QSet<QString>& loadingRegistryPreviewIDs() const { return m_loadingRegistryPreviewIDs; }
    const std::optional<RegistrySkillItem>& pendingInstallRegistrySkill() const {
        return m_pendingInstallRegistrySkill;
    }
    // Every agent target, built-in and custom, shown or hidden.
    const QList<AgentTarget>& allAgentTargets() const { return m_allAgentTargets; }
    // The shown agents: the only ones that get statuses, switches and watching.
    const QList<AgentTarget>& agentTargets() const { return m_agentTargets; }

    void setSkills(const QList<SkillItem>& value);
    void setGroups(const QStringList& value);
    void setProjects(const QList<ProjectItem>& value);
    void setPlugins(const QList<PluginItem>& value);
    void setPluginLoadProblems(const QList<PluginLoadProblem>& value);
    void setGitStatus(const GitStatusSnapshot& value);
    void setSkillsRootExists(bool value);
    void setStatuses(const StatusMap& value);
    void setProjectStatuses(const ProjectStatusMap& value);
    void setSelectedSidebarItem(const std::optional<SidebarSelection>& value);
    void setSelectedSkillID(const std::optional<QString>& value);
    void setSelectedPluginID(const std::optional<QString>& value);
    void setSearchText(const QString& value);
    void setCommitMessage(const QString& value);
    void setIsGitBusy(bool value);
    void setLastGitFailure(const std::optional<GitCommandError::Kind>& value);
    void setIsShowingCloneSheet(bool value);
    void setLastErrorMessage(const std::optional<QString>& value);
    void setRegistryLeaderboard(RegistryLeaderboard value);
    void setRegistrySearchText(const QString& value);
    void setRegistrySkills(const QList<RegistrySkillItem>& value);
    void setSelectedRegistrySkillID(const std::optional<QString>& value);
    void setIsLoadingRegistry(bool value);
    void setRegistryErrorMessage(const std::optional<QString>& value);
    void setInstallingRegistrySkillIDs(const QSet<QString>& value);
    void setRegistryPreviewMarkdown(const QHash<QString, QString>& value);
    void setLoadingRegistryPreviewIDs(const QSet<QString>& value);
    void setPendingInstallRegistrySkill(const std::optional<RegistrySkillItem>& value);
    void setAllAgentTargets(const QList<AgentTarget>& value);
    void setAgentTargets(const QList<AgentTarget>& value);

    // Services and constants.
    const QList<AgentTarget>& builtInAgentTargets() const { return m_builtInAgentTargets; }
    AppSettingsStore* settingsStore() const { return m_settingsStore; }
    // Stateless; the link switches of the views call it directly and then ask for a refresh.
    SymlinkManager& symlinkManager() { return m_symlinkManager; }
    const ProjectStore& projectStore() const { return m_projectStore; }
    const PluginConfigManager& pluginManager() const { return m_pluginManager; }
    SkillRegistryService* registryService() const { return m_registryService; }
    PlatformServices* platformServices() const { return m_platformServices; }
    const SkillScanner& scanner() const { return m_scanner; }
    const GitRepositoryManager& gitManager() const { return m_gitManager; }
    bool isWatching() const { return m_directoryWatcher != nullptr; }

    // Refresh cycle.
    // Rebuilds the agent lists, rescans, recomputes every status, repairs the selections, reloads the plugins,
    // starts a git inspection and re-registers the watched directories. A failed scan keeps the previous state.
    void reload();
    // Recomputes one skill's row of `statuses` for the shown agents.
    void refreshStatuses(const SkillItem& skill);
    // Inspects git in the background; `gitStatus` takes the answer that arrives last.
    void refreshGitStatus();
    // The directories a reload hands to the watcher, in order: the root, every group and skill folder the last
    // scan found (sorted), each shown agent's skills directory, then for each project its .agents/skills and the
    // project itself. The root is also watched from its parent, so a root deleted and created again is seen.
    QStringList watchedDirectories() const;

    // Derived values.
    // The search narrows by name, group and description; the word `errorsFilterWord` in it keeps only skills an
    // agent would reject, so that filter shows in the search field and is cleared with it.
    QList<SkillItem> filteredSkills() const;
    static const QString errorsFilterWord;
    qsizetype skillsWithErrorsCount() const;
    // Shows every skill with errors: the whole list, searched for `errorsFilterWord`.
    void showSkillsWithErrors();
    std::optional<SkillItem> selectedSkill() const;
    std::optional<ProjectItem> selectedProject() const;
    std::optional<PluginItem> selectedPlugin() const;
    std::optional<RegistrySkillItem> selectedRegistrySkill() const;
    QString navigationTitle() const;
    QString skillsRootURL() const;
    QString defaultSkillsRootURL() const;
    QString codexConfigURL() const;
    QString claudeSettingsURL() const;
    // Map lookups only: a missing entry reads as not linked.
    SymlinkStatus status(const SkillItem& skill, const AgentTarget& target) const;
    SymlinkStatus projectStatus(const SkillItem& skill, const ProjectItem& project) const;
    // Every folder `target` reads that holds the skill's name, from the last status pass; announced with the
    // statuses.
    AgentLoads effectiveLoads(const SkillItem& skill, const AgentTarget& target) const;
    const EffectiveMap& effectiveMap() const { return m_effective; }
    int skillCount(const QString& group) const;
    int linkedCount(const AgentTarget& target) const;
    int mountedCount(const ProjectItem& project) const;

    // Agent links.
    void toggle(const SkillItem& skill, const AgentTarget& target);
    void setEnabled(bool enabled, const SkillItem& skill, const AgentTarget& target);
    // Over `filteredSkills()`; disabling touches only skills linked to the repository. Failures are collected,
    // one line per skill. A link one skill of the batch made is never replaced by a later one of the same
    // directory name: that one fails as a conflict.
    void batchSetEnabled(bool enabled, const AgentTarget& target);
    // The same over the given skills, in their order.
    void batchSetEnabled(bool enabled, const QList<SkillItem>& skills, const AgentTarget& target);
    QString linkURL(const SkillItem& skill, const AgentTarget& target) const;
    void ensureAgentDirectoryExists(const AgentTarget& target);

    // Agent visibility.
    bool isAgentEnabled(const AgentTarget& target) const;
    void setAgentEnabled(bool enabled, const AgentTarget& target);

    // Projects.
    void pickAndAddProject();
    void addProject(const QString& url);
    void removeProject(const ProjectItem& project);
    void pickProjectAndMount(const SkillItem& skill);
    void setProjectEnabled(bool enabled, const SkillItem& skill, const ProjectItem& project);
    void toggleProject(const SkillItem& skill, const ProjectItem& project);
    void batchSetProjectEnabled(bool enabled, const QList<SkillItem>& skills, const ProjectItem& project);
    void refreshProjectStatus(const SkillItem& skill, const ProjectItem& project);
    QString projectLinkURL(const SkillItem& skill, const ProjectItem& project) const;
    bool isClaudeCompatibilityLinked(const ProjectItem& project) const;
    bool isGitExcludeConfigured(const ProjectItem& project) const;
    void configureGitExclude(const ProjectItem& project);

    // File checks for the screens (links followed).
    bool directoryExists(const QString& url) const;
    bool fileExists(const QString& url) const;

    // Repository and environment.
    void pickSkillsRootDirectory();
    void updateSkillsRoot(const QString& url);
    void resetSkillsRootToDefault();
    void bootstrapDefaultRepository();
    // Clones in the background; on success closes the clone sheet and switches the root to `destination`.
    void cloneSkillsRepository(const QString& remote, const QString& destination);
    void enableAllAgents();
    void enableOnlyDetectedAgents();
    void addCustomAgent(const QString& displayName, const QString& shortLabel, const QString& skillsDirectoryURL,
                        const QSet<QString>& ignoredEntryNames, const QStringList& extraReadDirectoryURLs = {});
    void removeCustomAgent(const AgentTarget& target);
    std::optional<QString> pickCustomAgentDirectory();
    void revealInFinder(const QString& url);
    void openInTerminal(const QString& url);

    // Git.
    void initializeGitRepository();
    void commitAllChanges();
    void pushRepository();
    // The first push of the current branch: `push -u origin <branch>`.
    void pushRepositorySettingUpstream();
    // user.name and user.email for this repository, so commits can be made.
    void setGitIdentity(const QString& name, const QString& email);

    // Plugins.
    void setPluginEnabled(bool enabled, const PluginItem& plugin);
    void togglePlugin(const PluginItem& plugin);

    // Registry.
    void loadRegistrySkills(bool force);
    void loadRegistryPreview(const RegistrySkillItem& item);
    void installRegistrySkill(const RegistrySkillItem& item, const QString& group,
                              const QList<AgentTarget>& enableForTargets);
    // The skill this run installed for the item when its folder is still listed, else the first skill whose
    // directory name or name matches the item's.
    std::optional<SkillItem> localSkill(const RegistrySkillItem& item) const;
    // Only the skill this run installed for the item (by the folder the installer returned), if still listed.
    std::optional<SkillItem> installedRegistrySkill(const RegistrySkillItem& item) const;
    void jumpToLocalSkill(const SkillItem& skill);

    // Blocks until the git, clone and install work started by any store has ended (its results still arrive
    // through the event loop). For an orderly exit of the command line, and for tests.
    static void waitForBackgroundWork();

signals:
    void skillsChanged();
    void groupsChanged();
    void projectsChanged();
    void pluginsChanged();
    void pluginLoadProblemsChanged();
    void gitStatusChanged();
    void skillsRootExistsChanged();
    void statusesChanged();
    void projectStatusesChanged();
    void selectedSidebarItemChanged();
    void selectedSkillIDChanged();
    void selectedPluginIDChanged();
    void searchTextChanged();
    void commitMessageChanged();
    void isGitBusyChanged();
    void lastGitFailureChanged();
    void isShowingCloneSheetChanged();
    void lastErrorMessageChanged();
    void registryLeaderboardChanged();
    void registrySearchTextChanged();
    void registrySkillsChanged();
    void selectedRegistrySkillIDChanged();
    void isLoadingRegistryChanged();
    void registryErrorMessageChanged();
    void installingRegistrySkillIDsChanged();
    void registryPreviewMarkdownChanged();
    void loadingRegistryPreviewIDsChanged();
    void pendingInstallRegistrySkillChanged();
    void allAgentTargetsChanged();
    void agentTargetsChanged();
    // The repository root was switched (the scanner and git manager were replaced).
    void skillsRootURLChanged();
    // After every reload whose scan succeeded, once all fields hold their new values. Lets a view that shows
    // something read straight from disk (a project's compatibility link, an agent directory) look again.
    void reloaded();

private:
    using GitOperation = std::function<void(const GitRepositoryManager&)>;
    using GitSuccess = std::function<void(SkillsStore&)>;

    void refreshWatchedDirectories();
    void runGitTask(GitSuccess onSuccess, GitOperation operation);
    void replaceRootServices(const QString& root);
    std::optional<QString> chooseDirectory(const QString& title, const QString& confirmButtonText,
                                           const QString& message, bool canCreateDirectories);
    QList<SkillItem>::const_iterator findSkill(const QString& id) const;
    void insertProjectSorted(const ProjectItem& project);
    // Loads the saved project list into `m_projects` and `m_projectListError`.
    void loadProjects();
    // False, with the message reported, while the saved list is broken; it is read again first, so a file the
    // user has just fixed is taken.
    bool projectListIsWritable();
    // Runs a preference change and reports its failure; true when it was saved.
    bool changeSettings(const std::function<void()>& change);
    // Runs `change` on every skill, reloads once, and reports all failures together.
    void changeEach(const QList<SkillItem>& skills, const std::function<void(const SkillItem&)>& change);
    // Enables with replacement, except over a link place `claimed` (place -> skill id) gave to another skill;
    // claims the place once the skill holds it.
    void enableUnclaimed(const SkillItem& skill, const AgentTarget& target, QHash<QString, QString>& claimed);
    // Links a freshly installed skill for the chosen agents, replacing nothing; reports every refusal together.
    void enableInstalledSkill(const SkillItem& skill, const QList<AgentTarget>& targets);

    template <typename T> void assign(T& field, const T& value, void (SkillsStore::*changed)());

    QList<SkillItem> m_skills;
    QStringList m_groups;
    QStringList m_scannedDirectories; // below the root, from the last scan that succeeded
    QList<ProjectItem> m_projects;
    std::optional<QString> m_projectListError;
    QList<PluginItem> m_plugins;
    QList<PluginLoadProblem> m_pluginLoadProblems;
    GitStatusSnapshot m_gitStatus = GitStatusSnapshot::notARepository();
    bool m_skillsRootExists = false;
    StatusMap m_statuses;
    ProjectStatusMap m_projectStatuses;
    EffectiveMap m_effective;
    std::optional<SidebarSelection> m_selectedSidebarItem = SidebarSelection::all();
    std::optional<QString> m_selectedSkillID;
    std::optional<QString> m_selectedPluginID;
    QString m_searchText;
    QString m_commitMessage;
    bool m_isGitBusy = false;
    std::optional<GitCommandError::Kind> m_lastGitFailure;
    bool m_isShowingCloneSheet = false;
    std::optional<QString> m_lastErrorMessage;
    RegistryLeaderboard m_registryLeaderboard = RegistryLeaderboard::allTime;
    QString m_registrySearchText;
    QList<RegistrySkillItem> m_registrySkills;
    std::optional<QString> m_selectedRegistrySkillID;
    bool m_isLoadingRegistry = false;
    std::optional<QString> m_registryErrorMessage;
    QSet<QString> m_installingRegistrySkillIDs;
    QHash<QString, QString> m_registryPreviewMarkdown;
    QSet<QString> m_loadingRegistryPreviewIDs;
    std::optional<RegistrySkillItem> m_pendingInstallRegistrySkill;
    QHash<QString, QString> m_installedRegistrySkillPaths; // registry item id -> folder installed this run
    QList<AgentTarget> m_allAgentTargets;
    QList<AgentTarget> m_agentTargets;

    QList<AgentTarget> m_builtInAgentTargets;
    AppSettingsStore* m_settingsStore;
    SymlinkManager m_symlinkManager;
    ProjectStore m_projectStore;
    PluginConfigManager m_pluginManager;
    SkillRegistryService* m_registryService;
    PlatformServices* m_platformServices;
    std::unique_ptr<PlatformServices> m_ownPlatformServices;

    SkillScanner m_scanner;
    GitRepositoryManager m_gitManager;
    std::unique_ptr<DirectoryWatcher> m_directoryWatcher;
};
