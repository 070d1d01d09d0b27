#include "ProjectActions.h"

#include "Collation.h"
#include "CorvalaError.h"
#include "FileSystem.h"
#include "SkillsStore.h"

void ProjectActions::loadProjects() {
    try {
        m_store.setProjects(m_store.m_projectStore.load());
        m_store.m_projectListError.reset();
    } catch (const CorvalaError& error) {
        m_store.setProjects({});
        m_store.m_projectListError = error.description();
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

void ProjectActions::insertProjectSorted(const ProjectItem& project) {
    QList<ProjectItem> projects = m_store.m_projects;
    projects.append(project);
    Collation::stableSortBy(projects, [](const ProjectItem& item) { return item.name; });
    m_store.setProjects(projects);
}

bool ProjectActions::isKnown(const ProjectItem& project) const {
    const QList<ProjectItem>& projects = m_store.m_projects;
    return std::any_of(projects.cbegin(), projects.cend(),
                       [&](const ProjectItem& existing) { return existing.id == project.id; });
}

void ProjectActions::pickAndAddProject() {
    if (const auto chosen =
            m_store.chooseDirectory(QStringLiteral("选择项目根目录"), QStringLiteral("添加项目"), {}, false))
        addProject(*chosen);
}

void ProjectActions::addProject(const QString& url) {
    if (!FileSystem::isDirectory(url)) {
        m_store.setLastErrorMessage(QStringLiteral("所选路径不是有效目录：") + url);
        return;
    }
    if (!projectListIsWritable())
        return;
    const ProjectItem project(url);
    if (!isKnown(project)) {
        insertProjectSorted(project);
        try {
            m_store.m_projectStore.save(m_store.m_projects);
        } catch (const CorvalaError& error) {
            m_store.setLastErrorMessage(QStringLiteral("保存项目列表失败：") + error.description());
        }
    }
    m_store.setSelectedSidebarItem(SidebarSelection::project(project.id));
    m_store.reload();
}

void ProjectActions::removeProject(const ProjectItem& project) {
    if (!projectListIsWritable())
        return;
    QList<ProjectItem> projects = m_store.m_projects;
    projects.removeIf([&](const ProjectItem& existing) { return existing.id == project.id; });
    m_store.setProjects(projects);
    if (m_store.m_projectStatuses.contains(project.id)) {
        m_store.m_projectStatuses.remove(project.id);
        emit m_store.projectStatusesChanged();
    }
    if (m_store.m_selectedSidebarItem == SidebarSelection::project(project.id))
        m_store.setSelectedSidebarItem(SidebarSelection::all());
    try {
        m_store.m_projectStore.save(m_store.m_projects);
    } catch (const CorvalaError& error) {
        m_store.setLastErrorMessage(QStringLiteral("保存项目列表失败：") + error.description());
    }
    m_store.refreshWatchedDirectories();
}

void ProjectActions::pickProjectAndMount(const SkillItem& skill) {
    const auto chosen =
        m_store.chooseDirectory(QStringLiteral("选择要挂载「") + skill.name + QStringLiteral("」的项目目录"),
                                QStringLiteral("挂载到此项目"), {}, false);
    if (!chosen || !projectListIsWritable())
        return;
    const ProjectItem project(*chosen);
    if (!isKnown(project)) {
        insertProjectSorted(project);
        try {
            m_store.m_projectStore.save(m_store.m_projects);
        } catch (const CorvalaError&) {
            // The mount is what the user asked for; the list is saved again with the next project change.
        }
    }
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
