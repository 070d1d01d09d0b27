#pragma once

#include "core/config/ProjectItem.h"
#include "core/skills/SkillItem.h"
#include "store/ActionResult.h"
#include "store/LinkActions.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class SkillsStore;

// A project the list shows after it was added. The list shows it even when the projects file could not be
// written: `notSaved` then says why, and it lasts for this session only.
struct AddedProject {
    // None when the chooser was cancelled.
    std::optional<ProjectItem> project;
    std::optional<QString> notSaved;

    std::optional<QString> alertText() const { return notSaved; }
};

// The project list (saved in the projects file) and what a project needs besides its mounts: the chooser that
// adds one and mounts a skill into it, and the .git/info/exclude lines. Every change to the list is made on the
// file under its lock; the store is then told what the list is now.
class ProjectActions {
public:
    explicit ProjectActions(SkillsStore& store)
        : m_store(store) {}

    // Saves the chosen (or given) folder as a project and reloads. Refused while the saved list is broken, and
    // for a path that is no folder.
    ActionResult<AddedProject> pickAndAddProject();
    ActionResult<AddedProject> addProject(const QString& url);
    // A list that could not be saved shows the change all the same; the answer is then that failure.
    ActionResult<> removeProject(const ProjectItem& project);
    // Asks for a folder, adds it as a project if it is not one yet and mounts the skill there; an empty report when
    // the chooser was cancelled. The mount goes ahead when the list could not be saved: that failure is the answer
    // unless the mount failed too.
    ActionResult<LinkReport> pickProjectAndMount(const SkillItem& skill);
    ActionResult<> configureGitExclude(const ProjectItem& project);

private:
    // The list's error while the saved list is broken; it is read again first, so a file the user has just fixed
    // is taken.
    std::optional<QString> projectListRefusal();
    // One change to the saved list, made under its lock on the list as it is on disk; the store then shows what
    // was saved. The message when it could not be saved; the store's list then shows the change anyway.
    std::optional<QString> saveChange(const std::function<void(QList<ProjectItem>&)>& change);
    std::optional<QString> addToSavedList(const ProjectItem& project);

    SkillsStore& m_store;
};
