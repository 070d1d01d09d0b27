#pragma once

#include "core/agents/AgentTarget.h"
#include "core/agents/EffectiveLoads.h"
#include "core/config/AppSettingsStore.h"
#include "core/config/PluginConfigManager.h"
#include "core/config/ProjectStore.h"
#include "core/links/SymlinkManager.h"
#include "core/registry/RegistryClient.h"
#include "core/registry/SkillSourceService.h"
#include "core/skills/SkillScanner.h"
#include "store/EnvironmentActions.h"
#include "store/LinkActions.h"
#include "store/ProjectActions.h"
#include "store/RegistryActions.h"
#include "store/StatusRow.h"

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
class ReviewActions;
class SourceActions;

// What a reload reads beyond the skills, their findings and their links. The window wants everything; a command
// asks for what it shows.
struct ReloadScope {
    bool gitState = true;    // a reload inspects the repository (`GitModel`; its actions and refresh always do)
    bool skillBodies = true; // every skill keeps its SKILL.md body (`SkillItem::markdownContent`)
};

// The observable state of the repository and what links to it. The window, the tray menu and the command line read
// its fields and change the disk only through its actions, one class per family (`linkActions()`, `projectActions()`,
// `environmentActions()`, `registryActions()`), which take explicit inputs and write the fields back. None of them
// talks to a service that changes the disk. Git and the plugin switches are models of their own, children of the
// store (`GitModel::of`, `PluginModel::of`), which follow its reloads through its signals.
//
// Every field has a getter, a setter that stores silently when the value is unchanged, and a `<field>Changed`
// signal without arguments: a view re-reads what it shows. Setters of what the disk says (skills, statuses,
// projects, registry answers, agents) are private to the store and its actions; a change that
// concerns a few skills' links says which through `skillStatusesChanged`. Derived values (`skillsMatching`, the
// counts, the lookups) are computed on each call from the fields and never touch the file system. What a window
// shows or is in the middle of (selections, search, open dialogs) is the window's own state, not the store's.
//
// Thread rules: the store lives on the main thread and everything in it runs there, including the scan and every
// link-status check. Git, clone and install run on copies in background thread pools; HTTP requests are the
// registry service's futures. Their results come back to the main thread through watchers owned by the store or
// its models (children), so a result that arrives after the store is gone is dropped. Watching only posts reload().
//
// Ownership: `settingsStore` and `registryService` (both required) and `platformServices` (optional) are borrowed
// and must outlive the store.
// The value services (`SymlinkManager`, `ProjectStore`, `PluginConfigManager`) are copied in. The store owns its
// scanner and directory watcher, which follow the repository root.
class SkillsStore final : public QObject {
    Q_OBJECT

public:
    using StatusMap = QHash<QString, StatusRow>;                            // skill id -> its row
    using ProjectStatusMap = QHash<QString, QHash<QString, SymlinkStatus>>; // project id -> skill id -> status

    // Runs the first reload before returning, so every list and status map is filled. With `enableWatcher` false
    // nothing is watched (the command line and most tests). Without `platformServices` no chooser can be shown
    // (every pick… action reads as cancelled) and reveal / open-terminal do nothing. `scope` says what else a
    // reload reads.
    SkillsStore(AppSettingsStore* settingsStore, SymlinkManager symlinkManager, ProjectStore projectStore,
                PluginConfigManager pluginManager, RegistryClient* registryService, QList<AgentTarget> agentTargets,
                bool enableWatcher, PlatformServices* platformServices = nullptr, QObject* parent = nullptr,
                ReloadScope scope = {});
    ~SkillsStore() override;

    // Fields.
    const QList<SkillItem>& skills() const { return m_skills; }
    const QStringList& groups() const { return m_groups; }
    const QList<ProjectItem>& projects() const { return m_projects; }
    // Set while the saved project list cannot be read or parsed: `projects` is then empty, and every change to
    // the list is refused with this message until the file is fixed or moved away.
    const std::optional<QString>& projectListError() const { return m_projectListError; }
    bool skillsRootExists() const { return m_skillsRootExists; }
    // skill id -> agent target id -> status, for the enabled agents.
    const StatusMap& statuses() const { return m_statuses; }
    // project id -> skill id -> mount status.
    const ProjectStatusMap& projectStatuses() const { return m_projectStatuses; }
    const std::optional<QString>& lastErrorMessage() const { return m_lastErrorMessage; }
    RegistryLeaderboard registryLeaderboard() const { return m_registryLeaderboard; }
    const QString& registrySearchText() const { return m_registrySearchText; }
    const QList<RegistrySkillItem>& registrySkills() const { return m_registrySkills; }
    bool isLoadingRegistry() const { return m_isLoadingRegistry; }
    const std::optional<QString>& registryErrorMessage() const { return m_registryErrorMessage; }
    const QSet<QString>& installingRegistrySkillIDs() const { return m_installingRegistrySkillIDs; }
    const QHash<QString, QString>& registryPreviewMarkdown() const { return m_registryPreviewMarkdown; }
    const QSet<QString>& loadingRegistryPreviewIDs() const { return m_loadingRegistryPreviewIDs; }
    // skill id -> what the last check found for it; recorded skills only.
    const QHash<QString, SkillUpdateCheck>& skillUpdateChecks() const { return m_skillUpdateChecks; }
    // Every agent target, built-in and custom, shown or hidden.
    const QList<AgentTarget>& allAgentTargets() const { return m_allAgentTargets; }
    // The shown agents: the only ones that get statuses, switches and watching.
    const QList<AgentTarget>& agentTargets() const { return m_agentTargets; }

