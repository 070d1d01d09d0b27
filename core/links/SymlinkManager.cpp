#include "core/links/SymlinkManager.h"

#include "core/fs/BeneathPath.h"
#include "core/fs/FileSystem.h"
#include "core/links/StatusVocabulary.h"
#include "core/links/SymlinkStatusContext.h"

#include <QCoreApplication>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace {

const QString& unreadableLinkText() {
    static const QString text = QStringLiteral("(无法解析)");
    return text;
}

const QString& compatibilityLinkText() {
    static const QString text = QStringLiteral("../.agents/skills");
    return text;
}

SymlinkError filesystemError(const FileSystemError& error) {
    return SymlinkError::filesystemError(error.description());
}

bool isLineBreak(QChar c) {
    switch (c.unicode()) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

QStringView trimmedSpacesAndTabs(QStringView piece) {
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (!piece.isEmpty() && blank(piece.front()))
        piece = piece.sliced(1);
    while (!piece.isEmpty() && blank(piece.back()))
        piece.chop(1);
    return piece;
}

// Bytes that are not valid UTF-8 become replacement characters here; that only matters for the lines we look
// for, which are ASCII. The file itself is never rewritten from this decoded form.
QSet<QString> presentLines(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes);
    QSet<QString> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isLineBreak(text.at(i))) {
            lines.insert(trimmedSpacesAndTabs(QStringView(text).sliced(start, i - start)).toString());
            start = i + 1;
        }
    }
    return lines;
}

const QStringList& excludeLines() {
    static const QStringList lines{QStringLiteral(".agents/skills"), QStringLiteral(".claude/skills")};
    return lines;
}

QString gitDirectoryPath(const ProjectItem& project) {
    return FileSystem::appendingPath(project.path, QStringLiteral(".git"));
}

QString gitExcludePath(const ProjectItem& project) {
    return FileSystem::appendingPath(project.path, QStringLiteral(".git/info/exclude"));
}

QString claudeSkillsPath(const ProjectItem& project) {
    return FileSystem::appendingPath(project.path, QStringLiteral(".claude/skills"));
}

// For a project's target: the skills directory (and `name` in it, when given) reached from the project folder
// through real folders only, made on the way with `create`. Nothing to check for an agent's own folder.
void requireRealFolders(const AgentTarget& target, const QString& name, bool create) {
    if (target.ownerFolder.isEmpty())
        return;
    const QString relative = target.skillsDirectoryURL.mid(target.ownerFolder.size() + 1);
    try {
        if (create)
            ::close(BeneathPath::openFolder(target.ownerFolder, relative, true));
        if (!name.isEmpty())
            BeneathPath::entryType(target.ownerFolder, relative + QLatin1Char('/') + name);
    } catch (const CorvalaError& error) {
        throw SymlinkError::filesystemError(error.description());
    }
}

} // namespace

QString SymlinkStatus::statusText() const {
    return statusLook(*this, StatusPlace::badge).words;
}

size_t qHash(const SymlinkStatus& status, size_t seed) noexcept {
    return qHashMulti(seed, int(status.kind), status.path);
}

SymlinkError::SymlinkError(Kind kind, QString payload)
    : m_kind(kind)
    , m_payload(std::move(payload)) {}

QString SymlinkError::description() const {
    switch (m_kind) {
    case Kind::ignoredTargetName:
        return QCoreApplication::translate("SymlinkError", "受保护的系统目录名，已禁止操作：") + m_payload;
    case Kind::conflictEntityExists:
        return QCoreApplication::translate("SymlinkError", "目标位置存在实体目录或文件，无法覆盖：") + m_payload;
    case Kind::refusingToDeleteNonSymlink:
        return QCoreApplication::translate("SymlinkError", "安全拦截：目标不是软链接，拒绝删除实体路径 ") + m_payload;
    case Kind::foreignLinkKept:
        return QCoreApplication::translate("SymlinkError", "此处已有指向别处的软链接，未替换：") + m_payload;
    case Kind::filesystemError:
        break;
    }
    return m_payload;
}

