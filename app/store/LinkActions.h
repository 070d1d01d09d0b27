#pragma once

#include "AgentTarget.h"
#include "ProjectStore.h"
#include "SkillScanner.h"
#include "SymlinkManager.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class SkillsStore;

// One link place after an action: the skill, the target (an agent, or a project's .agents/skills), what the place
// holds now, and why the change failed if it did.
struct LinkResult {
    SkillItem skill;
    AgentTarget target;
    SymlinkStatus status;
    std::optional<QString> error;

    bool succeeded() const { return !error.has_value(); }
};

// The places one action went through, in the order it tried them.
struct LinkReport {
    // How the window words the failures: a single switch shows its message; a batch leads with the count of
    // both outcomes and names the skill on every line; an install names the agents' refusals one per line.
    enum class Form { single, batch, install };

    Form form = Form::batch;
    QList<LinkResult> items;

    qsizetype failureCount() const;
    bool succeeded() const { return failureCount() == 0; }
    // "<skill name>: <message>" for every failed item, in order.
    QStringList failureLines() const;
    // The alert the window shows, absent when every item succeeded. Built here only.
    std::optional<QString> alertText() const;
};

// Enabling skills for agents and mounting them into projects. The window, the tray menu and the command line all
// come here with the skills and targets they mean; each call changes the disk, updates the store's statuses of
// exactly the skills it touched (and the skills sharing their link place), reports failures through
// `lastErrorMessage` and returns what happened to every place.
class LinkActions {
public:
    explicit LinkActions(SkillsStore& store)
        : m_store(store) {}

    // A single switch: enabling replaces a link to another skill, never anything else.
    LinkResult setEnabled(bool enabled, const SkillItem& skill, const AgentTarget& target);
    LinkResult toggle(const SkillItem& skill, const AgentTarget& target);
    // The given skills in their order. Disabling touches only skills linked to the repository. A link place one
    // skill of the batch took is never replaced by a later one of the same directory name: that one fails as a
    // conflict.
    LinkReport batchSetEnabled(bool enabled, const QList<SkillItem>& skills, const AgentTarget& target);

    // The same for a project; a mount also makes the project's .claude/skills compatibility link.
    LinkResult setProjectEnabled(bool enabled, const SkillItem& skill, const ProjectItem& project);
    LinkResult toggleProject(const SkillItem& skill, const ProjectItem& project);
    LinkReport batchSetProjectEnabled(bool enabled, const QList<SkillItem>& skills, const ProjectItem& project);

    // A freshly installed skill for the chosen agents, replacing nothing: a link of its directory name that is
    // already there belongs to a skill the user has, stays, and that agent reports the conflict.
    LinkReport enableInstalled(const SkillItem& skill, const QList<AgentTarget>& targets);

private:
    LinkReport runBatch(bool enabled, const QList<SkillItem>& skills, const AgentTarget& target,
                        const std::optional<ProjectItem>& project);
    void announce(const LinkReport& report);

    SkillsStore& m_store;
};
