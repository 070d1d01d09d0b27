#pragma once

#include "core/registry/RegistrySkillItem.h"
#include "core/skills/SkillReview.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Fetches a skill (a shallow clone), copies it into the repository without following links out of it, and writes
// its source record. Blocking and touching no QObject: the store runs it through QtConcurrent on copies of the
// endpoints, so background work never holds the registry client.
namespace SkillInstaller {

// Shallow-clones the skill's repository (or `cloneURLOverride`, a local path) into a temporary directory and
// copies the skill folder to <root>/<group>/<skillId>; returns that path. Blocks for the whole clone. A
// repository that is the skill itself is copied without its ".git". The install is recorded in the repository's
// source record (SkillSourceLedger); a record file that cannot be read refuses the install before anything
// starts, and a record that cannot be written takes the copied folder away again.
// Throws SkillRegistryError (invalidGroupName, invalidURL, alreadyExists, gitCloneFailed,
// skillNotFoundInRepository, skillFileTooLarge), FileSystemError or PlatformError (git could not start). Run
// through QtConcurrent::run, these arrive wrapped in QUnhandledException: read them with
// RegistryClient::errorDescription().
//
// The skill is staged in the temporary directory first (the same link-safe copy) and reviewed there; `accept`,
// when given, sees that review and decides, and a refusal throws refusedAfterReview (or whatever `accept`
// throws) before anything reaches the repository.
using ReviewDecision = std::function<bool(const SkillReview&)>;
QString install(const RegistryEndpoints& endpoints, const RegistrySkillItem& item, const QString& root,
                const QString& group, const std::optional<QString>& cloneURLOverride = std::nullopt,
                const ReviewDecision& accept = {});
// Fetches the skill as install() would and reviews what it would copy, leaving nothing behind.
SkillReview fetchAndReview(const RegistryEndpoints& endpoints, const RegistrySkillItem& item,
                           const std::optional<QString>& cloneURLOverride = std::nullopt);

// What one shallow clone holds for a skill: the folder inside the clone, its path relative to the clone's root
// (empty when the repository is the skill itself) and the commit the clone checked out.
struct FetchedSkill {
    QString cloneDirectory;
    QString directory;
    QString pathInRepository;
    QString commit;
};

// The address a source is cloned from: <code host web origin><owner/name>.git. Throws invalidURL for a source
// that is not a plain "owner/name", before anything is built from it.
QString cloneAddress(const RegistryEndpoints& endpoints, const QString& source);
// Shallow-clones `cloneSource` into `cloneDirectory` (which must not exist yet) and finds the skill there: at
// `preferredPath` when that still holds a SKILL.md, else where the installer would look for `skillId`. Throws as
// install() does (gitCloneFailed, skillNotFoundInRepository, skillFileTooLarge, …).
FetchedSkill fetchSkill(const QString& cloneSource, const QString& cloneDirectory, const QString& skillId,
                        const QString& preferredPath = QString());
// The two halves of fetchSkill, for one clone that serves several skills.
void shallowClone(const QString& cloneSource, const QString& cloneDirectory);
// `cloneCommit`: the clone's commit when the caller already knows it (a batch asking one clone many times).
FetchedSkill findSkill(const QString& cloneDirectory, const QString& skillId, const QString& preferredPath = QString(),
                       const QString& cloneCommit = QString());
// The link-safe copy of a fetched skill into `destination`, which is created here exclusively (anything already
// there is refused) and removed again when the copy fails. `skippedLinks`, when given, receives the relative
// paths of the links left out because they lead outside the skill.
void copySkill(const FetchedSkill& skill, const QString& destination, QStringList* skippedLinks = nullptr);

// Where in a clone the skill's folder is: at `preferredPath` when that holds a SKILL.md, else the usual places
// for `skillId`, else a search of the tree. Exposed for tests.
std::optional<QString> locateSkillDirectory(const QString& cloneRoot, const QString& skillId,
                                            const QString& preferredPath = QString());

} // namespace SkillInstaller