QString SymlinkManager::linkURL(const SkillItem& skill, const AgentTarget& target) const {
    // Plain concatenation: this runs for every skill and target on every reload, and both parts are already
    // standardised.
    const QString& directory = target.skillsDirectoryURL;
    if (directory.endsWith(QLatin1Char('/')))
        return directory + skill.directoryName;
    return directory + QLatin1Char('/') + skill.directoryName;
}

SymlinkStatus SymlinkManager::status(const SkillItem& skill, const AgentTarget& target) const {
    SymlinkStatusContext direct(SymlinkStatusContext::Caching::off);
    return status(skill, target, direct);
}

SymlinkStatus SymlinkManager::status(const SkillItem& skill, const AgentTarget& target,
                                     SymlinkStatusContext& context) const {
    if (target.ignoredEntryNames.contains(skill.directoryName))
        return SymlinkStatus::notLinked();
    switch (context.entryType(target.skillsDirectoryURL, skill.directoryName)) {
    case FileSystem::FileType::notFound:
        return SymlinkStatus::notLinked();
    case FileSystem::FileType::symlink:
        break;
    default:
        return SymlinkStatus::conflictEntity();
    }
    const QString text = context.linkText(target.skillsDirectoryURL, skill.directoryName);
    if (text.isNull())
        return SymlinkStatus::linkedElsewhere(unreadableLinkText());

    const bool absolute = text.startsWith(QLatin1Char('/'));
    // The links we create hold exactly the source path, and equal absolute paths resolve alike: the common case
    // needs neither standardising nor resolving.
    if (absolute && text == skill.sourceURL)
        return SymlinkStatus::linked();
    const QString source = FileSystem::standardizedPath(skill.sourceURL);
    QString pointee;
    if (absolute) {
        if (FileSystem::standardizedPath(text) == source)
            return SymlinkStatus::linked();
        pointee = text;
    } else {
        // The kernel reads a relative text from the directory that really holds the link, which differs from
        // the configured path when the agent's folder is itself a link (a dotfiles checkout, for instance).
        pointee = context.resolvedPath(target.skillsDirectoryURL) + QLatin1Char('/') + text;
    }
    const QString resolved = context.resolvedPath(pointee);
    if (resolved == context.resolvedPath(source))
        return SymlinkStatus::linked();
    // Only a foreign link costs this one more look: the kernel's own answer to whether the link leads anywhere.
    if (!FileSystem::exists(linkURL(skill, target)))
        return SymlinkStatus::danglingLink(resolved);
    return SymlinkStatus::linkedElsewhere(resolved);
}

