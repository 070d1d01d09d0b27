#pragma once

#include "core/config/ProjectItem.h"
#include "core/skills/SkillItem.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class SkillsStore;

// The project list (saved in the projects file) and what a project needs besides its mounts: the chooser that
// adds one and mounts a skill into it, and the .git/info/exclude lines.
class ProjectActions {
public:
    explicit ProjectActions(SkillsStore& store)
        : m_store(store) {}

    // Saves the chosen (or given) folder as a project and reloads; the project, or nothing when the chooser was
    // cancelled or the folder refused (reported). A list that could not be saved still shows the project.
    std::optional<ProjectItem> pickAndAddProject();
    std::optional<ProjectItem> addProject(const QString& url);
    void removeProject(const ProjectItem& project);
    // Asks for a folder, adds it as a project if it is not one yet and mounts the skill there.
    void pickProjectAndMount(const SkillItem& skill);
    void configureGitExclude(const ProjectItem& project);

private:
    friend class SkillsStore;

    // Loads the saved project list into the store's `projects` and `projectListError`.
    void loadProjects();
    // The saved list when the file changed since it was last read or written here; nothing when it did not, or
    // (with `projectListError` set) while it is broken.
    std::optional<QList<ProjectItem>> readSavedProjectsIfChanged();
    // False, with the message reported, while the saved list is broken; it is read again first, so a file the
    // user has just fixed is taken.
    bool projectListIsWritable();
    // One change to the saved list, made under its lock on the list as it is on disk; the store then shows what
    // was saved. False, with the message reported, when it could not be saved; the store's list then shows the
    // change anyway.
    bool saveChange(const std::function<void(QList<ProjectItem>&)>& change);
    bool addToSavedList(const ProjectItem& project);

    SkillsStore& m_store;
    QByteArray m_loadedStamp;
};
