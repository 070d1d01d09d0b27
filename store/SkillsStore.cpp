#include "store/SkillsStore.h"

#include "core/base/CorvalaError.h"
#include "core/fs/DirectoryWatcher.h"
#include "core/fs/FileSystem.h"
#include "core/links/SymlinkStatusContext.h"
#include "store/AgentBudgets.h"
#include "store/BackgroundWork.h"
#include "store/PlatformServices.h"
#include "store/ReviewActions.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSet>

#include <cerrno>
#include <sys/stat.h>

using namespace BackgroundWork;

namespace {

bool hasErrors(const SkillItem& skill) {
    return SkillChecks::worstSeverity(skill.findings) == FindingSeverity::error;
}

} // namespace

namespace {

// What tells one version of the projects file from another without reading it: a save renames a new file into
// place (a new inode), an edit in place changes the size or the times.
QByteArray fileStamp(const QString& path) {
    struct stat info;
    if (::stat(FileSystem::encodedPath(path).constData(), &info) != 0)
        return QByteArrayLiteral("none ") + QByteArray::number(errno);
    return QByteArray::number(quint64(info.st_dev)) + ' ' + QByteArray::number(quint64(info.st_ino)) + ' ' +
           QByteArray::number(qint64(info.st_size)) + ' ' + QByteArray::number(qint64(info.st_mtim.tv_sec)) + '.' +
           QByteArray::number(qint64(info.st_mtim.tv_nsec)) + ' ' + QByteArray::number(qint64(info.st_ctim.tv_sec)) +
           '.' + QByteArray::number(qint64(info.st_ctim.tv_nsec));
}

// Seconds of quiet after the last file-system event before the store reloads.
constexpr double watcherDebounce = 0.3;

SkillScanner::Bodies bodiesOf(const ReloadScope& scope) {
    return scope.skillBodies ? SkillScanner::Bodies::kept : SkillScanner::Bodies::dropped;
}

} // namespace