namespace {

QString repositoryRootOf(const SkillItem& skill) {
    return FileSystem::parentPath(FileSystem::parentPath(FileSystem::standardizedPath(skill.sourceURL)));
}

// Refuses places a link must not be made in: a home the agent's variable names that is not there (made, it would
// hide a typo or an unmounted disk), and a folder inside the repository that the scanner would read as a group
// (a link there is a second copy of a skill in the list). Hidden folders there are never scanned.
void checkLinkFolder(const SkillItem& skill, const AgentTarget& target) {
    if (!target.homeFromVariable.isEmpty() && !FileSystem::isDirectory(target.homeFromVariable)) {
        throw SymlinkError::filesystemError(
            target.homeVariable + QCoreApplication::translate("SymlinkManager", " 指向的目录不存在，不会替它创建：") +
            target.homeFromVariable);
    }
    const QString root = SymlinkStatusContext::freshlyResolvedPath(repositoryRootOf(skill));
    const QString folder = SymlinkStatusContext::freshlyResolvedPath(target.skillsDirectoryURL);
    if (folder != root && !folder.startsWith(root + QLatin1Char('/')))
        return;
    const QStringList below = folder.mid(root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const bool hidden = std::any_of(below.cbegin(), below.cend(),
                                    [](const QString& name) { return name.startsWith(QLatin1Char('.')); });
    if (!hidden) {
        throw SymlinkError::filesystemError(
            QCoreApplication::translate("SymlinkManager", "目标目录位于技能仓库之内，拒绝在其中创建软链接：") +
            target.skillsDirectoryURL);
    }
}

} // namespace

void SymlinkManager::enable(const SkillItem& skill, const AgentTarget& target, bool replaceExistingSymlink) {
    if (target.ignoredEntryNames.contains(skill.directoryName))
        throw SymlinkError::ignoredTargetName(skill.directoryName);
    checkLinkFolder(skill, target);
    requireRealFolders(target, skill.directoryName, true);
    const QString link = linkURL(skill, target);
    switch (status(skill, target).kind) {
    case SymlinkStatus::Kind::linked:
        return;
    case SymlinkStatus::Kind::conflictEntity:
        throw SymlinkError::conflictEntityExists(link);
    case SymlinkStatus::Kind::linkedElsewhere:
    case SymlinkStatus::Kind::danglingLink:
        if (!replaceExistingSymlink)
            throw SymlinkError::conflictEntityExists(link);
        safelyRemoveSymlink(link);
        break;
    case SymlinkStatus::Kind::notLinked:
        break;
    }
    try {
        FileSystem::createDirectories(target.skillsDirectoryURL);
        // symlink(2) refuses to replace anything, so an entry that appeared since the check above survives.
        FileSystem::createSymlink(FileSystem::standardizedPath(skill.sourceURL), link);
    } catch (const FileSystemError& error) {
        throw filesystemError(error);
    }
}

void SymlinkManager::disable(const SkillItem& skill, const AgentTarget& target) {
    if (target.ignoredEntryNames.contains(skill.directoryName))
        throw SymlinkError::ignoredTargetName(skill.directoryName);
    requireRealFolders(target, skill.directoryName, false);
    safelyRemoveSymlink(linkURL(skill, target));
}

void SymlinkManager::safelyRemoveSymlink(const QString& path) const {
    int errorNumber = 0;
    switch (FileSystem::entryType(path, &errorNumber)) {
    case FileSystem::FileType::notFound:
        if (errorNumber != 0)
            throw SymlinkError::filesystemError(QCoreApplication::translate("SymlinkManager", "无法读取路径状态：") +
                                                path);
        return;
    case FileSystem::FileType::symlink:
        try {
            // Checks again right before unlinking, so a real entry swapped in meanwhile is refused too.
            FileSystem::removeSymlink(path);
        } catch (const FileSystemError& error) {
            throw filesystemError(error);
        }
        return;
    default:
        throw SymlinkError::refusingToDeleteNonSymlink(path);
    }
}

bool SymlinkManager::isUsersOwnLink(const SkillItem& skill, const SymlinkStatus& status) {
    if (!status.isForeignLink())
        return false;
    const QString resolvedRoot = SymlinkStatusContext::freshlyResolvedPath(repositoryRootOf(skill));
    // A status path is resolved as far as it exists, so a link to a skill deleted from the repository still
    // names a place inside it; an unreadable link names none and stays the user's.
    return !status.path.startsWith(resolvedRoot + QLatin1Char('/'));
}

AgentTarget SymlinkManager::projectAgentTarget(const ProjectItem& project) const {
    AgentTarget target;
    target.id = QStringLiteral("project:") + project.id;
    target.displayName = project.name;
    target.shortLabel = QStringLiteral("P");
    target.skillsDirectoryURL = FileSystem::appendingPath(project.path, QStringLiteral(".agents/skills"));
    target.isCustom = false;
    target.ownerFolder = FileSystem::standardizedPath(project.path);
    return target;
}

QString SymlinkManager::linkURL(const SkillItem& skill, const ProjectItem& project) const {
    return linkURL(skill, projectAgentTarget(project));
}

SymlinkStatus SymlinkManager::status(const SkillItem& skill, const ProjectItem& project) const {
    return status(skill, projectAgentTarget(project));
}

// A project's mount folders are reached from the project folder through real folders only: `.agents` linked to
// another agent's home (`~/.claude`, say) would make a mount write there, and an unmount remove that agent's
// own link. The project folder itself is the user's choice and may be a link.
void SymlinkManager::enable(const SkillItem& skill, const ProjectItem& project, bool ensureClaudeCompatLink) {
    try {
        // Checked first, so a refused compatibility link leaves no half-done mount behind.
        if (ensureClaudeCompatLink)
            BeneathPath::entryType(project.path, QStringLiteral(".claude/skills"));
    } catch (const CorvalaError& error) {
        throw SymlinkError::filesystemError(error.description());
    }
    enable(skill, projectAgentTarget(project), true);
    if (ensureClaudeCompatLink)
        ensureClaudeCompatibilitySymlink(project);
}

void SymlinkManager::disable(const SkillItem& skill, const ProjectItem& project) {
    disable(skill, projectAgentTarget(project));
}

void SymlinkManager::ensureClaudeCompatibilitySymlink(const ProjectItem& project) {
    const QString link = claudeSkillsPath(project);
    try {
        // Whatever the project already has there is its own choice, a real folder included.
        if (BeneathPath::entryType(project.path, QStringLiteral(".claude/skills")) != FileSystem::FileType::notFound)
            return;
        const FileSystem::Descriptor claude(BeneathPath::openFolder(project.path, QStringLiteral(".claude"), true));
        // Relative, so the project can move without breaking the link; made inside the folder just opened, so
        // it lands nowhere else.
        if (::symlinkat(FileSystem::encodedPath(compatibilityLinkText()).constData(), claude.get(), "skills") != 0)
            throw FileSystemError(link, errno);
    } catch (const CorvalaError& error) {
        throw SymlinkError::filesystemError(
            QCoreApplication::translate("SymlinkManager", "创建 .claude/skills 兼容软链失败：") + error.description());
    }
}

bool SymlinkManager::isClaudeCompatibilityLinked(const ProjectItem& project) const {
    const QString link = claudeSkillsPath(project);
    return FileSystem::entryType(link) == FileSystem::FileType::symlink &&
           FileSystem::symlinkTarget(link) == compatibilityLinkText();
}

bool SymlinkManager::isGitExcludeConfigured(const ProjectItem& project) const {
    if (!FileSystem::exists(gitDirectoryPath(project)))
        return false;
    QByteArray bytes;
    try {
        bytes = FileSystem::readFile(gitExcludePath(project));
    } catch (const FileSystemError&) {
        return false;
    }
    const QSet<QString> present = presentLines(bytes);
    for (const QString& line : excludeLines()) {
        if (!present.contains(line))
            return false;
    }
    return true;
}

void SymlinkManager::ensureGitExclude(const ProjectItem& project) {
    if (!FileSystem::exists(gitDirectoryPath(project)))
        throw SymlinkError::filesystemError(
            QCoreApplication::translate("SymlinkManager", "当前项目不是 Git 仓库（未找到 .git 目录）"));
    // A .git file (linked work tree, submodule) makes this fail: its real exclude file lives elsewhere, and
    // nothing is written. `.git`, `info` and the file itself must be real: a link (`exclude -> ~/.bashrc`) would
    // have the lines appended to whatever it leads to.
    ::close(BeneathPath::openFolder(project.path, QStringLiteral(".git/info"), true));
    BeneathPath::requireNoLinks(project.path, QStringLiteral(".git/info/exclude"));

    const QString excludePath = gitExcludePath(project);
    QByteArray bytes;
    try {
        bytes = FileSystem::readFile(excludePath);
    } catch (const FileSystemError&) {
        // Only a missing file starts empty: rewriting one we could not read would throw its content away.
        if (FileSystem::exists(excludePath))
            throw;
    }

    const QSet<QString> present = presentLines(bytes);
    QStringList missing;
    for (const QString& line : excludeLines()) {
        if (!present.contains(line))
            missing.append(line);
    }
    if (missing.isEmpty())
        return;

    // Appended to the bytes as read, so everything already there stays byte for byte, whatever its encoding.
    if (!bytes.isEmpty() && !bytes.endsWith('\n'))
        bytes.append('\n');
    bytes.append(missing.join(QLatin1Char('\n')).toUtf8());
    bytes.append('\n');
    FileSystem::writeFileAtomically(excludePath, bytes);
}
