#include "core/skills/SkillScanner.h"

#include "core/base/Collation.h"
#include "core/base/CorvalaError.h"
#include "core/fs/BeneathPath.h"
#include "core/fs/FileSystem.h"
#include "core/skills/SkillFolderReader.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

const QString skillFileName = QStringLiteral("SKILL.md");

bool isSpaceOrTab(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QStringView trimmedSpacesAndTabs(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceOrTab(text[begin]))
        ++begin;
    while (end > begin && isSpaceOrTab(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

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

qsizetype indentation(QStringView line) {
    qsizetype count = 0;
    while (count < line.size() && isSpaceOrTab(line[count]))
        ++count;
    return count;
}

QString unquoted(QStringView value) {
    if (value.size() >= 2) {
        const QChar first = value.front();
        const QChar last = value.back();
        if ((first == QLatin1Char('"') && last == QLatin1Char('"')) ||
            (first == QLatin1Char('\'') && last == QLatin1Char('\'')))
            return value.sliced(1, value.size() - 2).toString();
    }
    return value.toString();
}

enum class BlockStyle { literal, folded };

// "|" or ">", then an optional chomping sign and an optional indentation digit in either order ("|-", ">+2",
// "|2-"). Chomping does not matter to us because the value is trimmed anyway.
std::optional<BlockStyle> blockIndicator(QStringView value, int* indentationDigit) {
    if (value.isEmpty() || value.size() > 3)
        return std::nullopt;
    const QChar head = value.front();
    if (head != QLatin1Char('|') && head != QLatin1Char('>'))
        return std::nullopt;
    bool sawChomp = false;
    bool sawDigit = false;
    *indentationDigit = 0;
    for (QChar c : value.sliced(1)) {
        if ((c == QLatin1Char('-') || c == QLatin1Char('+')) && !sawChomp) {
            sawChomp = true;
        } else if (c >= QLatin1Char('1') && c <= QLatin1Char('9') && !sawDigit) {
            sawDigit = true;
            *indentationDigit = c.digitValue();
        } else {
            return std::nullopt;
        }
    }
    return head == QLatin1Char('|') ? BlockStyle::literal : BlockStyle::folded;
}

// Joins continuation lines the way YAML reads them: a literal block keeps its line breaks (and any indentation
// beyond the block's own), a folded block or a plain multi-line value becomes one line with single spaces, where
// each blank line stands for a line break.
QString joinedContinuation(const std::vector<QStringView>& lines, std::optional<BlockStyle> style,
                           qsizetype blockIndentation) {
    QString value;
    if (style == BlockStyle::literal) {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i > 0)
                value += QLatin1Char('\n');
            const QStringView line = lines[i];
            const qsizetype strip = std::min(indentation(line), blockIndentation);
            value += trimmedSpacesAndTabs(line).isEmpty() ? QStringView() : line.sliced(strip);
        }
        return value;
    }
    bool pendingSpace = false;
    for (const QStringView line : lines) {
        const QStringView content = trimmedSpacesAndTabs(line);
        if (content.isEmpty()) {
            value += QLatin1Char('\n');
            pendingSpace = false;
            continue;
        }
        if (pendingSpace)
            value += QLatin1Char(' ');
        value += content;
        pendingSpace = true;
    }
    return value;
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
            QList<SkillFinding> findings = SkillChecks::checkDocument(folder->text, folder->outcome, skillEntry.name);
            for (const QString& nested : std::as_const(folder->nestedSkillFolders))
                findings.append(SkillChecks::nestedSkillFinding(nested));
            ParsedMarkdown parsed = parseFrontmatter(folder->text, m_bodies);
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

namespace {

bool isDelimiter(QByteArrayView line) {
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && (line[begin] == ' ' || line[begin] == '\t'))
        ++begin;
    while (end > begin && (line[end - 1] == ' ' || line[end - 1] == '\t'))
        --end;
    return line.sliced(begin, end - begin) == QByteArrayView("---");
}

// The lines between the two delimiters, each without its line break.
void parseHeader(const std::vector<QStringView>& lines, SkillScanner::ParsedMarkdown& parsed) {
    size_t i = 0;
    while (i < lines.size()) {
        const QStringView rawLine = lines[i++];
        const QStringView line = trimmedSpacesAndTabs(rawLine);
        if (line.isEmpty() || line.front() == QLatin1Char('#'))
            continue;
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QStringView key = trimmedSpacesAndTabs(line.first(colon));
        const QStringView rawValue = trimmedSpacesAndTabs(line.sliced(colon + 1));

        QString value;
        int indentationDigit = 0;
        const std::optional<BlockStyle> style = blockIndicator(rawValue, &indentationDigit);
        if (rawValue.isEmpty() || style) {
            // A block scalar or a plain value carried on the following, deeper-indented lines: those lines belong
            // to this key and must never be read as keys of their own.
            const qsizetype keyIndentation = indentation(rawLine);
            std::vector<QStringView> continuation;
            size_t next = i;
            size_t consumed = i;
            while (next < lines.size()) {
                const QStringView candidate = lines[next];
                if (trimmedSpacesAndTabs(candidate).isEmpty()) {
                    ++next;
                    continue;
                }
                if (indentation(candidate) <= keyIndentation)
                    break;
                continuation.insert(continuation.end(), lines.begin() + qsizetype(consumed),
                                    lines.begin() + qsizetype(next) + 1);
                consumed = ++next;
            }
            i = consumed;
            qsizetype blockIndentation = keyIndentation + indentationDigit;
            if (indentationDigit == 0 && !continuation.empty()) {
                for (QStringView candidate : continuation) {
                    if (!trimmedSpacesAndTabs(candidate).isEmpty()) {
                        blockIndentation = indentation(candidate);
                        break;
                    }
                }
            }
            value = joinedContinuation(continuation, style, blockIndentation).trimmed();
            // A plain value may be a quoted scalar spread over lines; block contents are literal text.
            if (!style)
                value = unquoted(value);
        } else {
            value = unquoted(rawValue);
        }

        if (key == QLatin1String("name"))
            parsed.name = std::move(value);
        else if (key == QLatin1String("description"))
            parsed.description = std::move(value);
    }
}

} // namespace

SkillScanner::ParsedMarkdown SkillScanner::parseFrontmatter(const QByteArray& input, Bodies bodies) {
    QByteArray normalized = input;
    if (normalized.contains('\r'))
        normalized.replace("\r\n", "\n");

    // Only the front matter is cut into lines and decoded: the body behind it is most of the file and is taken
    // whole, as bytes.
    const QByteArrayView text(normalized);
    const qsizetype firstEnd = text.indexOf('\n');
    if (firstEnd < 0 || !isDelimiter(text.first(firstEnd)))
        return {std::nullopt, std::nullopt, bodies == Bodies::kept ? input : QByteArray()};
    const qsizetype headerStart = firstEnd + 1;
    qsizetype closingStart = headerStart;
    qsizetype bodyStart = -1;
    while (closingStart <= text.size()) {
        const qsizetype newline = text.indexOf('\n', closingStart);
        const qsizetype lineEnd = newline < 0 ? text.size() : newline;
        if (isDelimiter(text.sliced(closingStart, lineEnd - closingStart))) {
            bodyStart = newline < 0 ? text.size() : newline + 1;
            break;
        }
        if (newline < 0)
            break;
        closingStart = newline + 1;
    }
    if (bodyStart < 0)
        return {std::nullopt, std::nullopt, bodies == Bodies::kept ? input : QByteArray()};

    // Every header line ends with "\n", the one before the closing delimiter included.
    const QString header = QString::fromUtf8(text.sliced(headerStart, closingStart - headerStart));
    std::vector<QStringView> lines;
    for (qsizetype start = 0; start < header.size();) {
        const qsizetype newline = header.indexOf(QLatin1Char('\n'), start);
        lines.push_back(QStringView(header).sliced(start, newline - start));
        start = newline + 1;
    }

    ParsedMarkdown parsed;
    parseHeader(lines, parsed);
    if (bodies == Bodies::kept)
        parsed.body = trimmedLineBreaks(text.sliced(bodyStart));
    return parsed;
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
