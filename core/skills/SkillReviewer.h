#pragma once

#include "core/skills/SkillReview.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Reads a skill folder the way an attacker would hope nobody does: every file, every hidden character, every
// command that fetches and runs something. Nothing is executed and nothing goes to the network. Links inside the
// folder are reported, never followed. A finding means "look here", not "this is malware", and no finding means
// only that none of the known patterns matched.
class SkillReviewer {
public:
    // Larger files are reported and not read: no honest skill needs them, and reading them costs the user.
    static constexpr qint64 largeFileBytes = 5 * 1024 * 1024;

    // Reviews `folder` from its files. Throws FileSystemError when the folder itself is not a readable folder;
    // an entry that cannot be read is a finding of its own.
    static SkillReview review(const QString& folder);

    // The same, remembered by the folder's content hash, so a folder that did not change is read once per
    // process for its hash and never reviewed again. Safe to call from any thread.
    static SkillReview reviewCached(const QString& folder);

    // What `after` adds or changes over `before` (an update's new version over the installed one): the review
    // of `after` keeping only findings in added or changed files (and those about the folder itself).
    static SkillReview reviewChanges(const QString& before, const QString& after);

    // The findings of one text file's bytes. `relativePath` decides which rules apply: the HTML comment and
    // `allowed-tools` rules read only the top SKILL.md, the inline-command rule only Markdown files.
    static QList<ReviewFinding> reviewText(QByteArrayView bytes, const QString& relativePath);

    // Text safe to show anywhere: control, bidirectional, zero-width and tag characters written as "\u200B" or
    // "\u{E0041}" escapes (and tabs as "\t"), so a finding shows what was hidden instead of hiding it again.
    static QString escaped(QStringView text);
};
