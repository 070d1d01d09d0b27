#include "store/ProjectActions.h"

#include "core/base/Collation.h"
#include "core/base/CorvalaError.h"
#include "core/fs/Paths.h"
#include "store/SkillsStore.h"

#include <cerrno>
#include <sys/stat.h>

#include <QCoreApplication>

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

} // namespace

void ProjectActions::loadProjects() {
    m_loadedStamp = fileStamp(m_store.m_projectStore.storageURL());
    try {
        m_store.setProjects(m_store.m_projectStore.load());
        m_store.m_projectListError.reset();
    } catch (const CorvalaError& error) {
        m_store.setProjects({});
        m_store.m_projectListError = error.description();
    }
}

std::optional<QList<ProjectItem>> ProjectActions::readSavedProjectsIfChanged() {
    const QByteArray stamp = fileStamp(m_store.m_projectStore.storageURL());
    if (stamp == m_loadedStamp)
        return std::nullopt;
    m_loadedStamp = stamp;
    try {
        QList<ProjectItem> projects = m_store.m_projectStore.load();
        m_store.m_projectListError.reset();
        return projects;
    } catch (const CorvalaError& error) {
        // The list shown stays as it was (an editor may be half-way through saving); changes wait for a good file.
        m_store.m_projectListError = error.description();
        return std::nullopt;
    }
}

bool ProjectActions::projectListIsWritable() {
    if (!m_store.m_projectListError)
        return true;
    loadProjects();
    if (!m_store.m_projectListError)
        return true;
    m_store.setLastErrorMessage(*m_store.m_projectListError);
    return false;
}

bool ProjectActions::saveChange(const std::function<void(QList<ProjectItem>&)>& change) {
    try {
        // The change is made on the list as it is on disk now, so a project another process (a command, a second
        // window) added or removed meanwhile stays as that process left it.
        m_store.setProjects(m_store.m_projectStore.update(change));
        // Read again at the next reload: another process may have saved right after this one.
        m_loadedStamp.clear();
        m_store.m_projectListError.reset();
        return true;
    } catch (const CorvalaError& error) {
        m_store.setLastErrorMessage(QCoreApplication::translate("ProjectActions", "保存项目列表失败：") +
                                    error.description());
    }
    // Shown for this session all the same, until the file changes on disk.
    QList<ProjectItem> projects = m_store.m_projects;
    change(projects);
    m_store.setProjects(projects);
    return false;
}

bool ProjectActions::addToSavedList(const ProjectItem& project) {
    return saveChange([&](QList<ProjectItem>& projects) {
        if (std::any_of(projects.cbegin(), projects.cend(),
                        [&](const ProjectItem& existing) { return existing.id == project.id; }))
            return;
        projects.append(project);
        Collation::stableSortBy(projects, [](const ProjectItem& item) { return item.name; });
    });
}

std::optional<ProjectItem> ProjectActions::pickAndAddProject() {
    if (const auto chosen =
            m_store.chooseDirectory(QCoreApplication::translate("ProjectActions", "选择项目根目录"),
                                    QCoreApplication::translate("ProjectActions", "添加项目"), {}, false))
        return addProject(*chosen);
    return std::nullopt;
}

std::optional<ProjectItem> ProjectActions::addProject(const QString& url) {
    if (!FileSystem::isDirectory(url)) {
        m_store.setLastErrorMessage(QCoreApplication::translate("ProjectActions", "所选路径不是有效目录：") + url);
        return std::nullopt;
    }
    if (!projectListIsWritable())
        return std::nullopt;
    const ProjectItem project(url);
    addToSavedList(project);
    m_store.reload();
    return project;
}

void ProjectActions::removeProject(const ProjectItem& project) {
    if (!projectListIsWritable())
        return;
    saveChange([&](QList<ProjectItem>& projects) {
        projects.removeIf([&](const ProjectItem& existing) { return existing.id == project.id; });
    });
    if (m_store.m_projectStatuses.contains(project.id)) {
        m_store.m_projectStatuses.remove(project.id);
        emit m_store.projectStatusesChanged();
    }
    m_store.refreshWatchedDirectories();
}

void ProjectActions::pickProjectAndMount(const SkillItem& skill) {
    const auto chosen =
        m_store.chooseDirectory(QCoreApplication::translate("ProjectActions", "选择要挂载「") + skill.name +
                                    QCoreApplication::translate("ProjectActions", "」的项目目录"),
                                QCoreApplication::translate("ProjectActions", "挂载到此项目"), {}, false);
    if (!chosen || !projectListIsWritable())
        return;
    const ProjectItem project(*chosen);
    // The mount is what the user asked for: it goes ahead even when the list could not be saved.
    addToSavedList(project);
    m_store.linkActions().setProjectEnabled(true, skill, project);
    m_store.reload();
}

void ProjectActions::configureGitExclude(const ProjectItem& project) {
    try {
        m_store.m_symlinkManager.ensureGitExclude(project);
    } catch (const CorvalaError& error) {
        m_store.setLastErrorMessage(error.description());
        return;
    }
    m_store.reload();
}
