#pragma once

#include "core/skills/SkillChecks.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>

// A file or folder beside SKILL.md.
struct AuxiliaryEntry {
    QString id; // the path of `url`
    QString name;
    QString url; // as listed inside the skill directory: not standardised, links not resolved
    bool isDirectory = false;

    AuxiliaryEntry() = default;
    AuxiliaryEntry(QString name, QString url, bool isDirectory);

    friend bool operator==(const AuxiliaryEntry&, const AuxiliaryEntry&) = default;
};

// One skill directory of the repository: <root>/<group>/<directoryName>/SKILL.md.
struct SkillItem {
    QString id; // group + "/" + directoryName
    QString group;
    QString directoryName;
    QString name;
    QString description;
    QString sourceURL;        // the skill directory, standardised; every link points here
    QString skillMarkdownURL; // the SKILL.md file, standardised
    // SKILL.md without its front matter, as valid UTF-8. Kept undecoded: the bodies are most of what a large
    // repository holds in memory, and only the one skill on screen is ever read as text.
    QByteArray markdownContent;
    QList<AuxiliaryEntry> auxiliaryEntries;
    // A scan reads at most `SkillScanner::markdownReadLimit` bytes of SKILL.md; past that the body is cut and
    // the file's whole size is kept to say so.
    qint64 markdownFileSize = 0;
    bool isMarkdownTruncated = false;
    // What agents would reject or mis-read, most severe first; never changes what the fields above show.
    QList<SkillFinding> findings;

    SkillItem() = default;
    SkillItem(QString group, QString directoryName, QString name, QString description, QString sourceURL,
              QString skillMarkdownURL, QByteArray markdownContent, QList<AuxiliaryEntry> auxiliaryEntries);

    QString markdownText() const { return QString::fromUtf8(markdownContent); }

    friend bool operator==(const SkillItem&, const SkillItem&) = default;
};

size_t qHash(const AuxiliaryEntry& entry, size_t seed = 0) noexcept;
size_t qHash(const SkillItem& skill, size_t seed = 0) noexcept;

Q_DECLARE_METATYPE(SkillItem)
