#pragma once

#include "core/agents/AgentTarget.h"
#include "core/agents/EffectiveLoads.h"
#include "core/config/AppSettingsStore.h"
#include "core/config/PluginConfigManager.h"
#include "core/config/ProjectStore.h"
#include "core/links/SymlinkManager.h"
#include "core/skills/SkillScanner.h"
#include "store/EnvironmentActions.h"
#include "store/LinkActions.h"
#include "store/ProjectActions.h"
#include "store/StatusRow.h"

#include <QByteArray>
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

// What a reload reads beyond the skills, their findings and their links. The window wants everything; a command
// asks for what it shows.
struct ReloadScope {
    bool gitState = true;    // a reload inspects the repository (`GitModel`; its actions and refresh always do)
    bool skillBodies = true; // every skill keeps its SKILL.md body (`SkillItem::markdownContent`)
};

// The observable state of the repository and what links to it. The window, the tray menu and the command line read
// its fields and change the disk only through its actions, one class per family (`linkActions()`, `projectActions()`,
// `environmentActions()`), which take explicit inputs and answer with an `ActionResult`: what they did, or why they
// failed. None of them talks to a service that changes the disk. The market, the sources, git and the plugin
// switches are models of their own, children of the store (`RegistryModel::of`, `SourceModel::of`, `GitModel::of`,
// `PluginModel::of`), which follow its reloads through its signals.
//
// Every field has a getter, a setter that stores silently when the value is unchanged, and a `<field>Changed`
// signal without arguments: a view re-reads what it shows. An action class never writes a field: after it changed
// the disk it tells the store what it touched through the few mutators below (`linkPlacesChanged`,
// `projectListChanged`, …), and the store reads the disk again for exactly that; a change that concerns a few
// skills' links says which through `skillStatusesChanged`. Derived values (`skillsMatching`, the counts, the
// lookups) are computed on each call from the fields and never touch the file system. What a window shows or is in
// the middle of (selections, search, open dialogs, an alert) is the window's own state, not the store's.
//
// Thread rules: the store lives on the main thread and everything in it runs there, including the scan and every
// link-status check. Git, clone and install run on copies in background thread pools; HTTP requests are the
// registry client's futures. Their results come back to the main thread through watchers owned by the store or
// its models (children), so a result that arrives after the store is gone is dropped. Watching only posts reload().
//
// Ownership: `settingsStore` (required) and `platformServices` (optional) are borrowed and must outlive the store.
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
                PluginConfigManager pluginManager, QList<AgentTarget> agentTargets, bool enableWatcher,
                PlatformServices* platformServices = nullptr, QObject* parent = nullptr, ReloadScope scope = {});
    ~SkillsStore() override;

    // Fields.
    const QList<SkillItem>& skills() const { return m_skills; }
    const QStringList& groups() const { return m_groups; }
    const QList<ProjectItem>& projects() const { return m_projects; }
    // Set while the saved project list cannot be read or parsed: `projects` is then empty, and every change to
    // the list is refused with this message until the file is fixed or moved away.
    const std::optional<QString>& projectListError() const { return m_projectListError; }
    // Set while the last reload could not scan the repository (its lists then keep the previous scan's answer, empty
    // at first); every such reload also says so through `scanFailed`.
    const std::optional<QString>& scanError() const { return m_scanError; }
    bool skillsRootExists() const { return m_skillsRootExists; }
    // skill id -> agent target id -> status, for the enabled agents.
    const StatusMap& statuses() const { return m_statuses; }
    // project id -> skill id -> mount status.
    const ProjectStatusMap& projectStatuses() const { return m_projectStatuses; }
    // Every agent target, built-in and custom, shown or hidden.
    const QList<AgentTarget>& allAgentTargets() const { return m_allAgentTargets; }
    // The shown agents: the only ones that get statuses, switches and watching.
    const QList<AgentTarget>& agentTargets() const { return m_agentTargets; }


    // Actions, by family.
    LinkActions& linkActions() { return m_linkActions; }
    ProjectActions& projectActions() { return m_projectActions; }
    EnvironmentActions& environmentActions() { return m_environmentActions; }

    // Services and constants.
    const QList<AgentTarget>& builtInAgentTargets() const { return m_builtInAgentTargets; }
    AppSettingsStore* settingsStore() const { return m_settingsStore; }
    const SymlinkManager& symlinkManager() const { return m_symlinkManager; }
    const ProjectStore& projectStore() const { return m_projectStore; }
    const PluginConfigManager& pluginManager() const { return m_pluginManager; }
    // Security reviews of the skill folders.
    ReviewActions* reviewActions() const { return m_reviewActions; }
    PlatformServices* platformServices() const { return m_platformServices; }
    const SkillScanner& scanner() const { return m_scanner; }
    bool isWatching() const { return m_directoryWatcher != nullptr; }
    // What each reload reads besides the skills and their links.
    const ReloadScope& reloadScope() const { return m_scope; }

    // What the action classes tell the store after they changed the disk. Each reads again only what it names and
    // announces what differs; none of them reports a failure (the action's own answer does).
    //
    // These skills' link places changed (for the shown agents, or in `project`): their statuses and those of every
    // skill sharing a place with them (same directory name) are read again; `skillStatusesChanged` names the
    // changed ones.
    void linkPlacesChanged(const QList<SkillItem>& skills, const std::optional<ProjectItem>& project);
    // Folders to watch may have appeared or gone (a project's first mount made its .agents/skills).
    void watchedFoldersChanged();
    // Reads the saved project list again into `projects` and `projectListError`.
    void loadProjects();
    // The project list is now `projects`. `saved`: the projects file holds it (read again at the next reload, since
    // another process may save right after); otherwise it is shown for this session only.
    void projectListChanged(const QList<ProjectItem>& projects, bool saved);
    // A project left the list: its mounts are no longer shown.
    void projectRemoved(const QString& projectID);
    // The settings name `root` as the repository now: the scanner and the git manager follow it (the caller
    // reloads).
    void repositoryRootChanged(const QString& root);
    // A context window in the settings changed: `contextWindowsChanged` tells the views.
    void contextWindowsSaved();
    // Asks the desktop for a folder; nothing when the user cancelled or there is no chooser.
    std::optional<QString> chooseDirectory(const QString& title, const QString& confirmButtonText,
                                           const QString& message, bool canCreateDirectories);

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
    void allAgentTargetsChanged();
    void agentTargetsChanged();
    // A context window set for an agent's skill-list budget changed (read through settingsStore()).
    void contextWindowsChanged();
    // The repository root was switched (the scanner was replaced; a reload follows).
    void skillsRootURLChanged();
    // A reload could not scan the repository (also when the last one failed the same way); `scanError` holds it.
    void scanFailed(const QString& message);
    // After every reload whose scan succeeded, once all fields hold their new values. Lets a view that shows
    // something read straight from disk (a project's compatibility link, an agent directory) look again.
    void reloaded();