SkillsStore::SkillsStore(AppSettingsStore* settingsStore, SymlinkManager symlinkManager, ProjectStore projectStore,
                         PluginConfigManager pluginManager, QList<AgentTarget> agentTargets, bool enableWatcher,
                         PlatformServices* platformServices, QObject* parent, ReloadScope scope)
    : QObject(parent)
    , m_builtInAgentTargets(std::move(agentTargets))
    , m_settingsStore(settingsStore)
    , m_symlinkManager(std::move(symlinkManager))
    , m_projectStore(std::move(projectStore))
    , m_pluginManager(std::move(pluginManager))
    , m_platformServices(platformServices)
    , m_scanner(settingsStore->skillsRootURL(), bodiesOf(scope))
    , m_scope(scope) {
    if (!m_platformServices) {
        m_ownPlatformServices = std::make_unique<UnavailablePlatformServices>();
        m_platformServices = m_ownPlatformServices.get();
    }
    // A broken list is shown by the window when it appears; the command line reports it in the commands that use
    // projects.
    loadProjects();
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
    m_reviewActions = new ReviewActions(this);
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
void SkillsStore::setSkillsRootExists(bool value) {
    assign(m_skillsRootExists, value, &SkillsStore::skillsRootExistsChanged);
}
void SkillsStore::setStatuses(const StatusMap& value) {
    assign(m_statuses, value, &SkillsStore::statusesChanged);
}
void SkillsStore::setProjectStatuses(const ProjectStatusMap& value) {
    assign(m_projectStatuses, value, &SkillsStore::projectStatusesChanged);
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
    // The saved projects are read again too: another process (a command, a second window) may have changed them,
    // and the watcher wakes this reload when it does.
    if (const auto projects = readSavedProjectsIfChanged()) {
        put(m_projects, *projects, &SkillsStore::projectsChanged);
    }

    SkillScanner::ScanResult result;
    try {
        result = m_scanner.scan();
    } catch (const CorvalaError& error) {
        m_scanError = tr("扫描 Skill 仓库失败：") + error.description();
        announce();
        emit scanFailed(*m_scanError);
        return;
    }
    m_scanError.reset();
    // What is an error depends on which agents are shown.
    AgentBudgets::gradeFindings(result.skills, m_agentTargets);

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

    announce();
    refreshWatchedDirectories();
    emit reloaded();
}

void SkillsStore::refreshStatuses(const SkillItem& skill) {
    if (recomputeAgentRow(skill))
        emit skillStatusesChanged({skill.id});
}

bool SkillsStore::recomputeAgentRow(const SkillItem& skill) {
    StatusRow row;
    row.reserve(m_agentTargets.size());
    QList<SymlinkStatus> statuses;
    statuses.reserve(m_agentTargets.size());
    for (const AgentTarget& target : std::as_const(m_agentTargets)) {
        statuses.append(m_symlinkManager.status(skill, target));
        row.insert(target.id, statuses.last());
    }
    // What an agent loads through a shared folder changes with the links there, too.
    EffectiveRow effective = EffectiveLoadPass::row(skill, m_agentTargets, statuses);
    const bool effectiveAsBefore = m_effective.value(skill.id) == effective;
    const auto previous = m_statuses.constFind(skill.id);
    if (previous != m_statuses.cend() && *previous == row && effectiveAsBefore)
        return false;
    m_statuses.insert(skill.id, row);
    if (effective.isEmpty())
        m_effective.remove(skill.id);
    else
        m_effective.insert(skill.id, std::move(effective));
    return true;
}

void SkillsStore::linkPlacesChanged(const QList<SkillItem>& skills, const std::optional<ProjectItem>& project) {
    // Skills of two groups with one directory name share their link places: enabling one turns the other's
    // status to "linked elsewhere", so both are looked at again.
    QSet<QString> names;
    QSet<QString> given;
    for (const SkillItem& skill : skills) {
        names.insert(skill.directoryName);
        given.insert(skill.id);
    }
    QList<SkillItem> affected = skills;
    for (const SkillItem& skill : std::as_const(m_skills)) {
        if (names.contains(skill.directoryName) && !given.contains(skill.id))
            affected.append(skill);
    }
    QStringList changed;
    if (project) {
        const AgentTarget target = m_symlinkManager.projectAgentTarget(*project);
        QHash<QString, SymlinkStatus>& row = m_projectStatuses[project->id];
        for (const SkillItem& skill : std::as_const(affected)) {
            const SymlinkStatus fresh = m_symlinkManager.status(skill, target);
            const auto entry = row.constFind(skill.id);
            if (entry != row.cend() && *entry == fresh)
                continue;
            row.insert(skill.id, fresh);
            changed.append(skill.id);
        }
    } else {
        for (const SkillItem& skill : std::as_const(affected)) {
            if (recomputeAgentRow(skill))
                changed.append(skill.id);
        }
    }
    if (!changed.isEmpty())
        emit skillStatusesChanged(changed);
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
    if (!m_directoryWatcher)
        return;
    // The projects file is replaced by a rename whenever anyone saves it; its folder is watched for appearing, and
    // the folder the file really lives in when it is a link.
    const QString projectsFile = m_projectStore.storageURL();
    QStringList entries{m_scanner.rootURL(), projectsFile, FileSystem::parentPath(projectsFile)};
    try {
        const QString destination = FileSystem::writeDestination(projectsFile);
        if (destination != projectsFile)
            entries.append(destination);
    } catch (const CorvalaError&) {
        // A folder on the way is missing: the entries above see it appear.
    }
    m_directoryWatcher->watch(watchedDirectories(), entries);
}

// Derived values

QList<SkillItem> SkillsStore::skillsMatching(const std::optional<QString>& group, const QString& search) const {
    QList<SkillItem> base;
    if (group) {
        for (const SkillItem& skill : m_skills) {
            if (skill.group == *group)
                base.append(skill);
        }
    } else {
        base = m_skills;
    }
    QString query = search.trimmed();
    bool onlyErrors = false;
    if (query.contains(errorsFilterWord)) {
        onlyErrors = true;
        query = QString(query).remove(errorsFilterWord).trimmed();
    }
    bool onlyRisky = false;
    if (query.contains(riskyFilterWord)) {
        onlyRisky = true;
        query = QString(query).remove(riskyFilterWord).trimmed();
    }
    if (query.isEmpty() && !onlyErrors && !onlyRisky)
        return base;
    QList<SkillItem> matching;
    for (const SkillItem& skill : std::as_const(base)) {
        if (onlyErrors && !hasErrors(skill))
            continue;
        if (onlyRisky && !(m_reviewActions && m_reviewActions->isRisky(skill.sourceURL)))
            continue;
        if (query.isEmpty() || skill.name.contains(query, Qt::CaseInsensitive) ||
            skill.group.contains(query, Qt::CaseInsensitive) || skill.description.contains(query, Qt::CaseInsensitive))
            matching.append(skill);
    }
    return matching;
}

const QString SkillsStore::errorsFilterWord = QStringLiteral("is:error");
const QString SkillsStore::riskyFilterWord = QStringLiteral("is:risky");

qsizetype SkillsStore::skillsWithErrorsCount() const {
    return std::count_if(m_skills.cbegin(), m_skills.cend(), hasErrors);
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

QString SkillsStore::linkURL(const SkillItem& skill, const AgentTarget& target) const {
    return FileSystem::appendingPath(target.skillsDirectoryURL, skill.directoryName);
}

bool SkillsStore::isAgentEnabled(const AgentTarget& target) const {
    return m_settingsStore->isAgentEnabled(target.id);
}

std::optional<QString> SkillsStore::chooseDirectory(const QString& title, const QString& confirmButtonText,
                                                    const QString& message, bool canCreateDirectories) {
    FolderChooserRequest request;
    request.title = title;
    request.confirmButtonText = confirmButtonText;
    request.message = message;
    request.canCreateDirectories = canCreateDirectories;
    return m_platformServices->chooseDirectory(request);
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

bool SkillsStore::directoryExists(const QString& url) const {
    return FileSystem::isDirectory(url);
}
bool SkillsStore::fileExists(const QString& url) const {
    return FileSystem::exists(url);
}

void SkillsStore::repositoryRootChanged(const QString& root) {
    m_scanner = SkillScanner(root, bodiesOf(m_scope));
    emit skillsRootURLChanged();
}

void SkillsStore::watchedFoldersChanged() {
    refreshWatchedDirectories();
}

void SkillsStore::contextWindowsSaved() {
    emit contextWindowsChanged();
}

// The projects

void SkillsStore::loadProjects() {
    m_projectsStamp = fileStamp(m_projectStore.storageURL());
    try {
        setProjects(m_projectStore.load());
        m_projectListError.reset();
    } catch (const CorvalaError& error) {
        setProjects({});
        m_projectListError = error.description();
    }
}

std::optional<QList<ProjectItem>> SkillsStore::readSavedProjectsIfChanged() {
    const QByteArray stamp = fileStamp(m_projectStore.storageURL());
    if (stamp == m_projectsStamp)
        return std::nullopt;
    m_projectsStamp = stamp;
    try {
        QList<ProjectItem> projects = m_projectStore.load();
        m_projectListError.reset();
        return projects;
    } catch (const CorvalaError& error) {
        // The list shown stays as it was (an editor may be half-way through saving); changes wait for a good file.
        m_projectListError = error.description();
        return std::nullopt;
    }
}

void SkillsStore::projectListChanged(const QList<ProjectItem>& projects, bool saved) {
    setProjects(projects);
    if (!saved)
        return;
    m_projectsStamp.clear();
    m_projectListError.reset();
}

void SkillsStore::projectRemoved(const QString& projectID) {
    if (m_projectStatuses.remove(projectID))
        emit projectStatusesChanged();
    refreshWatchedDirectories();
}

void SkillsStore::waitForBackgroundWork() {
    userInitiatedPool()->waitForDone();
    utilityPool()->waitForDone();
}
