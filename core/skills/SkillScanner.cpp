#include "core/skills/SkillScanner.h"

#include "core/base/Collation.h"
#include "core/base/CorvalaError.h"
#include "core/fs/BeneathPath.h"
#include "core/fs/FileSystem.h"
#include "core/skills/SkillFolderReader.h"
#include "core/skills/SkillFrontMatter.h"
#include "core/skills/SkillHeaderChecks.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

const QString skillFileName = QStringLiteral("SKILL.md");

// The line breaks Unicode knows, read from UTF-8: U+000A–U+000D, U+0085, U+2028 and U+2029.
QByteArray trimmedLineBreaks(QByteArrayView text) {
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(text[i]); };
    const auto isAsciiBreak = [](unsigned char c) { return c >= 0x0A && c <= 0x0D; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end) {
        if (isAsciiBreak(byte(begin)))
            begin += 1;
        else if (end - begin >= 2 && byte(begin) == 0xC2 && byte(begin + 1) == 0x85)
            begin += 2;
        else if (end - begin >= 3 && byte(begin) == 0xE2 && byte(begin + 1) == 0x80 &&
                 (byte(begin + 2) == 0xA8 || byte(begin + 2) == 0xA9))
            begin += 3;
        else
            break;
    }
    // Valid UTF-8 never has 0xC2 or 0xE2 as a continuation byte, so a match at the end is a whole character.
    while (end > begin) {
        if (isAsciiBreak(byte(end - 1)))
            end -= 1;
        else if (end - begin >= 2 && byte(end - 2) == 0xC2 && byte(end - 1) == 0x85)
            end -= 2;
        else if (end - begin >= 3 && byte(end - 3) == 0xE2 && byte(end - 2) == 0x80 &&
                 (byte(end - 1) == 0xA8 || byte(end - 1) == 0xA9))
            end -= 3;
        else
            break;
    }
    return text.sliced(begin, end - begin).toByteArray();
}

// The name and description as shown, and the body behind the header. Values are trimmed: a block scalar's
// closing line break or a quoted value's outer spaces are not part of what a list shows.
SkillScanner::ParsedMarkdown parsedMarkdown(const QByteArray& input, const SkillFrontMatter::Location& location,
                                            SkillScanner::Bodies bodies) {
    const bool keepBody = bodies == SkillScanner::Bodies::kept;
    if (location.shape != SkillFrontMatter::Location::Shape::closed)
        return {std::nullopt, std::nullopt, keepBody ? input : QByteArray()};
    const SkillFrontMatter::Reading reading = SkillFrontMatter::read(location.header);
    const auto shown = [&](QStringView key) -> std::optional<QString> {
        std::optional<QString> value = SkillFrontMatter::text(reading.fields, key);
        if (value)
            *value = value->trimmed();
        return value;
    };
    SkillScanner::ParsedMarkdown parsed{shown(u"name"), shown(u"description"), {}};
    if (keepBody) {
        // Only the body is copied out of the file, and its line ends folded only when it has any to fold.
        const QByteArrayView rest = QByteArrayView(input).sliced(location.bodyStart);
        if (rest.contains('\r'))
            parsed.body = trimmedLineBreaks(rest.toByteArray().replace("\r\n", "\n"));
        else
            parsed.body = trimmedLineBreaks(rest);
    }
    return parsed;
}

QString childPath(const QString& directory, const QString& name) {
    // Names from a listing never hold "/" or dot components, so plain concatenation is already standardised.
    if (directory == QLatin1String("/"))
        return QLatin1Char('/') + name;
    return directory + QLatin1Char('/') + name;
}

} // namespace

SkillScanner::SkillScanner(QString rootURL, Bodies bodies)
    : m_rootURL(FileSystem::standardizedPath(rootURL))
    , m_bodies(bodies) {}

bool SkillScanner::rootExists() const {
    return FileSystem::isDirectory(m_rootURL);
}

