#pragma once

#include <QByteArrayView>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// What an agent would make of a skill. Agents read SKILL.md with real YAML parsers and the Agent Skills format
// rules, and drop a skill that fails without a word; these checks say so beforehand. They never change what the
// lenient scanner shows.
enum class FindingSeverity {
    error,   // agents will not load the skill
    warning, // some agents will mis-read it
    notice,
};

struct SkillFinding {
    FindingSeverity severity = FindingSeverity::notice;
    QString code;    // stable, for scripts: "yaml-syntax", "name-mismatch", …
    QString message; // one short line for people
    int line = 0;    // 1-based line of SKILL.md, 0 when the finding is about the whole skill
    QString hint;    // how to fix it

    friend bool operator==(const SkillFinding&, const SkillFinding&) = default;
};

size_t qHash(const SkillFinding& finding, size_t seed = 0) noexcept;

Q_DECLARE_METATYPE(SkillFinding)

namespace SkillChecks {

// How SKILL.md came off the disk: the checks see the same bytes the scan read, never a second read.
enum class ReadOutcome { read, unreadable, notUtf8 };

// The front matter and the format rules. `bytes` is the file as read (a leading byte-order mark allowed).
QList<SkillFinding> checkDocument(QByteArrayView bytes, ReadOutcome outcome, const QString& directoryName);

// Findings that need the whole repository: one per skill whose directory name another group also uses.
// `directoryNames` are the skills' directory names in scan order; the answer has one list per skill.
QList<QList<SkillFinding>> checkDirectoryNames(const QList<QString>& directoryNames, const QList<QString>& groups);

SkillFinding nestedSkillFinding(const QString& folderName);

QString severityCode(FindingSeverity severity); // "error", "warning", "notice"
QString severityText(FindingSeverity severity); // "错误", "警告", "提示"

// The most severe finding first, then by line; stable otherwise.
void sortFindings(QList<SkillFinding>& findings);
// The severity of the most severe of sorted findings; absent when there are none.
std::optional<FindingSeverity> worstSeverity(const QList<SkillFinding>& sortedFindings);

} // namespace SkillChecks
