#pragma once

#include "core/skills/SkillChecks.h"
#include "core/skills/SkillItem.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <optional>

// What a scan takes from one skill folder.
struct SkillFolderContents {
    QByteArray text; // SKILL.md as read, valid UTF-8 without a byte-order mark; empty unless `outcome` is `read`
    qint64 size = 0; // the whole file's size when it was cut
    bool truncated = false;
    SkillChecks::ReadOutcome outcome = SkillChecks::ReadOutcome::read;
    QList<AuxiliaryEntry> auxiliaryEntries; // folders first, then files, each part by name
    QStringList nestedSkillFolders;         // folders beside SKILL.md that hold a SKILL.md of their own
};

// Reads a skill folder through one descriptor opened relative to its group's: SKILL.md, the listing and the
// nested checks each look up a name inside the folder instead of walking the whole path again.
namespace SkillFolderReader {

// `name` is the folder as listed in the group open at `groupFolder`; `path` is its standardised path, which the
// auxiliary entries' URLs start with. Absent when the folder holds no SKILL.md (links followed) or is gone: it is
// not a skill. A SKILL.md that is there but cannot be read, or is not UTF-8, still makes a skill.
std::optional<SkillFolderContents> read(int groupFolder, const QString& name, const QString& path);

} // namespace SkillFolderReader
