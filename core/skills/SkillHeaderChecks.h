#pragma once

#include "core/skills/SkillChecks.h"
#include "core/skills/SkillFrontMatter.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

// The two paths of the front matter reader behind `checkDocument`. `header` is the text between the delimiter
// lines with "\n" line ends; the findings are sorted. Open to tests, which hold the quick one to the parser's
// findings.
namespace SkillChecks {

// `checkDocument` on a file whose header `location` already found, so a scan locates it once.
QList<SkillFinding> checkLocatedDocument(QByteArrayView bytes, const SkillFrontMatter::Location& location,
                                         ReadOutcome outcome, const QString& directoryName);

// Reads the header with the YAML parser: right for every header, and the costly part of a fresh check.
QList<SkillFinding> checkHeaderWithYaml(const QByteArray& header, const QString& directoryName);

// The fields the YAML parser reads from the header; absent when it fails or reads no mapping.
std::optional<QList<FrontMatterField>> yamlFields(const QByteArray& header);

// Reads plain `key: value` lines without the parser; absent for any header it does not take (see
// `SkillFrontMatter::readPlain`), which is then the parser's.
std::optional<QList<SkillFinding>> checkPlainHeader(QByteArrayView header, const QString& directoryName);

} // namespace SkillChecks