    void setLastErrorMessage(const std::optional<QString>& value);
    void setRegistryLeaderboard(RegistryLeaderboard value);
    void setRegistrySearchText(const QString& value);

    // Actions, by family.
    LinkActions& linkActions() { return m_linkActions; }
    ProjectActions& projectActions() { return m_projectActions; }
    EnvironmentActions& environmentActions() { return m_environmentActions; }
    RegistryActions& registryActions() { return m_registryActions; }
    const RegistryActions& registryActions() const { return m_registryActions; }

    // Services and constants.
    const QList<AgentTarget>& builtInAgentTargets() const { return m_builtInAgentTargets; }
    AppSettingsStore* settingsStore() const { return m_settingsStore; }
    const SymlinkManager& symlinkManager() const { return m_symlinkManager; }
    const ProjectStore& projectStore() const { return m_projectStore; }
    const PluginConfigManager& pluginManager() const { return m_pluginManager; }
    RegistryClient* registryService() const { return m_registryService; }
    // Checks, updates and adoptions of installed skills' sources.
    SourceActions* sourceActions() const { return m_sourceActions; }
    // Security reviews of the skill folders.
    ReviewActions* reviewActions() const { return m_reviewActions; }
    PlatformServices* platformServices() const { return m_platformServices; }
    const SkillScanner& scanner() const { return m_scanner; }
    bool isWatching() const { return m_directoryWatcher != nullptr; }
    // What each reload reads besides the skills and their links.
    const ReloadScope& reloadScope() const { return m_scope; }

    // Refresh cycle.
    // Rebuilds the agent lists, rescans, recomputes every status and re-registers the watched directories, then
    // announces `reloaded` (the git and plugin models read again on it). A failed scan keeps the previous state.
    void reload();
    // Recomputes one skill's row of `statuses` for the shown agents; `skillStatusesChanged` names it when it
    // changed.
    void refreshStatuses(const SkillItem& skill);
    // The directories a reload hands to the watcher, in order: the root, every group and skill folder the last
    // scan found (sorted), each shown agent's skills directory, then for each project its .agents/skills and the
    // project itself. The root is also watched from its parent, so a root deleted and created again is seen.
    QStringList watchedDirectories() const;

    // Derived values.
    // One group's skills (all without one) that match `search`: by name, group and description; the word
    // `errorsFilterWord` in it keeps only skills an agent would reject, so that filter shows in a search field and
    // is cleared with it.
    QList<SkillItem> skillsMatching(const std::optional<QString>& group, const QString& search) const;
    static const QString errorsFilterWord;
    // The word that keeps only skills whose last review found something high or medium.
    static const QString riskyFilterWord;
    qsizetype skillsWithErrorsCount() const;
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

    QString linkURL(const SkillItem& skill, const AgentTarget& target) const;
    bool isAgentEnabled(const AgentTarget& target) const;
    QString projectLinkURL(const SkillItem& skill, const ProjectItem& project) const;
    bool isClaudeCompatibilityLinked(const ProjectItem& project) const;
    bool isGitExcludeConfigured(const ProjectItem& project) const;

    // File checks for the screens (links followed).
    bool directoryExists(const QString& url) const;
    bool fileExists(const QString& url) const;

