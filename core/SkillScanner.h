#pragma once

#include "SkillChecks.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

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

// Turns the two-level repository tree into skills and groups. Keeps nothing between scans.
class SkillScanner {
public:
    struct ScanResult {
        QList<SkillItem> skills; // by group, then by name
        QStringList groups;      // groups holding at least one skill
        // Every directory the scan listed or looked into: the root, each group (with skills or not) and each
        // skill folder (with SKILL.md or not yet), so that a watch on them sees every change a scan would see.
        QStringList directories;
    };

    // The most of one SKILL.md a scan reads; its front matter must end within it.
    static constexpr qsizetype markdownReadLimit = 1024 * 1024;

    struct ParsedMarkdown {
        std::optional<QString> name;
        std::optional<QString> description;
        QByteArray body; // UTF-8
    };

    // Whether each skill keeps its SKILL.md body. A command that shows no body need not hold ten thousand of them:
    // the file is still read whole (its checks need every byte), but nothing of it outlives its skill's turn.
    enum class Bodies { kept, dropped };

    explicit SkillScanner(QString rootURL, Bodies bodies = Bodies::kept);

    const QString& rootURL() const { return m_rootURL; }
    Bodies bodies() const { return m_bodies; }
    bool rootExists() const;

    // Throws FileSystemError when the root or a group directory cannot be listed.
    ScanResult scan() const;

    // `text` is valid UTF-8 without a byte-order mark. Without front matter the body is `text` itself, untouched;
    // with `Bodies::dropped` it is left empty.
    static ParsedMarkdown parseFrontmatter(const QByteArray& text, Bodies bodies = Bodies::kept);

    // Creates <root>/agents/hello-skill/SKILL.md unless it exists. Throws FileSystemError.
    static void bootstrapDefaultRepository(const QString& root);

private:
    QString m_rootURL;
    Bodies m_bodies = Bodies::kept;
};
