#include "SkillsStore.h"

#include "Collation.h"
#include "CorvalaError.h"
#include "DirectoryWatcher.h"
#include "FileSystem.h"
#include "PlatformServices.h"
#include "SymlinkStatusContext.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <variant>

namespace {

bool hasErrors(const SkillItem& skill) {
    return SkillChecks::worstSeverity(skill.findings) == FindingSeverity::error;
}

} // namespace

namespace {

// The element of `items` whose `id` is `id`: a linear search, since these lists are short and read on demand.
template <typename Item> std::optional<Item> itemWithID(const QList<Item>& items, const std::optional<QString>& id) {
    if (!id)
        return std::nullopt;
    for (const Item& item : items) {
        if (item.id == *id)
            return item;
    }
    return std::nullopt;
}

// Seconds of quiet after the last file-system event before the store reloads.
constexpr double watcherDebounce = 0.3;

// Status inspection is housekeeping the user did not ask for: it gets its own pool at low priority so that it
// never delays the actions the user is waiting on. The pools are deliberately never destroyed: a destructor
// would wait for a running push or clone and hold up quitting.
QThreadPool* utilityPool() {
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setThreadPriority(QThread::LowPriority);
        created->setMaxThreadCount(2);
        return created;
    }();
    return pool;
}

QThreadPool* userInitiatedPool() {
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setThreadPriority(QThread::NormalPriority);
        created->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        return created;
    }();
    return pool;
}

// What background work hands back: a value, or the user-facing text of the error it caught. Errors are caught
// inside the worker so that nothing but plain values crosses threads.
template <typename T> using Outcome = std::variant<T, QString>;

struct Done {};

// The folder an install created.
struct Installed {
    QString path;
};

QString describe(const std::exception& error) {
    if (const auto* corvala = dynamic_cast<const CorvalaError*>(&error))
        return corvala->description();
    return QString::fromLocal8Bit(error.what());
}

template <typename Function> auto capturing(Function function) -> Outcome<decltype(function())> {
    try {
        return function();
    } catch (const std::exception& error) {
        return describe(error);
    }
}

// A finished registry future: its value, the text of its error, or nothing at all when it was cancelled because
// the service went away.
template <typename T> std::optional<Outcome<T>> settled(QFuture<T> future) {
    try {
        future.waitForFinished();
    } catch (const std::exception& error) {
        return Outcome<T>(std::in_place_index<1>, describe(error));
    }
    if (future.resultCount() == 0)
        return std::nullopt;
    return Outcome<T>(std::in_place_index<0>, future.result());
}

