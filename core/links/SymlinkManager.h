#pragma once

#include "core/agents/AgentTarget.h"
#include "core/base/CorvalaError.h"
#include "core/config/ProjectItem.h"
#include "core/links/SymlinkStatus.h"
#include "core/skills/SkillItem.h"

#include <QHash>
#include <QMetaType>
#include <QString>

class SymlinkStatusContext;

// Creates, classifies and removes the links that enable skills for agents and mount them into projects.
// Only symbolic links are ever removed; whatever else sits at a link's place is left exactly as it is.
// Holds no state: the file system is the record of what is enabled.
class SymlinkManager {
public:
    // <skills directory>/<skill directory name>
    QString linkURL(const SkillItem& skill, const AgentTarget& target) const;
    // Never fails: an unreadable place counts as not linked.
    SymlinkStatus status(const SkillItem& skill, const AgentTarget& target) const;
    // The same answer, reusing what `context` learnt earlier in the same pass (a reload hands one context to
    // every check, so each directory is listed and resolved once).
    SymlinkStatus status(const SkillItem& skill, const AgentTarget& target, SymlinkStatusContext& context) const;
    // Throws SymlinkError.
    void enable(const SkillItem& skill, const AgentTarget& target, bool replaceExistingSymlink);
    // Throws SymlinkError. Removes whatever link has the skill's name, never a real entry.
    void disable(const SkillItem& skill, const AgentTarget& target);
    // Throws SymlinkError. Nothing at `path` is success.
    void safelyRemoveSymlink(const QString& path) const;
    // Whether a foreign link at the skill's place (live or dangling) is the user's own: anything but a link into
    // the skill's repository, which can only be another skill of the same directory name. Replacing the user's
    // link takes their word for it.
    static bool isUsersOwnLink(const SkillItem& skill, const SymlinkStatus& status);

    // A project seen as one more agent whose skills directory is <project>/.agents/skills.
    AgentTarget projectAgentTarget(const ProjectItem& project) const;
    QString linkURL(const SkillItem& skill, const ProjectItem& project) const;
    SymlinkStatus status(const SkillItem& skill, const ProjectItem& project) const;
    // Throws SymlinkError. A link pointing elsewhere is always replaced. `.agents/skills` (and `.claude` for the
    // compatibility link) are reached from the project folder through real folders only; a link on the way is
    // refused, as it is by the unmount below.
    void enable(const SkillItem& skill, const ProjectItem& project, bool ensureClaudeCompatLink);
    // Throws SymlinkError. The compatibility link and the exclude lines stay.
    void disable(const SkillItem& skill, const ProjectItem& project);
    // <project>/.claude/skills -> ../.agents/skills unless anything is there already. Throws SymlinkError.
    void ensureClaudeCompatibilitySymlink(const ProjectItem& project);
    bool isClaudeCompatibilityLinked(const ProjectItem& project) const;
    bool isGitExcludeConfigured(const ProjectItem& project) const;
    // Appends the missing ".agents/skills" / ".claude/skills" lines to .git/info/exclude.
    // Throws SymlinkError when the project has no .git, LinkOnPathError when `.git`, `info` or the file is a link,
    // FileSystemError when the file cannot be read or written.
    void ensureGitExclude(const ProjectItem& project);
};
