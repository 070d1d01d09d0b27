#pragma once

#include "AgentTarget.h"
#include "CorvalaError.h"
#include "ProjectStore.h"
#include "SkillScanner.h"

#include <QHash>
#include <QMetaType>
#include <QString>

class SymlinkStatusContext;

// What sits at a skill's link place for one target. Only `linkedElsewhere` and `danglingLink` carry a path.
struct SymlinkStatus {
    // danglingLink: a link whose pointee is gone; the agent loads nothing there, and removing it loses nothing.
    enum class Kind { linked, linkedElsewhere, conflictEntity, notLinked, danglingLink };

    Kind kind = Kind::notLinked;
    // Where a foreign or dangling link points (fully resolved as far as it exists), or "(无法解析)" for a link
    // that cannot be read.
    QString path;

    static SymlinkStatus linked() { return {Kind::linked, {}}; }
    static SymlinkStatus linkedElsewhere(QString path) { return {Kind::linkedElsewhere, std::move(path)}; }
    static SymlinkStatus conflictEntity() { return {Kind::conflictEntity, {}}; }
    static SymlinkStatus notLinked() { return {Kind::notLinked, {}}; }
    static SymlinkStatus danglingLink(QString path) { return {Kind::danglingLink, std::move(path)}; }

    QString statusText() const;
    bool isLinkedToSource() const { return kind == Kind::linked; }
    // A link of somebody else's at the place, live or dangling.
    bool isForeignLink() const { return kind == Kind::linkedElsewhere || kind == Kind::danglingLink; }
    bool hasWarning() const { return isForeignLink() || kind == Kind::conflictEntity; }

    friend bool operator==(const SymlinkStatus&, const SymlinkStatus&) = default;
};

size_t qHash(const SymlinkStatus& status, size_t seed = 0) noexcept;

Q_DECLARE_METATYPE(SymlinkStatus)

// A refused or failed link operation. The message is shown to the user as it is.
class SymlinkError final : public CorvalaError {
public:
    enum class Kind {
        ignoredTargetName,
        conflictEntityExists,
        refusingToDeleteNonSymlink,
        filesystemError,
        foreignLinkKept
    };

    // ignoredTargetName: the skill's directory name; conflictEntityExists and refusingToDeleteNonSymlink: the path
    // in question; filesystemError: the complete message; foreignLinkKept: "<link> → <where it points>".
    SymlinkError(Kind kind, QString payload);

    static SymlinkError ignoredTargetName(QString name) { return {Kind::ignoredTargetName, std::move(name)}; }
    static SymlinkError conflictEntityExists(QString path) { return {Kind::conflictEntityExists, std::move(path)}; }
    static SymlinkError refusingToDeleteNonSymlink(QString path) {
        return {Kind::refusingToDeleteNonSymlink, std::move(path)};
    }
    static SymlinkError filesystemError(QString message) { return {Kind::filesystemError, std::move(message)}; }
    static SymlinkError foreignLinkKept(const QString& link, const QString& pointee) {
        return {Kind::foreignLinkKept, link + QStringLiteral(" → ") + pointee};
    }

    Kind kind() const { return m_kind; }
    const QString& payload() const { return m_payload; }
    QString description() const override;

    friend bool operator==(const SymlinkError& a, const SymlinkError& b) {
        return a.m_kind == b.m_kind && a.m_payload == b.m_payload;
    }

private:
    Kind m_kind;
    QString m_payload;
};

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
