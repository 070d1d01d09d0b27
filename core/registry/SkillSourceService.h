#pragma once

#include "core/registry/RegistrySkillItem.h"
#include "core/registry/SkillSourceRecord.h"
#include "core/skills/SkillContentHash.h"
#include "core/skills/SkillReview.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// What a check found for one recorded skill.
struct SkillUpdateCheck {
    enum class State {
        upToDate,        // the source's folder is what was installed, and so is ours
        updateAvailable, // the source's folder changed since the install; ours did not
        modifiedLocally, // ours differs from what was installed (upstreamChanged says whether the source moved too)
        unknown,         // the source could not be asked, or no longer has the skill; `reason` says why
    };

    QString folder; // "group/directory"
    QString source; // the record's "owner/name"
    State state = State::unknown;
    QString reason;
    QString recordedCommit;
    QString remoteCommit; // empty when the source was not reached
    bool upstreamChanged = false;

    // "upToDate", "updateAvailable", "modifiedLocally", "unknown": the names scripts read.
    static QString stateName(State state);
    // "已是最新", "可更新", "有本地修改", "未知".
    static QString stateText(State state);

    friend bool operator==(const SkillUpdateCheck&, const SkillUpdateCheck&) = default;
};

// What an update would change, or changed.
struct SkillUpdatePlan {
    QString folder;
    QString source;
    QString fromCommit;
    QString toCommit;
    QString contentHash; // of the source's folder, as it would be copied in
    bool modifiedLocally = false;
    QList<SkillFileChange> changes; // from the folder as it is now to the source's folder
    // Links in the source's folder that the copy leaves out (they lead outside the skill), by relative path.
    QStringList skippedLinks;
    // The security review of what the new version adds or changes; files it leaves alone are not looked at.
    SkillReview review;
    // The review found something high and the risk was not accepted: the new version was fetched, reviewed and
    // thrown away, and the folder and its record stay as they were.
    bool refusedForRisk = false;

    friend bool operator==(const SkillUpdatePlan&, const SkillUpdatePlan&) = default;
};

// Checks, updates and adopts recorded skills against their sources. Blocking and free of QObjects: the store
// runs it on a worker thread, the command line on its own. Every git child goes through the same bounded runner
// as the install (no prompt, low-speed limit, deadline, "--" before the address), every clone lands in a
// temporary folder that is removed on every way out, and a failure leaves the skill's folder and the record file
// byte-identical.
//
// The folders written are reached from the root through real folders only (BeneathPath): a recorded skill whose
// group or folder is a link is refused with LinkOnPathError. A check, a preview and an update first settle what a
// killed update of the same skill left beside its folder (see settleLeftovers in the source).
class SkillSourceService {
public:
    // At most this many sources are asked at the same time.
    static constexpr int maximumParallelChecks = 4;

    // The commit a source's HEAD names now, by `git ls-remote -- <address> HEAD` (no clone). Throws
    // GitCommandError or PlatformError.
    static QString remoteHead(const QString& address);

    // The recorded skills among `folders` (all of them when empty), each source asked once, sorted by folder.
    // Throws SkillSourceError when the record file cannot be used; every other failure lands in its skill's
    // check as `unknown`.
    static QList<SkillUpdateCheck> check(const RegistryEndpoints& endpoints, const QString& root,
                                         const QStringList& folders = {});

    // Fetches the source's folder and says what an update would change; writes nothing in the repository.
    static SkillUpdatePlan preview(const RegistryEndpoints& endpoints, const QString& root, const QString& folder);

    // Replaces the folder with the source's current one and updates its record. A locally modified folder is
    // replaced only with `force`. With `expectedContentHash` (a preview's), a source that changed again since is
    // refused. The new copy is made beside the folder under a dot name and swapped in by rename, so agents'
    // links never see a missing or half-made folder; the old one is removed only after the swap.
    // The review runs on exactly the copy that would be swapped in; a high finding keeps it out unless
    // `acceptRisk` (the plan then says `refusedForRisk`).
    static SkillUpdatePlan update(const RegistryEndpoints& endpoints, const QString& root, const QString& folder,
                                  bool force, const QString& expectedContentHash = QString(), bool acceptRisk = false);

    // What updateEach says about one folder: the plan, or the text of why it failed.
    struct EachResult {
        QString folder;
        std::optional<SkillUpdatePlan> plan;
        QString error;
    };
    // update() (or preview(), with `dryRun`) of each folder in turn, for a batch: each source is cloned once for
    // all its folders and the record file is read once, and written only for a folder that changed (read again
    // just before), so the cost of each folder does not grow with the number of records. `stop` is asked before
    // each folder; once it says yes, the rest are left alone. Throws SkillSourceError when the record file
    // cannot be used; every other failure is its folder's result.
    static void updateEach(const RegistryEndpoints& endpoints, const QString& root, const QStringList& folders,
                           bool force, bool dryRun, bool acceptRisk,
                           const std::function<void(const EachResult&)>& onResult,
                           const std::function<bool()>& stop = {});

    // Records a skill that was copied in before installs were recorded, once the source's folder (the skill
    // `skillId`, the folder's own name when empty) is found to be exactly the folder. Writes only the record.
    static SkillSourceRecord adopt(const RegistryEndpoints& endpoints, const QString& root, const QString& folder,
                                   const QString& source, const QString& skillId = QString());
};