private:

    void setSkills(const QList<SkillItem>& value);
    void setGroups(const QStringList& value);
    void setProjects(const QList<ProjectItem>& value);
    void setSkillsRootExists(bool value);
    void setStatuses(const StatusMap& value);
    void setProjectStatuses(const ProjectStatusMap& value);
    void setAllAgentTargets(const QList<AgentTarget>& value);
    void setAgentTargets(const QList<AgentTarget>& value);

    void refreshWatchedDirectories();
    // The saved list when the file changed since it was last read or written here; nothing when it did not, or
    // (with `projectListError` set) while it is broken.
    std::optional<QList<ProjectItem>> readSavedProjectsIfChanged();
    // Recomputes one skill's agent statuses and effective loads; true when either changed.
    bool recomputeAgentRow(const SkillItem& skill);

    template <typename T> void assign(T& field, const T& value, void (SkillsStore::*changed)());

    QList<SkillItem> m_skills;
    QStringList m_groups;
    QStringList m_scannedDirectories; // below the root, from the last scan that succeeded
    QList<ProjectItem> m_projects;
    std::optional<QString> m_projectListError;
    QByteArray m_projectsStamp; // the projects file as last read or written here
    std::optional<QString> m_scanError;
    bool m_skillsRootExists = false;
    StatusMap m_statuses;
    ProjectStatusMap m_projectStatuses;
    EffectiveMap m_effective;
    QList<AgentTarget> m_allAgentTargets;
    QList<AgentTarget> m_agentTargets;

    QList<AgentTarget> m_builtInAgentTargets;
    AppSettingsStore* m_settingsStore;
    SymlinkManager m_symlinkManager;
    ProjectStore m_projectStore;
    PluginConfigManager m_pluginManager;
    PlatformServices* m_platformServices;
    std::unique_ptr<PlatformServices> m_ownPlatformServices;

    SkillScanner m_scanner;
    ReloadScope m_scope;
    std::unique_ptr<DirectoryWatcher> m_directoryWatcher;

    LinkActions m_linkActions{*this};
    ProjectActions m_projectActions{*this};
    EnvironmentActions m_environmentActions{*this};
    ReviewActions* m_reviewActions = nullptr; // a child, made after the first reload
};