QString joinedLines(const QStringList& lines) {
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// Delivers a future's result to `handler` on the store's thread. The watcher is a child of the store: when the
// store is destroyed first, the watcher goes with it and the handler never runs.
template <typename T, typename Handler>
static void whenFinished(SkillsStore* store, const QFuture<T>& future, Handler handler) {
    auto* watcher = new QFutureWatcher<T>(store);
    QObject::connect(watcher, &QFutureWatcherBase::finished, store, [watcher, handler = std::move(handler)]() mutable {
        watcher->deleteLater();
        handler(watcher->future());
    });
    watcher->setFuture(future);
}

SkillsStore::SkillsStore(AppSettingsStore* settingsStore, SymlinkManager symlinkManager, ProjectStore projectStore,
                         PluginConfigManager pluginManager, SkillRegistryService* registryService,
                         QList<AgentTarget> agentTargets, bool enableWatcher, PlatformServices* platformServices,
                         QObject* parent)
    : QObject(parent)
    , m_builtInAgentTargets(std::move(agentTargets))
    , m_settingsStore(settingsStore)
    , m_symlinkManager(std::move(symlinkManager))
    , m_projectStore(std::move(projectStore))
    , m_pluginManager(std::move(pluginManager))
    , m_registryService(registryService)
    , m_platformServices(platformServices)
    , m_scanner(settingsStore->skillsRootURL())
    , m_gitManager(m_scanner.rootURL()) {
    if (!m_platformServices) {
        m_ownPlatformServices = std::make_unique<UnavailablePlatformServices>();
        m_platformServices = m_ownPlatformServices.get();
    }
    loadProjects();
    // Shown by the window when it appears; the command line reports it in the commands that use projects.
    m_lastErrorMessage = m_projectListError;
    if (enableWatcher) {
        // The watcher calls back on its own thread. The guard is only read on the main thread, inside the posted
        // call, so a store destroyed in between is seen as gone rather than raced with.
        QPointer<SkillsStore> guard(this);
        m_directoryWatcher = std::make_unique<DirectoryWatcher>(watcherDebounce, [guard] {
            if (auto* application = QCoreApplication::instance()) {
                QMetaObject::invokeMethod(
                    application,
                    [guard] {
                        if (guard)
                            guard->reload();
                    },
                    Qt::QueuedConnection);
            }
        });
    }
    reload();
}

SkillsStore::~SkillsStore() = default;

template <typename T> void SkillsStore::assign(T& field, const T& value, void (SkillsStore::*changed)()) {
    if (field == value)
        return;
    field = value;
    emit(this->*changed)();
}

void SkillsStore::setSkills(const QList<SkillItem>& value) {
    assign(m_skills, value, &SkillsStore::skillsChanged);
}
void SkillsStore::setGroups(const QStringList& value) {
    assign(m_groups, value, &SkillsStore::groupsChanged);
}
void SkillsStore::setProjects(const QList<ProjectItem>& value) {
    assign(m_projects, value, &SkillsStore::projectsChanged);
}
void SkillsStore::setPlugins(const QList<PluginItem>& value) {
    assign(m_plugins, value, &SkillsStore::pluginsChanged);
}

void SkillsStore::setPluginLoadProblems(const QList<PluginLoadProblem>& value) {
    assign(m_pluginLoadProblems, value, &SkillsStore::pluginLoadProblemsChanged);
}
void SkillsStore::setGitStatus(const GitStatusSnapshot& value) {
    assign(m_gitStatus, value, &SkillsStore::gitStatusChanged);
}
void SkillsStore::setSkillsRootExists(bool value) {
    assign(m_skillsRootExists, value, &SkillsStore::skillsRootExistsChanged);
}
void SkillsStore::setStatuses(const StatusMap& value) {
    assign(m_statuses, value, &SkillsStore::statusesChanged);
}
void SkillsStore::setProjectStatuses(const ProjectStatusMap& value) {
    assign(m_projectStatuses, value, &SkillsStore::projectStatusesChanged);
}
void SkillsStore::setSelectedSidebarItem(const std::optional<SidebarSelection>& value) {
    assign(m_selectedSidebarItem, value, &SkillsStore::selectedSidebarItemChanged);
}
void SkillsStore::setSelectedSkillID(const std::optional<QString>& value) {
    assign(m_selectedSkillID, value, &SkillsStore::selectedSkillIDChanged);
}
void SkillsStore::setSelectedPluginID(const std::optional<QString>& value) {
    assign(m_selectedPluginID, value, &SkillsStore::selectedPluginIDChanged);
}
void SkillsStore::setSearchText(const QString& value) {
    assign(m_searchText, value, &SkillsStore::searchTextChanged);
}
void SkillsStore::setCommitMessage(const QString& value) {
    assign(m_commitMessage, value, &SkillsStore::commitMessageChanged);
}
void SkillsStore::setIsGitBusy(bool value) {
    assign(m_isGitBusy, value, &SkillsStore::isGitBusyChanged);
}

void SkillsStore::setLastGitFailure(const std::optional<GitCommandError::Kind>& value) {
    assign(m_lastGitFailure, value, &SkillsStore::lastGitFailureChanged);
}
void SkillsStore::setIsShowingCloneSheet(bool value) {
    assign(m_isShowingCloneSheet, value, &SkillsStore::isShowingCloneSheetChanged);
}
void SkillsStore::setLastErrorMessage(const std::optional<QString>& value) {
    assign(m_lastErrorMessage, value, &SkillsStore::lastErrorMessageChanged);
}
void SkillsStore::setRegistryLeaderboard(RegistryLeaderboard value) {
    assign(m_registryLeaderboard, value, &SkillsStore::registryLeaderboardChanged);
}
void SkillsStore::setRegistrySearchText(const QString& value) {
    assign(m_registrySearchText, value, &SkillsStore::registrySearchTextChanged);
}
void SkillsStore::setRegistrySkills(const QList<RegistrySkillItem>& value) {
    assign(m_registrySkills, value, &SkillsStore::registrySkillsChanged);
}
void SkillsStore::setSelectedRegistrySkillID(const std::optional<QString>& value) {
    assign(m_selectedRegistrySkillID, value, &SkillsStore::selectedRegistrySkillIDChanged);
}
void SkillsStore::setIsLoadingRegistry(bool value) {
    assign(m_isLoadingRegistry, value, &SkillsStore::isLoadingRegistryChanged);
}
void SkillsStore::setRegistryErrorMessage(const std::optional<QString>& value) {
    assign(m_registryErrorMessage, value, &SkillsStore::registryErrorMessageChanged);
}
void SkillsStore::setInstallingRegistrySkillIDs(const QSet<QString>& value) {
    assign(m_installingRegistrySkillIDs, value, &SkillsStore::installingRegistrySkillIDsChanged);
}
void SkillsStore::setRegistryPreviewMarkdown(const QHash<QString, QString>& value) {
    assign(m_registryPreviewMarkdown, value, &SkillsStore::registryPreviewMarkdownChanged);
}
void SkillsStore::setLoadingRegistryPreviewIDs(const QSet<QString>& value) {
    assign(m_loadingRegistryPreviewIDs, value, &SkillsStore::loadingRegistryPreviewIDsChanged);
}
void SkillsStore::setPendingInstallRegistrySkill(const std::optional<RegistrySkillItem>& value) {
    assign(m_pendingInstallRegistrySkill, value, &SkillsStore::pendingInstallRegistrySkillChanged);
}
void SkillsStore::setAllAgentTargets(const QList<AgentTarget>& value) {
    assign(m_allAgentTargets, value, &SkillsStore::allAgentTargetsChanged);
}
void SkillsStore::setAgentTargets(const QList<AgentTarget>& value) {
    assign(m_agentTargets, value, &SkillsStore::agentTargetsChanged);
}

// Refresh cycle

void SkillsStore::reload() {
    // Every field is replaced first and the change signals go out together at the end, so that no view woken in
    // between sees new skills with old statuses or a selection that is about to be repaired.
    QList<void (SkillsStore::*)()> changed;
    const auto put = [&changed](auto& field, const auto& value, void (SkillsStore::*signal)()) {
        if (field == value)
            return;
        field = value;
        changed.append(signal);
    };
    const auto announce = [this, &changed] {
        for (const auto signal : std::as_const(changed))
            emit(this->*signal)();
    };

    put(m_allAgentTargets, m_settingsStore->allAgentTargets(m_builtInAgentTargets),
        &SkillsStore::allAgentTargetsChanged);
    put(m_agentTargets, m_settingsStore->enabledAgentTargets(m_builtInAgentTargets), &SkillsStore::agentTargetsChanged);
    put(m_skillsRootExists, m_scanner.rootExists(), &SkillsStore::skillsRootExistsChanged);

    SkillScanner::ScanResult result;
    try {
        result = m_scanner.scan();
    } catch (const CorvalaError& error) {
        put(m_lastErrorMessage, std::optional<QString>(QStringLiteral("扫描 Skill 仓库失败：") + error.description()),
            &SkillsStore::lastErrorMessageChanged);
        announce();
        return;
    }

    // One context for the whole pass: each agent and project directory is listed once, so a name it does not
    // hold costs no system call, and each directory on the way to a link's target is resolved once.
    SymlinkStatusContext context;
    // Where each agent finds each skill, from the statuses and listings of this same pass.
    EffectiveLoadPass effectivePass(m_agentTargets);
    // Skills with the same statuses share one row: most skills are linked to the same few agents, so a reload
    // keeps a few hundred small maps instead of one per skill, and a row equal to the previous reload's is that
    // very row. When every row and every skill came out as before, the previous map itself is kept, so an
    // unchanged reload builds no map and the change checks below are pointer comparisons.
    QList<StatusRow> rows;
    rows.reserve(result.skills.size());
    bool statusesAsBefore = m_statuses.size() == result.skills.size();
    QHash<QString, StatusRow> sharedRows;
    QList<SymlinkStatus> row;
    QString key;
    for (const SkillItem& skill : std::as_const(result.skills)) {
        row.clear();
        key.truncate(0);
        for (const AgentTarget& target : std::as_const(m_agentTargets)) {
            row.append(m_symlinkManager.status(skill, target, context));
            // Kind, payload, terminator: no path holds a NUL, so equal keys mean equal rows.
            key += QChar(u'0' + char16_t(row.last().kind));
            key += row.last().path;
            key += QChar(0);
        }
        effectivePass.add(skill, row, context);
        auto shared = sharedRows.constFind(key);
        // The previous row is only needed for a row not seen yet in this pass, or while all are as before.
        const bool needsPrevious = statusesAsBefore || shared == sharedRows.cend();
        const auto previous = needsPrevious ? m_statuses.constFind(skill.id) : m_statuses.cend();
        if (shared == sharedRows.cend()) {
            StatusRow built;
            built.reserve(m_agentTargets.size());
            for (qsizetype index = 0; index < m_agentTargets.size(); ++index)
                built.insert(m_agentTargets.at(index).id, row.at(index));
            if (previous != m_statuses.cend() && *previous == built)
                built = *previous;
            shared = sharedRows.insert(key, built);
        }
        // Rows equal to the previous reload's are that very row, so this is a pointer comparison.
        statusesAsBefore = statusesAsBefore && previous != m_statuses.cend() && *previous == *shared;
        rows.append(*shared);
    }
    StatusMap statuses;
    if (statusesAsBefore) {
        statuses = m_statuses;
    } else {
        statuses.reserve(result.skills.size());
        for (qsizetype index = 0; index < result.skills.size(); ++index)
            statuses.insert(result.skills.at(index).id, rows.at(index));
    }

    ProjectStatusMap projectStatuses;
    projectStatuses.reserve(m_projects.size());
    QList<SymlinkStatus> column;
    for (const ProjectItem& project : std::as_const(m_projects)) {
        const AgentTarget target = m_symlinkManager.projectAgentTarget(project);
        // The previous row is kept when nothing in it changed: one lookup per skill instead of building a new
        // map and comparing it with the old one entry by entry.
        const auto previous = m_projectStatuses.constFind(project.id);
        bool asBefore = previous != m_projectStatuses.cend() && previous->size() == result.skills.size();
        column.clear();
        for (const SkillItem& skill : std::as_const(result.skills)) {
            column.append(m_symlinkManager.status(skill, target, context));
            if (asBefore) {
                const auto entry = previous->constFind(skill.id);
                asBefore = entry != previous->cend() && *entry == column.last();
            }
        }
        if (asBefore) {
            projectStatuses.insert(project.id, *previous);
            continue;
        }
        QHash<QString, SymlinkStatus> projectRow;
        projectRow.reserve(result.skills.size());
        for (qsizetype index = 0; index < result.skills.size(); ++index)
            projectRow.insert(result.skills.at(index).id, column.at(index));
        projectStatuses.insert(project.id, projectRow);
    }

    put(m_skills, result.skills, &SkillsStore::skillsChanged);
    put(m_groups, QStringList(result.groups), &SkillsStore::groupsChanged);
    // A group without skills yet and a skill folder whose SKILL.md has not arrived are watched too: what appears
    // in them later is what makes them show up.
    m_scannedDirectories = result.directories.mid(1);
    m_scannedDirectories.sort();
    put(m_statuses, statuses, &SkillsStore::statusesChanged);
    put(m_projectStatuses, projectStatuses, &SkillsStore::projectStatusesChanged);
    if (m_effective != effectivePass.result()) {
        m_effective = effectivePass.takeResult();
        if (!changed.contains(&SkillsStore::statusesChanged))
            changed.append(&SkillsStore::statusesChanged);
    }

    if (!m_selectedSkillID || findSkill(*m_selectedSkillID) == m_skills.cend()) {
        put(m_selectedSkillID, m_skills.isEmpty() ? std::nullopt : std::optional<QString>(m_skills.first().id),
            &SkillsStore::selectedSkillIDChanged);
    }

    QList<PluginLoadProblem> pluginProblems;
    put(m_plugins, m_pluginManager.loadAllPlugins(&pluginProblems), &SkillsStore::pluginsChanged);
    put(m_pluginLoadProblems, pluginProblems, &SkillsStore::pluginLoadProblemsChanged);
    const bool pluginStillListed =
        m_selectedPluginID && std::any_of(m_plugins.cbegin(), m_plugins.cend(),
                                          [&](const PluginItem& plugin) { return plugin.id == *m_selectedPluginID; });
    if (!pluginStillListed) {
        put(m_selectedPluginID, m_plugins.isEmpty() ? std::nullopt : std::optional<QString>(m_plugins.first().id),
            &SkillsStore::selectedPluginIDChanged);
    }

    announce();
    refreshGitStatus();
    refreshWatchedDirectories();
    emit reloaded();
}

void SkillsStore::refreshStatuses(const SkillItem& skill) {
    StatusRow row;
    row.reserve(m_agentTargets.size());
    QList<SymlinkStatus> statuses;
    statuses.reserve(m_agentTargets.size());
    for (const AgentTarget& target : std::as_const(m_agentTargets)) {
        statuses.append(m_symlinkManager.status(skill, target));
        row.insert(target.id, statuses.last());
    }
    EffectiveRow effective = EffectiveLoadPass::row(skill, m_agentTargets, statuses);
    const bool effectiveAsBefore = m_effective.value(skill.id) == effective;
    if (m_statuses.value(skill.id) == row && m_statuses.contains(skill.id) && effectiveAsBefore)
        return;
    m_statuses.insert(skill.id, row);
    if (effective.isEmpty())
        m_effective.remove(skill.id);
    else
        m_effective.insert(skill.id, std::move(effective));
    emit statusesChanged();
}

void SkillsStore::refreshGitStatus() {
    const GitRepositoryManager manager = m_gitManager;
    whenFinished(this, QtConcurrent::run(utilityPool(), [manager] { return manager.inspectStatus(); }),
                 [this](const QFuture<GitStatusSnapshot>& future) { setGitStatus(future.result()); });
}

QStringList SkillsStore::watchedDirectories() const {
    QStringList directories;
    directories.reserve(1 + m_scannedDirectories.size() + m_agentTargets.size() + 2 * m_projects.size());
    directories.append(m_scanner.rootURL());
    directories.append(m_scannedDirectories);
    QSet<QString> agentDirectories;
    for (const AgentTarget& target : m_agentTargets) {
        // The other folders an agent reads too: a link appearing there changes where it finds a skill.
        for (const QString& directory : target.readDirectoryURLs()) {
            if (!agentDirectories.contains(directory)) {
                agentDirectories.insert(directory);
                directories.append(directory);
            }
        }
    }
    for (const ProjectItem& project : m_projects) {
        directories.append(project.agentsSkillsURL());
        directories.append(project.path);
    }
    return directories;
}

void SkillsStore::refreshWatchedDirectories() {
    if (m_directoryWatcher)
        m_directoryWatcher->watch(watchedDirectories(), {m_scanner.rootURL()});
}

// Derived values

QList<SkillItem>::const_iterator SkillsStore::findSkill(const QString& id) const {
    return std::find_if(m_skills.cbegin(), m_skills.cend(), [&](const SkillItem& skill) { return skill.id == id; });
}

QList<SkillItem> SkillsStore::filteredSkills() const {
    QList<SkillItem> base;
    if (m_selectedSidebarItem && m_selectedSidebarItem->isGroup()) {
        const QString& group = m_selectedSidebarItem->groupName();
        for (const SkillItem& skill : m_skills) {
            if (skill.group == group)
                base.append(skill);
        }
    } else {
        base = m_skills;
    }
    QString query = m_searchText.trimmed();
    bool onlyErrors = false;
    if (query.contains(errorsFilterWord)) {
        onlyErrors = true;
        query = QString(query).remove(errorsFilterWord).trimmed();
    }
    if (query.isEmpty() && !onlyErrors)
        return base;
    QList<SkillItem> matching;
    for (const SkillItem& skill : std::as_const(base)) {
        if (onlyErrors && !hasErrors(skill))
            continue;
        if (query.isEmpty() || skill.name.contains(query, Qt::CaseInsensitive) ||
            skill.group.contains(query, Qt::CaseInsensitive) || skill.description.contains(query, Qt::CaseInsensitive))
            matching.append(skill);
    }
    return matching;
}

const QString SkillsStore::errorsFilterWord = QStringLiteral("is:error");

qsizetype SkillsStore::skillsWithErrorsCount() const {
    return std::count_if(m_skills.cbegin(), m_skills.cend(), hasErrors);
}

void SkillsStore::showSkillsWithErrors() {
    setSelectedSidebarItem(SidebarSelection::all());
    setSearchText(errorsFilterWord);
}

std::optional<SkillItem> SkillsStore::selectedSkill() const {
    if (!m_selectedSkillID)
        return std::nullopt;
    const auto found = findSkill(*m_selectedSkillID);
    return found == m_skills.cend() ? std::nullopt : std::optional<SkillItem>(*found);
}

std::optional<ProjectItem> SkillsStore::selectedProject() const {
    if (!m_selectedSidebarItem || !m_selectedSidebarItem->isProject())
        return std::nullopt;
    return itemWithID(m_projects, std::optional<QString>(m_selectedSidebarItem->projectID()));
}

std::optional<PluginItem> SkillsStore::selectedPlugin() const {
    return itemWithID(m_plugins, m_selectedPluginID);
}

std::optional<RegistrySkillItem> SkillsStore::selectedRegistrySkill() const {
    return itemWithID(m_registrySkills, m_selectedRegistrySkillID);
}

QString SkillsStore::navigationTitle() const {
    if (!m_selectedSidebarItem)
        return QStringLiteral("全部 Skills");
    switch (m_selectedSidebarItem->kind) {
    case SidebarSelection::Kind::all:
        return QStringLiteral("全部 Skills");
    case SidebarSelection::Kind::registry:
        return QStringLiteral("技能市场");
    case SidebarSelection::Kind::group:
        return m_selectedSidebarItem->groupName();
    case SidebarSelection::Kind::project:
        for (const ProjectItem& project : m_projects) {
            if (project.id == m_selectedSidebarItem->projectID())
                return project.name;
        }
        return QStringLiteral("项目");
    case SidebarSelection::Kind::plugins:
        return QStringLiteral("插件开关");
    case SidebarSelection::Kind::gitStatus:
        return QStringLiteral("仓库 Git");
    case SidebarSelection::Kind::environment:
        return QStringLiteral("环境与设置");
    }
    return QStringLiteral("全部 Skills");
}

QString SkillsStore::skillsRootURL() const {
    return m_settingsStore->skillsRootURL();
}
QString SkillsStore::defaultSkillsRootURL() const {
    return m_settingsStore->defaultSkillsRootURL();
}
QString SkillsStore::codexConfigURL() const {
    return m_pluginManager.codexConfigURL();
}
QString SkillsStore::claudeSettingsURL() const {
    return m_pluginManager.claudeSettingsURL();
}

SymlinkStatus SkillsStore::status(const SkillItem& skill, const AgentTarget& target) const {
    const auto row = m_statuses.constFind(skill.id);
    return row == m_statuses.cend() ? SymlinkStatus::notLinked() : row->value(target.id);
}

AgentLoads SkillsStore::effectiveLoads(const SkillItem& skill, const AgentTarget& target) const {
    const auto row = m_effective.constFind(skill.id);
    return ::effectiveLoads(row == m_effective.cend() ? nullptr : &*row, target, status(skill, target));
}

SymlinkStatus SkillsStore::projectStatus(const SkillItem& skill, const ProjectItem& project) const {
    const auto row = m_projectStatuses.constFind(project.id);
    return row == m_projectStatuses.cend() ? SymlinkStatus::notLinked()
                                           : row->value(skill.id, SymlinkStatus::notLinked());
}

int SkillsStore::skillCount(const QString& group) const {
    return static_cast<int>(std::count_if(m_skills.cbegin(), m_skills.cend(),
                                          [&](const SkillItem& skill) { return skill.group == group; }));
}

int SkillsStore::linkedCount(const AgentTarget& target) const {
    return static_cast<int>(std::count_if(m_skills.cbegin(), m_skills.cend(), [&](const SkillItem& skill) {
        return status(skill, target).isLinkedToSource();
    }));
}

int SkillsStore::mountedCount(const ProjectItem& project) const {
    return static_cast<int>(std::count_if(m_skills.cbegin(), m_skills.cend(), [&](const SkillItem& skill) {
        return projectStatus(skill, project).isLinkedToSource();
    }));
}

// Agent links

void SkillsStore::toggle(const SkillItem& skill, const AgentTarget& target) {
    setEnabled(!status(skill, target).isLinkedToSource(), skill, target);
}

void SkillsStore::setEnabled(bool enabled, const SkillItem& skill, const AgentTarget& target) {
    try {
        if (enabled)
            m_symlinkManager.enable(skill, target, true);
        else
            m_symlinkManager.disable(skill, target);
    } catch (const CorvalaError& error) {
        setLastErrorMessage(error.description());
    }
    // Also after a failure: a half-done change must show as what is really on disk.
    refreshStatuses(skill);
}

void SkillsStore::batchSetEnabled(bool enabled, const AgentTarget& target) {
    batchSetEnabled(enabled, filteredSkills(), target);
}

void SkillsStore::batchSetEnabled(bool enabled, const QList<SkillItem>& skills, const AgentTarget& target) {
    QHash<QString, QString> claimed;
    changeEach(skills, [&](const SkillItem& skill) {
        if (enabled)
            enableUnclaimed(skill, target, claimed);
        // Only links to the repository are removed: a foreign link or a real directory of the same name is
        // somebody else's and stays.
        else if (status(skill, target).isLinkedToSource())
            m_symlinkManager.disable(skill, target);
    });
}

void SkillsStore::changeEach(const QList<SkillItem>& skills, const std::function<void(const SkillItem&)>& change) {
    QStringList failures;
    for (const SkillItem& skill : skills) {
        try {
            change(skill);
        } catch (const CorvalaError& error) {
            failures.append(skill.name + QStringLiteral(": ") + error.description());
        }
    }
    reload();
    if (!failures.isEmpty())
        setLastErrorMessage(joinedLines(failures));
}

void SkillsStore::enableUnclaimed(const SkillItem& skill, const AgentTarget& target, QHash<QString, QString>& claimed) {
    // Two skills of different groups may share a directory name, and so a link place. A single switch may take
    // a place over from another skill, but within one batch that would undo what the batch itself just did and
    // still report both as enabled: the first skill keeps the place, the later one is refused as a conflict.
    const QString place = m_symlinkManager.linkURL(skill, target);
    const auto holder = claimed.constFind(place);
    if (holder != claimed.cend() && *holder != skill.id)
        throw SymlinkError::conflictEntityExists(place);
    m_symlinkManager.enable(skill, target, true);
    claimed.insert(place, skill.id);
}

QString SkillsStore::linkURL(const SkillItem& skill, const AgentTarget& target) const {
    return FileSystem::appendingPath(target.skillsDirectoryURL, skill.directoryName);
}

void SkillsStore::ensureAgentDirectoryExists(const AgentTarget& target) {
    try {
        FileSystem::createDirectories(target.skillsDirectoryURL);
    } catch (const CorvalaError& error) {
        setLastErrorMessage(QStringLiteral("创建目录失败：") + error.description());
        return;
    }
    reload();
}

bool SkillsStore::isAgentEnabled(const AgentTarget& target) const {
    return m_settingsStore->isAgentEnabled(target.id);
}

void SkillsStore::setAgentEnabled(bool enabled, const AgentTarget& target) {
    if (changeSettings([&] { m_settingsStore->setAgentEnabled(enabled, target.id); }))
        reload();
}

bool SkillsStore::changeSettings(const std::function<void()>& change) {
    try {
        change();
    } catch (const CorvalaError& error) {
        setLastErrorMessage(error.description());
        return false;
    }
    return true;
}

// Projects

std::optional<QString> SkillsStore::chooseDirectory(const QString& title, const QString& confirmButtonText,
                                                    const QString& message, bool canCreateDirectories) {
    FolderChooserRequest request;
    request.title = title;
    request.confirmButtonText = confirmButtonText;
    request.message = message;
    request.canCreateDirectories = canCreateDirectories;
    return m_platformServices->chooseDirectory(request);
}

void SkillsStore::loadProjects() {
    try {
        setProjects(m_projectStore.load());
        m_projectListError.reset();
    } catch (const CorvalaError& error) {
        setProjects({});
        m_projectListError = error.description();
    }
}

bool SkillsStore::projectListIsWritable() {
    if (!m_projectListError)
        return true;
    loadProjects();
    if (!m_projectListError)
        return true;
    setLastErrorMessage(*m_projectListError);
    return false;
}

void SkillsStore::insertProjectSorted(const ProjectItem& project) {
    QList<ProjectItem> projects = m_projects;
    projects.append(project);
    Collation::stableSortBy(projects, [](const ProjectItem& item) { return item.name; });
    setProjects(projects);
}

void SkillsStore::pickAndAddProject() {
    if (const auto chosen = chooseDirectory(QStringLiteral("选择项目根目录"), QStringLiteral("添加项目"), {}, false))
        addProject(*chosen);
}

void SkillsStore::addProject(const QString& url) {
    if (!FileSystem::isDirectory(url)) {
        setLastErrorMessage(QStringLiteral("所选路径不是有效目录：") + url);
        return;
    }
    if (!projectListIsWritable())
        return;
    const ProjectItem project(url);
    const bool known = std::any_of(m_projects.cbegin(), m_projects.cend(),
                                   [&](const ProjectItem& existing) { return existing.id == project.id; });
    if (!known) {
        insertProjectSorted(project);
        try {
            m_projectStore.save(m_projects);
        } catch (const CorvalaError& error) {
            setLastErrorMessage(QStringLiteral("保存项目列表失败：") + error.description());
        }
    }
    setSelectedSidebarItem(SidebarSelection::project(project.id));
    reload();
}

void SkillsStore::removeProject(const ProjectItem& project) {
    if (!projectListIsWritable())
        return;
    QList<ProjectItem> projects = m_projects;
    projects.removeIf([&](const ProjectItem& existing) { return existing.id == project.id; });
    setProjects(projects);
    if (m_projectStatuses.contains(project.id)) {
        m_projectStatuses.remove(project.id);
        emit projectStatusesChanged();
    }
    if (m_selectedSidebarItem == SidebarSelection::project(project.id))
        setSelectedSidebarItem(SidebarSelection::all());
    try {
        m_projectStore.save(m_projects);
    } catch (const CorvalaError& error) {
        setLastErrorMessage(QStringLiteral("保存项目列表失败：") + error.description());
    }
    refreshWatchedDirectories();
}

void SkillsStore::pickProjectAndMount(const SkillItem& skill) {
    const auto chosen = chooseDirectory(QStringLiteral("选择要挂载「") + skill.name + QStringLiteral("」的项目目录"),
                                        QStringLiteral("挂载到此项目"), {}, false);
    if (!chosen || !projectListIsWritable())
        return;
    const ProjectItem project(*chosen);
    const bool known = std::any_of(m_projects.cbegin(), m_projects.cend(),
                                   [&](const ProjectItem& existing) { return existing.id == project.id; });
    if (!known) {
        insertProjectSorted(project);
        try {
            m_projectStore.save(m_projects);
        } catch (const CorvalaError&) {
            // The mount is what the user asked for; the list is saved again with the next project change.
        }
    }
    try {
        m_symlinkManager.enable(skill, m_symlinkManager.projectAgentTarget(project), true);
        m_symlinkManager.ensureClaudeCompatibilitySymlink(project);
    } catch (const CorvalaError& error) {
        setLastErrorMessage(error.description());
        refreshProjectStatus(skill, project);
        reload();
        return;
    }
    refreshProjectStatus(skill, project);
    refreshWatchedDirectories();
    reload();
}

void SkillsStore::setProjectEnabled(bool enabled, const SkillItem& skill, const ProjectItem& project) {
    const AgentTarget target = m_symlinkManager.projectAgentTarget(project);
    try {
        if (enabled) {
            m_symlinkManager.enable(skill, target, true);
            m_symlinkManager.ensureClaudeCompatibilitySymlink(project);
        } else {
            m_symlinkManager.disable(skill, target);
        }
    } catch (const CorvalaError& error) {
        setLastErrorMessage(error.description());
        refreshProjectStatus(skill, project);
        return;
    }
    refreshProjectStatus(skill, project);
    // The first mount creates .agents/skills, which only now can be watched.
    refreshWatchedDirectories();
}

void SkillsStore::toggleProject(const SkillItem& skill, const ProjectItem& project) {
    setProjectEnabled(!projectStatus(skill, project).isLinkedToSource(), skill, project);
}

void SkillsStore::batchSetProjectEnabled(bool enabled, const QList<SkillItem>& skills, const ProjectItem& project) {
    const AgentTarget target = m_symlinkManager.projectAgentTarget(project);
    QHash<QString, QString> claimed;
    changeEach(skills, [&](const SkillItem& skill) {
        if (enabled) {
            enableUnclaimed(skill, target, claimed);
            m_symlinkManager.ensureClaudeCompatibilitySymlink(project);
        } else if (projectStatus(skill, project).isLinkedToSource()) {
            m_symlinkManager.disable(skill, target);
        }
    });
}

void SkillsStore::refreshProjectStatus(const SkillItem& skill, const ProjectItem& project) {
    const SymlinkStatus fresh = m_symlinkManager.status(skill, m_symlinkManager.projectAgentTarget(project));
    auto row = m_projectStatuses.find(project.id);
    if (row != m_projectStatuses.end()) {
        const auto entry = row->constFind(skill.id);
        if (entry != row->cend() && *entry == fresh)
            return;
    }
    m_projectStatuses[project.id].insert(skill.id, fresh);
    emit projectStatusesChanged();
}

QString SkillsStore::projectLinkURL(const SkillItem& skill, const ProjectItem& project) const {
    return FileSystem::appendingPath(m_symlinkManager.projectAgentTarget(project).skillsDirectoryURL,
                                     skill.directoryName);
}

bool SkillsStore::isClaudeCompatibilityLinked(const ProjectItem& project) const {
    return m_symlinkManager.isClaudeCompatibilityLinked(project);
}

bool SkillsStore::isGitExcludeConfigured(const ProjectItem& project) const {
    return m_symlinkManager.isGitExcludeConfigured(project);
}

void SkillsStore::configureGitExclude(const ProjectItem& project) {
    try {
        m_symlinkManager.ensureGitExclude(project);
    } catch (const CorvalaError& error) {
        setLastErrorMessage(error.description());
        return;
    }
    reload();
}

bool SkillsStore::directoryExists(const QString& url) const {
    return FileSystem::isDirectory(url);
}
bool SkillsStore::fileExists(const QString& url) const {
    return FileSystem::exists(url);
}

// Repository and environment

void SkillsStore::replaceRootServices(const QString& root) {
    m_scanner = SkillScanner(root);
    m_gitManager = GitRepositoryManager(root);
    emit skillsRootURLChanged();
}

void SkillsStore::pickSkillsRootDirectory() {
    if (const auto chosen =
            chooseDirectory(QStringLiteral("选择统一 Skill 源目录"), QStringLiteral("设为源目录"), {}, false))
        updateSkillsRoot(*chosen);
}

void SkillsStore::updateSkillsRoot(const QString& url) {
    if (!FileSystem::isDirectory(url)) {
        setLastErrorMessage(QStringLiteral("所选路径不是有效目录：") + url);
        return;
    }
    if (!changeSettings([&] { m_settingsStore->setSkillsRootURL(url); }))
        return;
    replaceRootServices(FileSystem::standardizedPath(url));
    reload();
}

void SkillsStore::resetSkillsRootToDefault() {
    if (!changeSettings([&] { m_settingsStore->resetSkillsRootToDefault(); }))
        return;
    replaceRootServices(m_settingsStore->skillsRootURL());
    reload();
}

void SkillsStore::bootstrapDefaultRepository() {
    try {
        SkillScanner::bootstrapDefaultRepository(m_settingsStore->skillsRootURL());
    } catch (const CorvalaError& error) {
        setLastErrorMessage(QStringLiteral("创建默认仓库失败：") + error.description());
        return;
    }
    reload();
}

void SkillsStore::cloneSkillsRepository(const QString& remote, const QString& destination) {
    setIsGitBusy(true);
    auto work = [remote, destination] {
        return capturing([&] {
            GitRepositoryManager::cloneRepository(remote, destination);
            return Done{};
        });
    };
    whenFinished(this, QtConcurrent::run(userInitiatedPool(), work),
                 [this, destination](const QFuture<Outcome<Done>>& future) {
                     const Outcome<Done> outcome = future.result();
                     setIsGitBusy(false);
                     if (const auto* message = std::get_if<QString>(&outcome)) {
                         setLastErrorMessage(*message);
                         return;
                     }
                     setIsShowingCloneSheet(false);
                     updateSkillsRoot(destination);
                 });
}

void SkillsStore::enableAllAgents() {
    if (changeSettings([&] { m_settingsStore->setDisabledAgentIDs({}); }))
        reload();
}

void SkillsStore::enableOnlyDetectedAgents() {
    QSet<QString> hidden;
    for (const AgentTarget& target : std::as_const(m_allAgentTargets)) {
        const bool present = FileSystem::isDirectory(target.skillsDirectoryURL) ||
                             FileSystem::isDirectory(FileSystem::parentPath(target.skillsDirectoryURL));
        if (!present)
            hidden.insert(target.id);
    }
    if (changeSettings([&] { m_settingsStore->setDisabledAgentIDs(hidden); }))
        reload();
}

void SkillsStore::addCustomAgent(const QString& displayName, const QString& shortLabel,
                                 const QString& skillsDirectoryURL, const QSet<QString>& ignoredEntryNames,
                                 const QStringList& extraReadDirectoryURLs) {
    if (changeSettings([&] {
            m_settingsStore->addCustomAgent(displayName, shortLabel, skillsDirectoryURL, ignoredEntryNames,
                                            extraReadDirectoryURLs);
        }))
        reload();
}

void SkillsStore::removeCustomAgent(const AgentTarget& target) {
    if (!target.isCustom)
        return;
    if (changeSettings([&] { m_settingsStore->removeCustomAgent(target.id); }))
        reload();
}

std::optional<QString> SkillsStore::pickCustomAgentDirectory() {
    const auto chosen = chooseDirectory({}, {}, QStringLiteral("选择自定义 Agent 的全局 skills 目录"), true);
    if (!chosen)
        return std::nullopt;
    return FileSystem::standardizedPath(*chosen);
}

void SkillsStore::revealInFinder(const QString& url) {
    const auto failed = [store = QPointer<SkillsStore>(this), url] {
        if (store)
            store->setLastErrorMessage(QStringLiteral("没有找到可用的文件管理器，无法显示：") + url);
    };
    if (!m_platformServices->revealInFileManager({url}, failed))
        failed();
}

void SkillsStore::openInTerminal(const QString& url) {
    if (!m_platformServices->openTerminal(url))
        setLastErrorMessage(QStringLiteral("没有找到可用的终端程序，无法打开：") + url +
                            QStringLiteral("\n可以用环境变量 TERMINAL 指定终端程序。"));
}

// Git

void SkillsStore::runGitTask(GitSuccess onSuccess, GitOperation operation) {
    setIsGitBusy(true);
    // A copy: switching the root while the action runs must not redirect it.
    const GitRepositoryManager manager = m_gitManager;
    struct Result {
        std::optional<QString> error;
        std::optional<GitCommandError::Kind> failure;
        GitStatusSnapshot snapshot;
    };
    auto work = [manager, operation = std::move(operation)] {
        Result result;
        try {
            operation(manager);
        } catch (const GitCommandError& error) {
            result.error = error.description();
            result.failure = error.kind();
        } catch (const std::exception& error) {
            result.error = describe(error);
            result.failure = GitCommandError::Kind::commandFailed;
        }
        // Also after a failure: a commit that staged and then failed has changed what the list must show.
        result.snapshot = manager.inspectStatus();
        return result;
    };
    whenFinished(this, QtConcurrent::run(userInitiatedPool(), std::move(work)),
                 [this, onSuccess = std::move(onSuccess)](const QFuture<Result>& future) {
                     const Result result = future.result();
                     setGitStatus(result.snapshot);
                     setLastGitFailure(result.failure);
                     if (result.error)
                         setLastErrorMessage(*result.error);
                     else if (onSuccess)
                         onSuccess(*this);
                     setIsGitBusy(false);
                 });
}

void SkillsStore::initializeGitRepository() {
    runGitTask({}, [](const GitRepositoryManager& manager) { manager.initializeRepository(); });
}

void SkillsStore::commitAllChanges() {
    const QString message = m_commitMessage;
    runGitTask([](SkillsStore& store) { store.setCommitMessage(QString()); },
               [message](const GitRepositoryManager& manager) { manager.commitAll(message); });
}

void SkillsStore::pushRepository() {
    runGitTask({}, [](const GitRepositoryManager& manager) { manager.push(); });
}

void SkillsStore::pushRepositorySettingUpstream() {
    runGitTask({}, [](const GitRepositoryManager& manager) { manager.pushSettingUpstream(); });
}

void SkillsStore::setGitIdentity(const QString& name, const QString& email) {
    runGitTask({}, [name, email](const GitRepositoryManager& manager) { manager.setIdentity(name, email); });
}

// Plugins

void SkillsStore::setPluginEnabled(bool enabled, const PluginItem& plugin) {
    try {
        if (plugin.provider == PluginProvider::claude)
            m_pluginManager.setClaudePluginEnabled(plugin.pluginKey, enabled);
        else
            m_pluginManager.setCodexPluginEnabled(plugin.pluginKey, enabled);
    } catch (const CorvalaError& error) {
        setLastErrorMessage(error.description());
    }
    // Also after a failure, so the switch snaps back to what the file says.
    QList<PluginLoadProblem> problems;
    setPlugins(m_pluginManager.loadAllPlugins(&problems));
    setPluginLoadProblems(problems);
}

void SkillsStore::togglePlugin(const PluginItem& plugin) {
    setPluginEnabled(!plugin.isEnabled, plugin);
}

// Registry

void SkillsStore::loadRegistrySkills(bool force) {
    if (!force && m_isLoadingRegistry)
        return;
    const QString query = m_registrySearchText.trimmed();
    const RegistryLeaderboard leaderboard = m_registryLeaderboard;
    setIsLoadingRegistry(true);
    setRegistryErrorMessage(std::nullopt);
    const QFuture<QList<RegistrySkillItem>> request =
        query.isEmpty() ? m_registryService->fetchLeaderboard(leaderboard, 0) : m_registryService->search(query, 30);
    whenFinished(this, request, [this](const QFuture<QList<RegistrySkillItem>>& future) {
        const auto outcome = settled(future);
        if (!outcome) {
            setIsLoadingRegistry(false);
            return;
        }
        if (const auto* message = std::get_if<QString>(&*outcome)) {
            setIsLoadingRegistry(false);
            setRegistryErrorMessage(*message);
            return;
        }
        const QList<RegistrySkillItem>& items = std::get<QList<RegistrySkillItem>>(*outcome);
        setRegistrySkills(items);
        setIsLoadingRegistry(false);
        const bool stillListed =
            m_selectedRegistrySkillID && std::any_of(items.cbegin(), items.cend(), [&](const RegistrySkillItem& item) {
                return item.id == *m_selectedRegistrySkillID;
            });
        if (!stillListed)
            setSelectedRegistrySkillID(items.isEmpty() ? std::nullopt : std::optional<QString>(items.first().id));
        if (const auto selected = selectedRegistrySkill())
            loadRegistryPreview(*selected);
    });
}

void SkillsStore::loadRegistryPreview(const RegistrySkillItem& item) {
    if (m_registryPreviewMarkdown.contains(item.id) || m_loadingRegistryPreviewIDs.contains(item.id))
        return;
    m_loadingRegistryPreviewIDs.insert(item.id);
    emit loadingRegistryPreviewIDsChanged();
    const QString id = item.id;
    whenFinished(
        this, m_registryService->fetchPreviewMarkdown(item), [this, id](const QFuture<std::optional<QString>>& future) {
            // Every failure reads as "no preview", so the next selection of the item tries again.
            const auto outcome = settled(future);
            const std::optional<QString> markdown = outcome && std::holds_alternative<std::optional<QString>>(*outcome)
                                                        ? std::get<std::optional<QString>>(*outcome)
                                                        : std::nullopt;
            m_loadingRegistryPreviewIDs.remove(id);
            emit loadingRegistryPreviewIDsChanged();
            if (markdown && !m_registryPreviewMarkdown.contains(id)) {
                m_registryPreviewMarkdown.insert(id, *markdown);
                emit registryPreviewMarkdownChanged();
            }
        });
}

void SkillsStore::installRegistrySkill(const RegistrySkillItem& item, const QString& group,
                                       const QList<AgentTarget>& enableForTargets) {
    if (m_installingRegistrySkillIDs.contains(item.id))
        return;
    m_installingRegistrySkillIDs.insert(item.id);
    emit installingRegistrySkillIDsChanged();
    const QString root = m_settingsStore->skillsRootURL();
    // The endpoints are copied so that the background work never holds the service itself.
    const RegistryEndpoints endpoints = m_registryService->endpoints();
    auto work = [endpoints, item, root, group] {
        return capturing(
            [&] { return Installed{SkillRegistryService::install(endpoints, item, root, group, std::nullopt)}; });
    };
    whenFinished(this, QtConcurrent::run(userInitiatedPool(), std::move(work)),
                 [this, item, enableForTargets](const QFuture<Outcome<Installed>>& future) {
                     const Outcome<Installed> outcome = future.result();
                     m_installingRegistrySkillIDs.remove(item.id);
                     // Remembered before anyone hears of the end, so "已入库" already leads to this folder.
                     if (const auto* installed = std::get_if<Installed>(&outcome))
                         m_installedRegistrySkillPaths.insert(item.id, FileSystem::standardizedPath(installed->path));
                     emit installingRegistrySkillIDsChanged();
                     if (const auto* message = std::get_if<QString>(&outcome)) {
                         setLastErrorMessage(*message);
                         return;
                     }
                     setPendingInstallRegistrySkill(std::nullopt);
                     reload();
                     if (const auto installed = installedRegistrySkill(item))
                         enableInstalledSkill(*installed, enableForTargets);
                 });
}

void SkillsStore::enableInstalledSkill(const SkillItem& skill, const QList<AgentTarget>& targets) {
    if (targets.isEmpty())
        return;
    // Never with replacement: a link of that name in an agent's folder belongs to a skill the user already has
    // (another group's skill of the same directory name, say), and stays; that agent reports the conflict.
    QStringList failures;
    for (const AgentTarget& target : targets) {
        try {
            m_symlinkManager.enable(skill, target, false);
        } catch (const CorvalaError& error) {
            failures.append(error.description());
        }
    }
    refreshStatuses(skill);
    if (!failures.isEmpty())
        setLastErrorMessage(joinedLines(failures));
}

std::optional<SkillItem> SkillsStore::installedRegistrySkill(const RegistrySkillItem& item) const {
    const auto path = m_installedRegistrySkillPaths.constFind(item.id);
    if (path == m_installedRegistrySkillPaths.cend())
        return std::nullopt;
    for (const SkillItem& skill : m_skills) {
        if (FileSystem::standardizedPath(skill.sourceURL) == *path)
            return skill;
    }
    return std::nullopt;
}

std::optional<SkillItem> SkillsStore::localSkill(const RegistrySkillItem& item) const {
    if (auto installed = installedRegistrySkill(item))
        return installed;
    for (const SkillItem& skill : m_skills) {
        if (skill.directoryName == item.skillId || skill.name == item.name)
            return skill;
    }
    return std::nullopt;
}

void SkillsStore::jumpToLocalSkill(const SkillItem& skill) {
    setSelectedSidebarItem(SidebarSelection::all());
    setSelectedSkillID(skill.id);
}

void SkillsStore::waitForBackgroundWork() {
    userInitiatedPool()->waitForDone();
    utilityPool()->waitForDone();
}
