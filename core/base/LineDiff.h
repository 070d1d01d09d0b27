#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The difference between two texts as lines, in the unified form people read in git and patch: "@@ -a,b +c,d @@"
// hunks with `context` unchanged lines around each change, removed lines led by "-", added ones by "+".
namespace LineDiff {

// Empty when the texts are equal; nothing when they differ in more than `maximumEdits` lines (the diff would be
// slow to make and too long to read).
std::optional<QString> unified(const QList<QByteArray>& before, const QList<QByteArray>& after, int context = 3,
                               int maximumEdits = 4000);

} // namespace LineDiff
