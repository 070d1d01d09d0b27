#pragma once

#include "core/agents/AgentTarget.h"
#include "core/skills/SkillItem.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// One entry of an agent folder that is not a link into the repository.
struct MoveInPlace {
    enum class Kind { folder, link, danglingLink };

    QString agentID;
    QString path; // <agent folder>/<name>
    Kind kind = Kind::folder;
    QString linkTarget; // for links: where the link leads (resolved); empty for folders and dangling links

    friend bool operator==(const MoveInPlace&, const MoveInPlace&) = default;
};

// What bringing one skill name in does. Every place listed becomes a link to `destination` (move, copy, skip);
// an `ask` entry changes nothing and says why in `reason`.
struct MoveInItem {
    enum class Action {
        move, // a real folder goes into the repository
        copy, // only links lead to it: the folder they lead to is copied in and stays where it is
        skip, // the repository already holds the same content; only the places become links
        ask,  // left alone: a dangling link, or the name taken by a different skill
    };

    QString name;
    Action action = Action::ask;
    QString source;      // the folder moved or copied (move, copy); the repository skill (skip)
    QString destination; // <root>/<group>/<name>; empty for ask
    QString contentHash; // of `source` when the plan was made
    QList<MoveInPlace> places;
    QString reason;

    static QString actionName(Action action);
    // The words the summary shows: "移入", "复制", "跳过", "询问".
    static QString actionText(Action action);
    QJsonObject toJson() const;
    static std::optional<MoveInItem> fromJson(const QJsonObject& object);

    friend bool operator==(const MoveInItem&, const MoveInItem&) = default;
};

// What happened to one item when the plan was carried out.
struct MoveInOutcome {
    MoveInItem item;
    bool done = false;
    QStringList notes; // set-aside copies and other things the user may want to know
    QString failure;   // why the item stopped; empty when done or asked
};

// Brings skills that agents hold outside the repository into it. `plan` only reads; `execute` moves.
//
// Why a kill at any moment loses nothing: the content is at all times whole in at least one of its source, the
// destination, or a set-aside folder beside the agent folder. A folder changes place only by rename, which is
// atomic (on one file system the source is renamed straight to its destination). A copy (another file system, or
// a folder only links lead to) is made under a dot name inside the group, compared by content hash with its
// source, and only then renamed to its destination; the source is left in place until that rename happened. A
// real folder at a place that becomes a link is first renamed aside (beside its agent folder, same file system)
// and then the link is put where it was; an existing link is replaced by renaming a new link over it. The only
// thing ever deleted is the set-aside original of a cross-file-system move, after the destination's hash was
// checked against it. Before the first change the whole plan is written to a journal in the repository; a run that
// finds a journal finishes it first. Every step looks at what is on disk before it acts, so running a step twice
// does no harm.
class SkillMoveIn {
public:
    // Names the journal holds between the first change and the end of the run.
    static QString journalPath(const QString& root);
    static QString defaultGroup() { return QStringLiteral("adopted"); }
    // One plain, visible folder name: what a skill id's group may be.
    static bool isValidGroupName(const QString& group);

    // Every agent folder (each real folder once) is listed; entries that are not links into `root` are grouped
    // by name. `repositorySkills` is the last scan.
    static QList<MoveInItem> plan(const QString& root, const QList<AgentTarget>& targets,
                                  const QList<SkillItem>& repositorySkills, const QString& group);

    // Called after each change on disk with its running number; lets a test stop the process at any step.
    using StepObserver = std::function<void(int step)>;

    // Carries out the move, copy and skip items; ask items are returned as they are. Throws FileSystemError only
    // when the journal cannot be written (nothing has changed then); each item's own failures are in its outcome.
    static QList<MoveInOutcome> execute(const QString& root, const QList<MoveInItem>& items,
                                        const StepObserver& observer = {});

    // The items of an interrupted run, or nothing. Throws FileSystemError when the journal cannot be read or
    // parsed (it is then left alone).
    static QList<MoveInItem> pendingJournal(const QString& root);
    // Finishes an interrupted run: executes the journal's items again and removes it.
    static QList<MoveInOutcome> resume(const QString& root, const StepObserver& observer = {});
};
