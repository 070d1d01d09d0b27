#pragma once

#include "ProjectStore.h"
#include "SkillScanner.h"

#include <QString>

class SkillsStore;

// The project list (saved in the projects file) and what a project needs besides its mounts: the chooser that
// adds one and mounts a skill into it, and the .git/info/exclude lines.
class ProjectActions {
public:
    explicit ProjectActions(SkillsStore& store)
        : m_store(store) {}

    void pickAndAddProject();
    void addProject(const QString& url);
    void removeProject(const ProjectItem& project);
    // Asks for a folder, adds it as a project if it is not one yet and mounts the skill there.
    void pickProjectAndMount(const SkillItem& skill);
    void configureGitExclude(const ProjectItem& project);

private:
    friend class SkillsStore;

    // Loads the saved project list into the store's `projects` and `projectListError`.
    void loadProjects();
    // False, with the message reported, while the saved list is broken; it is read again first, so a file the
    // user has just fixed is taken.
    bool projectListIsWritable();
    void insertProjectSorted(const ProjectItem& project);
    bool isKnown(const ProjectItem& project) const;

    SkillsStore& m_store;
};
