#pragma once

#include "core/registry/SkillSourceRecord.h"
#include "core/skills/SkillItem.h"

#include <QByteArray>
#include <QList>
#include <QString>

// One skill named in another installer's lock file: a project's `skills-lock.json` (source, ref, sourceType,
// computedHash) or the per-user `.skill-lock.json` (source, sourceUrl, skillPath, skillFolderHash, …). Both keep
// the skills under "skills", keyed by name; their hashes are that installer's own and are only carried along.
struct LockFileEntry {
    QString name;
    QString source;     // "owner/name" for code-host sources
    QString sourceType; // "github", "git", "local", …
    QString sourceUrl;
    QString ref;       // a branch, tag or commit, when the file names one
    QString skillPath; // the skill's SKILL.md or folder inside the source
    QString hash;      // computedHash or skillFolderHash

    friend bool operator==(const LockFileEntry&, const LockFileEntry&) = default;
};

// What importing one entry did.
struct LockImportResult {
    enum class State {
        recorded,        // the skill is in the repository and its source is now recorded
        alreadyRecorded, // it had a record already; left as it was
        notInstalled,    // not in the repository
        ambiguous,       // several repository skills have that folder name
        unsupported,     // a source Corvala cannot fetch from (not owner/name on the code host)
    };

    LockFileEntry entry;
    State state = State::unsupported;
    QString folder; // the repository skill, when found

    static QString stateName(State state);
    static QString stateText(State state);
};

class LockFileImport {
public:
    // Throws FileSystemError naming `path` when the bytes are not such a lock file.
    static QList<LockFileEntry> decode(const QByteArray& bytes, const QString& path);

    // Records the sources of the entries whose skills are in the repository. `dryRun` writes nothing. Throws
    // SkillSourceError when the record file cannot be read or written (it is then left as it was).
    static QList<LockImportResult> import(const QString& root, const QList<SkillItem>& skills,
                                          const QList<LockFileEntry>& entries, bool dryRun);
};
