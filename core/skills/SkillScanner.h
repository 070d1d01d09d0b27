#pragma once

#include "core/skills/SkillChecks.h"
#include "core/skills/SkillItem.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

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
