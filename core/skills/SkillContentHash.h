#pragma once

#include "core/base/CorvalaError.h"

#include <QList>
#include <QString>

// One difference between two versions of a skill folder.
struct SkillFileChange {
    enum class Kind { added, removed, changed };

    QString path; // relative to the skill folder, "/" between components
    Kind kind = Kind::changed;
    // Both sides (or the one side there is) are UTF-8 text without NUL bytes; then the counts hold lines added
    // and removed, otherwise they stay 0.
    bool isText = false;
    int addedLines = 0;
    int removedLines = 0;
    // For a text file when asked for: the unified diff from the old lines to the new ones; empty when the change
    // is too large to list line by line.
    QString diff;

    friend bool operator==(const SkillFileChange&, const SkillFileChange&) = default;
};

// A fingerprint of a skill folder that stays the same wherever the folder is copied to: every entry's relative
// path (by its bytes), its kind, whether a file is executable (the only mode git keeps, so a different umask on
// another machine reads the same), a file's bytes and a link's text. Links are never followed; FIFOs, sockets
// and devices are left out, as the installer's copy leaves them out.
//
// Files are read in pieces, never whole: a large skill costs time, not memory. A file over `maximumFileBytes` is
// refused (the installer's copy refuses it too), so a huge or sparse file fails at once with its name.
class SkillContentHash {
public:
    static constexpr qint64 maximumFileBytes = qint64(1) << 30;
    // Line counts are given for text files up to this size on both sides; larger ones count as binary.
    static constexpr qint64 maximumCountedBytes = qint64(16) << 20;

    // The refusal of a file over maximumFileBytes, as the hash and the installer's copy give it.
    static FileSystemError fileTooLarge(const QString& path, qint64 size);

    // "sha256:<64 hex digits>". Throws FileSystemError when the folder or an entry in it cannot be read.
    static QString compute(const QString& folder);

    // What turns `before` into `after`, sorted by path. Folders count only when they are empty (their files
    // say everything else). Throws FileSystemError like compute().
    // `withDiffs` also makes each text change's `diff`.
    static QList<SkillFileChange> compare(const QString& before, const QString& after, bool withDiffs = false);
};