SkillScanner::ScanResult SkillScanner::scan() const {
    if (!FileSystem::exists(m_rootURL))
        return {};
    QStringList directories{m_rootURL};

    struct Group {
        QString name;
        QList<SkillItem> skills;
    };
    std::vector<Group> groups;

    for (FileSystem::DirectoryEntry& groupEntry : FileSystem::listDirectory(m_rootURL)) {
        // The listing's own type: a link to a directory is not a group, and no extra lstat is needed.
        if (groupEntry.type != FileSystem::FileType::directory)
            continue;
        const QString groupPath = childPath(m_rootURL, groupEntry.name);
        directories.append(groupPath);
        Group group{std::move(groupEntry.name), {}};
        const int groupFolder =
            ::open(FileSystem::encodedPath(groupPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (groupFolder < 0)
            throw FileSystemError(groupPath, errno);
        const FileSystem::Descriptor closer(groupFolder);
        for (FileSystem::DirectoryEntry& skillEntry : FileSystem::listOpenDirectory(groupFolder, groupPath)) {
            if (skillEntry.type != FileSystem::FileType::directory)
                continue;
            QString sourceURL = childPath(groupPath, skillEntry.name);
            directories.append(sourceURL);
            std::optional<SkillFolderContents> folder =
                SkillFolderReader::read(groupFolder, skillEntry.name, sourceURL);
            if (!folder)
                continue;
            const SkillFrontMatter::Location location = SkillFrontMatter::locate(folder->text);
            QList<SkillFinding> findings =
                SkillChecks::checkLocatedDocument(folder->text, location, folder->outcome, skillEntry.name);
            for (const QString& nested : std::as_const(folder->nestedSkillFolders))
                findings.append(SkillChecks::nestedSkillFinding(nested));
            ParsedMarkdown parsed = parsedMarkdown(folder->text, location, m_bodies);
            QString name = parsed.name && !parsed.name->isEmpty() ? std::move(*parsed.name) : skillEntry.name;
            QString skillMarkdownURL = childPath(sourceURL, skillFileName);
            group.skills.append(SkillItem(group.name, std::move(skillEntry.name), std::move(name),
                                          parsed.description.value_or(QString()), std::move(sourceURL),
                                          std::move(skillMarkdownURL), std::move(parsed.body),
                                          std::move(folder->auxiliaryEntries)));
            group.skills.last().markdownFileSize = folder->size;
            group.skills.last().isMarkdownTruncated = folder->truncated;
            group.skills.last().findings = std::move(findings);
        }
        if (!group.skills.isEmpty())
            groups.push_back(std::move(group));
    }

    // Skills of one group sit together in listing order, so sorting each group by name and then the groups by
    // name gives "by group, then by name" while staying a well-defined order even when two group names differ
    // only in case (which the case-insensitive compare calls equal).
    for (Group& group : groups)
        Collation::stableSortBy(group.skills, [](const SkillItem& skill) -> const QString& { return skill.name; });
    Collation::stableSortBy(groups, [](const Group& group) -> const QString& { return group.name; });

    ScanResult result;
    result.directories = std::move(directories);
    qsizetype total = 0;
    for (const Group& group : groups)
        total += group.skills.size();
    result.skills.reserve(total);
    result.groups.reserve(qsizetype(groups.size()));
    for (Group& group : groups) {
        result.groups.append(group.name);
        result.skills.append(std::move(group.skills));
    }

    QList<QString> directoryNames;
    QList<QString> groupNames;
    directoryNames.reserve(result.skills.size());
    groupNames.reserve(result.skills.size());
    for (const SkillItem& skill : std::as_const(result.skills)) {
        directoryNames.append(skill.directoryName);
        groupNames.append(skill.group);
    }
    const QList<QList<SkillFinding>> shared = SkillChecks::checkDirectoryNames(directoryNames, groupNames);
    for (qsizetype i = 0; i < result.skills.size(); ++i) {
        if (shared[i].isEmpty())
            continue;
        QList<SkillFinding>& findings = result.skills[i].findings;
        findings.append(shared[i]);
        SkillChecks::sortFindings(findings);
    }
    return result;
}

SkillScanner::ParsedMarkdown SkillScanner::parseFrontmatter(const QByteArray& text, Bodies bodies) {
    return parsedMarkdown(text, SkillFrontMatter::locate(text), bodies);
}

void SkillScanner::bootstrapDefaultRepository(const QString& root) {
    const QString standardizedRoot = FileSystem::standardizedPath(root);
    const QString skillDirectory = FileSystem::appendingPath(standardizedRoot, QStringLiteral("agents/hello-skill"));
    // Made through real folders only: a group linked elsewhere would receive the file.
    ::close(BeneathPath::openFolder(standardizedRoot, QStringLiteral("agents/hello-skill"), true));
    const QString skillFile = childPath(skillDirectory, skillFileName);
    // Anything already there, even a dangling link, is the user's: writing through it would land elsewhere.
    if (FileSystem::entryType(skillFile) != FileSystem::FileType::notFound)
        return;
    const QStringList lines = {
        QStringLiteral("---"),
        QStringLiteral("name: hello-skill"),
        QStringLiteral("description: 示例 Skill：用于验证多智能体软链接同步是否正常工作。"),
        QStringLiteral("---"),
        QString(),
        QStringLiteral("# Hello Skill"),
        QString(),
        QStringLiteral("这是一个自动生成的示例 Skill，你可以随时修改或删除它，或在 `") + standardizedRoot +
            QStringLiteral("/<group>/<skill_name>/SKILL.md` 下添加更多 Skill。"),
    };
    FileSystem::writeFileAtomically(skillFile, lines.join(QLatin1Char('\n')).toUtf8());
}