    // Blocks until the git, clone and install work started by any store has ended (its results still arrive
    // through the event loop). For an orderly exit of the command line, and for tests.
    static void waitForBackgroundWork();

signals:
    void skillsChanged();
    void groupsChanged();
    void projectsChanged();
    void skillsRootExistsChanged();
    // The whole status maps were replaced (a reload).
    void statusesChanged();
    void projectStatusesChanged();
    // Only these skills' agent or project statuses changed (a switch, a batch): their rows repaint.
    void skillStatusesChanged(const QStringList& skillIDs);
    void lastErrorMessageChanged();
    void registryLeaderboardChanged();
    void registrySearchTextChanged();
    void registrySkillsChanged();
    // After every market answer that arrived, also one equal to the list shown.
    void registrySkillsLoaded();
    // An install of this market entry put its skill into the repository.
    void registrySkillInstalled(const QString& itemID);
    void isLoadingRegistryChanged();
    void registryErrorMessageChanged();
    void installingRegistrySkillIDsChanged();
    void registryPreviewMarkdownChanged();
    void loadingRegistryPreviewIDsChanged();
    void skillUpdateChecksChanged();
    void allAgentTargetsChanged();
    void agentTargetsChanged();
    // A context window set for an agent's skill-list budget changed (read through settingsStore()).
    void contextWindowsChanged();
    // The repository root was switched (the scanner was replaced; a reload follows).
    void skillsRootURLChanged();
    // After every reload whose scan succeeded, once all fields hold their new values. Lets a view that shows
    // something read straight from disk (a project's compatibility link, an agent directory) look again.
    void reloaded();

private:
    friend class LinkActions;
    friend class ProjectActions;
    friend class EnvironmentActions;
    friend class RegistryActions;
    friend class SourceActions;
    // The screenshot tool and the window tests stage the market's answers and update states without a network.
    friend struct RegistryStaging;

    void setSkills(const QList<SkillItem>& value);
    void setGroups(const QStringList& value);
    void setProjects(const QList<ProjectItem>& value);
    void setSkillsRootExists(bool value);
    void setStatuses(const StatusMap& value);
    void setProjectStatuses(const ProjectStatusMap& value);
    void setRegistrySkills(const QList<RegistrySkillItem>& value);
    void setIsLoadingRegistry(bool value);
    void setRegistryErrorMessage(const std::optional<QString>& value);
    void setInstallingRegistrySkillIDs(const QSet<QString>& value);
    void setRegistryPreviewMarkdown(const QHash<QString, QString>& value);
    void setLoadingRegistryPreviewIDs(const QSet<QString>& value);
    void setSkillUpdateChecks(const QHash<QString, SkillUpdateCheck>& value);
    void setAllAgentTargets(const QList<AgentTarget>& value);
    void setAgentTargets(const QList<AgentTarget>& value);

    void refreshWatchedDirectories();
    void replaceRootServices(const QString& root);
    std::optional<QString> chooseDirectory(const QString& title, const QString& confirmButtonText,
                                           const QString& message, bool canCreateDirectories);
    // After a change of these skills' link places (for the agents, or in `project`): recomputes their statuses
    // and those of every skill sharing a place with them (same directory name), and names the changed ones.
    void refreshLinkPlaces(const QList<SkillItem>& skills, const std::optional<ProjectItem>& project);
    // Recomputes one skill's agent statuses and effective loads; true when either changed.
    bool recomputeAgentRow(const SkillItem& skill);

    template <typename T> void assign(T& field, const T& value, void (SkillsStore::*changed)());

    QList<SkillItem> m_skills;
    QStringList m_groups;
    QStringList m_scannedDirectories; // below the root, from the last scan that succeeded
    QList<ProjectItem> m_projects;
    std::optional<QString> m_projectListError;
    bool m_skillsRootExists = false;
    StatusMap m_statuses;
    ProjectStatusMap m_projectStatuses;
    EffectiveMap m_effective;
    std::optional<QString> m_lastErrorMessage;
    RegistryLeaderboard m_registryLeaderboard = RegistryLeaderboard::allTime;
    QString m_registrySearchText;
    QList<RegistrySkillItem> m_registrySkills;
    bool m_isLoadingRegistry = false;
    std::optional<QString> m_registryErrorMessage;
    QSet<QString> m_installingRegistrySkillIDs;
    QHash<QString, QString> m_registryPreviewMarkdown;
    QSet<QString> m_loadingRegistryPreviewIDs;
    QHash<QString, SkillUpdateCheck> m_skillUpdateChecks;
    QList<AgentTarget> m_allAgentTargets;
    QList<AgentTarget> m_agentTargets;

    QList<AgentTarget> m_builtInAgentTargets;
    AppSettingsStore* m_settingsStore;
    SymlinkManager m_symlinkManager;
    ProjectStore m_projectStore;
    PluginConfigManager m_pluginManager;
    RegistryClient* m_registryService;
    PlatformServices* m_platformServices;
    std::unique_ptr<PlatformServices> m_ownPlatformServices;

    SkillScanner m_scanner;
    ReloadScope m_scope;
    std::unique_ptr<DirectoryWatcher> m_directoryWatcher;

    LinkActions m_linkActions{*this};
    ProjectActions m_projectActions{*this};
    EnvironmentActions m_environmentActions{*this};
    RegistryActions m_registryActions{*this};
    SourceActions* m_sourceActions = nullptr; // a child, made after the first reload
    ReviewActions* m_reviewActions = nullptr; // a child, made after the first reload
};
