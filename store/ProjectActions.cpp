#include "store/ProjectActions.h"

#include "core/base/Collation.h"
#include "core/base/CorvalaError.h"
#include "core/fs/Paths.h"
#include "store/SkillsStore.h"

#include <QCoreApplication>

std::optional<QString> ProjectActions::projectListRefusal() {
    if (!m_store.projectListError())
        return std::nullopt;
    m_store.loadProjects();
    return m_store.projectListError();
}

std::optional<QString> ProjectActions::saveChange(const std::function<void(QList<ProjectItem>&)>& change) {
    try {
        // The change is made on the list as it is on disk now, so a project another process (a command, a second
        // window) added or removed meanwhile stays as that process left it.
        m_store.projectListChanged(m_store.projectStore().update(change), true);
        return std::nullopt;
    } catch (const CorvalaError& error) {
        // Shown for this session all the same, until the file changes on disk.
        QList<ProjectItem> projects = m_store.projects();
        change(projects);
        m_store.projectListChanged(projects, false);
        return QCoreApplication::translate("ProjectActions", "保存项目列表失败：") + error.description();
    }
}

std::optional<QString> ProjectActions::addToSavedList(const ProjectItem& project) {
    return saveChange([&](QList<ProjectItem>& projects) {
        if (std::any_of(projects.cbegin(), projects.cend(),
                        [&](const ProjectItem& existing) { return existing.id == project.id; }))
            return;
        projects.append(project);
        Collation::stableSortBy(projects, [](const ProjectItem& item) { return item.name; });
    });
}

ActionResult<AddedProject> ProjectActions::pickAndAddProject() {
    if (const auto chosen =
            m_store.chooseDirectory(QCoreApplication::translate("ProjectActions", "选择项目根目录"),
                                    QCoreApplication::translate("ProjectActions", "添加项目"), {}, false))
        return addProject(*chosen);
    return AddedProject{};
}

ActionResult<AddedProject> ProjectActions::addProject(const QString& url) {
    if (!FileSystem::isDirectory(url))
        return ActionResult<AddedProject>::failure(
            QCoreApplication::translate("ProjectActions", "所选路径不是有效目录：") + url);
    if (const auto refused = projectListRefusal())
        return ActionResult<AddedProject>::failure(*refused);
    AddedProject added{ProjectItem(url), std::nullopt};
    added.notSaved = addToSavedList(*added.project);
    m_store.reload();
    return added;
}

ActionResult<> ProjectActions::removeProject(const ProjectItem& project) {
    if (const auto refused = projectListRefusal())
        return ActionResult<>::failure(*refused);
    const std::optional<QString> notSaved = saveChange([&](QList<ProjectItem>& projects) {
        projects.removeIf([&](const ProjectItem& existing) { return existing.id == project.id; });
    });
    m_store.projectRemoved(project.id);
    if (notSaved)
        return ActionResult<>::failure(*notSaved);
    return ActionDone{};
}

ActionResult<LinkReport> ProjectActions::pickProjectAndMount(const SkillItem& skill) {
    const auto chosen =
        m_store.chooseDirectory(QCoreApplication::translate("ProjectActions", "选择要挂载「") + skill.name +
                                    QCoreApplication::translate("ProjectActions", "」的项目目录"),
                                QCoreApplication::translate("ProjectActions", "挂载到此项目"), {}, false);
    if (!chosen)
        return LinkReport{LinkReport::Form::single, {}};
    if (const auto refused = projectListRefusal())
        return ActionResult<LinkReport>::failure(*refused);
    const ProjectItem project(*chosen);
    // The mount is what the user asked for: it goes ahead even when the list could not be saved.
    const std::optional<QString> notSaved = addToSavedList(project);
    ActionResult<LinkReport> mounted = m_store.linkActions().setProjectEnabled(true, skill, project);
    m_store.reload();
    if (notSaved && mounted.value().succeeded())
        return ActionResult<LinkReport>::failure(*notSaved);
    return mounted;
}

ActionResult<> ProjectActions::configureGitExclude(const ProjectItem& project) {
    try {
        SymlinkManager links = m_store.symlinkManager();
        links.ensureGitExclude(project);
    } catch (const CorvalaError& error) {
        return ActionResult<>::failure(error.description());
    }
    m_store.reload();
    return ActionDone{};
}
