#pragma once

#include "core/agents/AgentTarget.h"
#include "core/config/ProjectItem.h"
#include "core/links/SymlinkStatus.h"
#include "core/skills/SkillItem.h"
#include "store/ActionResult.h"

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
    // Other agents whose skills folder is really the same folder (one a link to the other): the change is
    // theirs too.
    QList<AgentTarget> sharedWith = {};

    bool succeeded() const { return !error.has_value(); }
};

// The places one action went through, in the order it tried them: the value every link action answers with. The
// action as a whole never fails; each place keeps its own error.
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
// come here with the skills and targets they mean; each call changes the disk, has the store read again the
// statuses of exactly the skills it touched (and the skills sharing their link place) and answers with what
// happened to every place (`LinkReport::alertText` is what the window shows).
class LinkActions {
public:
    explicit LinkActions(SkillsStore& store)
        : m_store(store) {}

    // What enabling may replace at a link place besides nothing: a link into the repository (another skill of
    // the same directory name) always; a link of the user's own (elsewhere, or dangling) only when they said so.
    enum class Replacing { repositoryLinks, usersLinksToo };

    // A single switch: enabling replaces a link to another skill, never anything else. A link of the user's own
    // in the way fails with SymlinkError::foreignLinkKept unless `replacing` says to replace it.
    ActionResult<LinkReport> setEnabled(bool enabled, const SkillItem& skill, const AgentTarget& target,
                                        Replacing replacing = Replacing::repositoryLinks);
    ActionResult<LinkReport> toggle(const SkillItem& skill, const AgentTarget& target);
    // The given skills in their order. Disabling touches only skills linked to the repository. A link place one
    // skill of the batch took is never replaced by a later one of the same directory name: that one fails as a
    // conflict.
    ActionResult<LinkReport> batchSetEnabled(bool enabled, const QList<SkillItem>& skills, const AgentTarget& target,
                                             Replacing replacing = Replacing::repositoryLinks);

    // The same for a project; a mount also makes the project's .claude/skills compatibility link.
    ActionResult<LinkReport> setProjectEnabled(bool enabled, const SkillItem& skill, const ProjectItem& project,
                                               Replacing replacing = Replacing::repositoryLinks);
    ActionResult<LinkReport> toggleProject(const SkillItem& skill, const ProjectItem& project);
    ActionResult<LinkReport> batchSetProjectEnabled(bool enabled, const QList<SkillItem>& skills,
                                                    const ProjectItem& project,
                                                    Replacing replacing = Replacing::repositoryLinks);

    // The other agents of `agents` whose skills folder leads to the same real folder as `target`'s (callers pass
    // every agent, shown or not: a hidden one changes too).
    static QList<AgentTarget> agentsSharingFolder(const AgentTarget& target, const QList<AgentTarget>& agents);

    // Removes the link at the skill's place only while it still leads nowhere; anything else there stays.
    ActionResult<LinkReport> removeDanglingLink(const SkillItem& skill, const AgentTarget& target);
    ActionResult<LinkReport> removeDanglingProjectLink(const SkillItem& skill, const ProjectItem& project);

    // A freshly installed skill for the chosen agents, replacing nothing: a link of its directory name that is
    // already there belongs to a skill the user has, stays, and that agent reports the conflict. A step of the
    // install, whose own answer carries this report.
    LinkReport enableInstalled(const SkillItem& skill, const QList<AgentTarget>& targets);

private:
    LinkReport runBatch(bool enabled, const QList<SkillItem>& skills, const AgentTarget& target,
                        const std::optional<ProjectItem>& project, Replacing replacing);
    // Throws SymlinkError::foreignLinkKept when `status` is the user's own link and `replacing` does not allow it.
    static void checkReplacing(const SkillItem& skill, const QString& link, const SymlinkStatus& status,
                               Replacing replacing);
    LinkReport removeDangling(const SkillItem& skill, const AgentTarget& target,
                              const std::optional<ProjectItem>& project);

    SkillsStore& m_store;
};
