#include "core/registry/SkillInstaller.h"

#include "core/fs/BeneathPath.h"
#include "core/fs/FileSystem.h"
#include "core/git/GitRepositoryManager.h"
#include "core/registry/RegistryClient.h"
#include "core/registry/SkillSourceLedger.h"
#include "core/skills/SkillContentHash.h"
#include "core/skills/SkillReviewer.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Removes the temporary clone on every way out; a failure to remove it must not hide the real outcome.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(QString path)
        : m_path(std::move(path)) {}
    ~TemporaryDirectory() {
        try {
            FileSystem::removeTree(m_path);
        } catch (...) {
        }
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const QString& path() const { return m_path; }

private:
    QString m_path;
};

void runGitClone(const QString& source, const QString& directory) {
    // "--" keeps a source that starts with "-" from being read as an option. The runner bounds the child like
    // every other git child: no prompt, a low-speed limit, a deadline, and an end when the program is told to stop.
    const QStringList arguments{u"clone"_s, u"--depth"_s, u"1"_s, u"--"_s, source, directory};
    const std::chrono::milliseconds deadline = GitDeadlines().network;
    const GitRepositoryManager::CommandResult result =
        GitRepositoryManager::run(arguments, GitRepositoryManager::Access::network, deadline, true);
    switch (result.ending) {
    case GitRepositoryManager::CommandResult::Ending::failedToStart:
        throw PlatformError(result.standardError);
    case GitRepositoryManager::CommandResult::Ending::exited:
        if (result.exitStatus == 0)
            return;
        if (const QString reason = GitRepositoryManager::reasonText(result.standardError); !reason.isEmpty())
            throw SkillRegistryError::gitCloneFailed(reason);
        throw SkillRegistryError::gitCloneFailed(u"未知错误"_s);
    default:
        throw GitRepositoryManager::failure(result, arguments, deadline);
    }
}

// True when the link, copied as it is into a copy of `root`, can only reach something inside that copy: a
// relative target whose walk never climbs above `root` and never passes through another link on the way.
bool linkStaysInside(const QString& root, const QString& linkPath, const QString& target) {
    if (target.isEmpty() || target.startsWith(u'/'))
        return false;
    QString current = FileSystem::parentPath(linkPath);
    qsizetype depth = linkPath.mid(root.size() + 1).count(u'/');
    const QStringList components = target.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < components.size(); ++i) {
        const QString& component = components.at(i);
        if (component == u".")
            continue;
        if (component == u"..") {
            if (depth == 0)
                return false;
            --depth;
            current = FileSystem::parentPath(current);
            continue;
        }
        current += u'/' + component;
        ++depth;
        const bool last = i == components.size() - 1;
        if (!last && FileSystem::entryType(current) == FileSystem::FileType::symlink)
            return false;
    }
    return true;
}

bool holdsSkillFile(const QString& directory) {
    const QString file = directory + u"/SKILL.md"_s;
    switch (FileSystem::entryType(file)) {
    case FileSystem::FileType::regular:
        return true;
    case FileSystem::FileType::symlink:
        return FileSystem::isRegularFile(file) && linkStaysInside(directory, file, FileSystem::symlinkTarget(file));
    default:
        return false;
    }
}

// A candidate counts only when every step from the clone root is a real directory: a link in the repository
// could otherwise make us copy a folder from anywhere on the user's disk.
bool isRealDirectoryBelow(const QString& root, const QString& relative) {
    QString current = root;
    for (const QString& component : relative.split(u'/', Qt::SkipEmptyParts)) {
        current += u'/' + component;
        if (FileSystem::entryType(current) != FileSystem::FileType::directory)
            return false;
    }
    return true;
}

std::optional<QString> searchTree(const QString& directory, const QString& skillId) {
    std::vector<FileSystem::DirectoryEntry> entries;
    try {
        entries = FileSystem::listDirectoryIncludingHidden(directory);
    } catch (const FileSystemError&) {
        return std::nullopt;
    }
    for (const FileSystem::DirectoryEntry& entry : entries) {
        if (entry.type != FileSystem::FileType::directory)
            continue;
        const QString path = directory + u'/' + entry.name;
        if (entry.name == skillId && holdsSkillFile(path))
            return path;
        if (entry.name == u".git" || entry.name == u"node_modules")
            continue;
        if (auto found = searchTree(path, skillId))
            return found;
    }
    return std::nullopt;
}

void copyFile(const QString& from, const QString& to) {
    const QByteArray source = FileSystem::encodedPath(from);
    const int input = ::open(source.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (input < 0)
        throw FileSystemError(from, errno);
    struct stat status {};
    if (::fstat(input, &status) != 0) {
        const int error = errno;
        ::close(input);
        throw FileSystemError(from, error);
    }
    // The hash of the copy reads every byte; a file it would refuse is refused before it fills the disk.
    if (status.st_size > SkillContentHash::maximumFileBytes) {
        ::close(input);
        throw SkillContentHash::fileTooLarge(from, status.st_size);
    }
    const int output =
        ::open(FileSystem::encodedPath(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, status.st_mode & 0777);
    if (output < 0) {
        const int error = errno;
        ::close(input);
        throw FileSystemError(to, error);
    }
    char buffer[64 * 1024];
    while (true) {
        const ssize_t count = ::read(input, buffer, sizeof buffer);
        if (count == 0)
            break;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(input);
            ::close(output);
            throw FileSystemError(from, error);
        }
        for (ssize_t written = 0; written < count;) {
            const ssize_t n = ::write(output, buffer + written, size_t(count - written));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                const int error = errno;
                ::close(input);
                ::close(output);
                throw FileSystemError(to, error);
            }
            written += n;
        }
    }
    ::close(input);
    if (::close(output) != 0)
        throw FileSystemError(to, errno);
}

void makeDirectory(const QString& path) {
    if (::mkdir(FileSystem::encodedPath(path).constData(), 0777) != 0)
        throw FileSystemError(path, errno);
}

// Copies the contents of `from` into the existing directory `to`. Links are never followed: one is recreated
// only when it stays inside `root` (the skill folder), so a skill cannot pull in the user's files; FIFOs,
// sockets and devices are left out. `leaveOutGit` drops a ".git" right inside `from`: the clone's own
// repository, which in the user's repository would be an embedded one whose files never reach its remote.
void copyContents(const QString& root, const QString& from, const QString& to, QStringList* skippedLinks,
                  bool leaveOutGit = false) {
    for (const FileSystem::DirectoryEntry& entry : FileSystem::listDirectoryIncludingHidden(from)) {
        if (leaveOutGit && entry.name == u".git")
            continue;
        const QString source = from + u'/' + entry.name;
        const QString destination = to + u'/' + entry.name;
        FileSystem::FileType type = entry.type;
        if (type == FileSystem::FileType::notFound || type == FileSystem::FileType::other)
            type = FileSystem::entryType(source);
        switch (type) {
        case FileSystem::FileType::directory:
            makeDirectory(destination);
            copyContents(root, source, destination, skippedLinks);
            break;
        case FileSystem::FileType::regular:
            copyFile(source, destination);
            break;
        case FileSystem::FileType::symlink: {
            const QString target = FileSystem::symlinkTarget(source);
            if (linkStaysInside(root, source, target))
                FileSystem::createSymlink(target, destination);
            else if (skippedLinks)
                skippedLinks->append(source.mid(root.size() + 1));
            break;
        }
        case FileSystem::FileType::notFound:
        case FileSystem::FileType::other:
            break;
        }
    }
}

// The size of the SKILL.md that holdsSkillFile accepted (a link to a file inside counts as that file).
qint64 skillFileSize(const QString& directory) {
    const QString file = directory + u"/SKILL.md"_s;
    struct stat status {};
    if (::stat(FileSystem::encodedPath(file).constData(), &status) != 0)
        throw FileSystemError(file, errno);
    return qint64(status.st_size);
}

// "3.1 MiB", rounded up so that a file just over the limit never reads as the limit itself.
QString mebibytesRoundedUp(qint64 bytes) {
    const qint64 tenths = (bytes * 10 + 1024 * 1024 - 1) / (1024 * 1024);
    return QString::number(tenths / 10) + u'.' + QString::number(tenths % 10) + u" MiB"_s;
}

} // namespace

std::optional<QString> SkillInstaller::locateSkillDirectory(const QString& cloneRoot, const QString& skillId,
                                                            const QString& preferredPath) {
    const QString root = FileSystem::standardizedPath(cloneRoot);
    // A recorded place is taken only while it is a real folder below the clone with its SKILL.md; "..", absolute
    // paths and links fall through to the usual search.
    if (!preferredPath.isEmpty() && !preferredPath.startsWith(u'/') && !preferredPath.split(u'/').contains(u".."_s) &&
        isRealDirectoryBelow(root, preferredPath)) {
        const QString path = FileSystem::appendingPath(root, preferredPath);
        if (holdsSkillFile(path))
            return path;
    }
    if (RegistrySkillItem::isValidSkillId(skillId)) {
        const QStringList candidates = {u"skills/"_s + skillId, skillId, u".agents/skills/"_s + skillId,
                                        u".claude/skills/"_s + skillId, u"skills/.curated/"_s + skillId};
        for (const QString& candidate : candidates) {
            const QString path = root + u'/' + candidate;
            if (isRealDirectoryBelow(root, candidate) && holdsSkillFile(path))
                return path;
        }
        if (auto found = searchTree(root, skillId))
            return found;
    }
    if (FileSystem::entryType(root) == FileSystem::FileType::directory && holdsSkillFile(root))
        return root;
    return std::nullopt;
}

QString SkillInstaller::cloneAddress(const RegistryEndpoints& endpoints, const QString& source) {
    // The source becomes part of a command line; anything but "owner/name" is refused before anything starts.
    if (!RegistrySkillItem::isValidSource(source))
        throw SkillRegistryError::invalidURL();
    return endpoints.codeHostWebOrigin + source + u".git"_s;
}

SkillInstaller::FetchedSkill SkillInstaller::fetchSkill(const QString& cloneSource, const QString& cloneDirectory,
                                                        const QString& skillId, const QString& preferredPath) {
    shallowClone(cloneSource, cloneDirectory);
    return findSkill(cloneDirectory, skillId, preferredPath);
}

void SkillInstaller::shallowClone(const QString& cloneSource, const QString& cloneDirectory) {
    runGitClone(cloneSource, cloneDirectory);
}

SkillInstaller::FetchedSkill SkillInstaller::findSkill(const QString& cloneDirectory, const QString& skillId,
                                                       const QString& preferredPath, const QString& cloneCommit) {
    FetchedSkill fetched;
    fetched.cloneDirectory = FileSystem::standardizedPath(cloneDirectory);
    const std::optional<QString> skillDirectory = locateSkillDirectory(cloneDirectory, skillId, preferredPath);
    if (!skillDirectory)
        throw SkillRegistryError::skillNotFoundInRepository(skillId);
    // The preview's limit: a larger file would be read whole on every reload of the repository.
    if (const qint64 size = skillFileSize(*skillDirectory); size > RegistryClient::maximumSkillFileBytes)
        throw SkillRegistryError::skillFileTooLarge(mebibytesRoundedUp(size));
    fetched.directory = *skillDirectory;
    fetched.pathInRepository = fetched.directory == fetched.cloneDirectory
                                   ? QString()
                                   : fetched.directory.mid(fetched.cloneDirectory.size() + 1);
    if (!cloneCommit.isEmpty()) {
        fetched.commit = cloneCommit;
        return fetched;
    }

    const QStringList arguments{u"-C"_s, fetched.cloneDirectory, u"rev-parse"_s, u"HEAD"_s};
    const GitRepositoryManager::CommandResult head =
        GitRepositoryManager::run(arguments, GitRepositoryManager::Access::readOnly, GitDeadlines().local);
    if (!head.succeeded())
        throw GitRepositoryManager::failure(head, arguments, GitDeadlines().local);
    fetched.commit = head.standardOutput.trimmed();
    return fetched;
}

void SkillInstaller::copySkill(const FetchedSkill& skill, const QString& destination, QStringList* skippedLinks) {
    // Created exclusively: whatever appeared here since any earlier check is never written into.
    makeDirectory(destination);
    try {
        copyContents(skill.directory, skill.directory, destination, skippedLinks,
                     skill.directory == skill.cloneDirectory);
    } catch (...) {
        // Only our own half-made copy is removed; the folder did not exist before this call.
        try {
            FileSystem::removeTree(destination);
        } catch (...) {
        }
        throw;
    }
}

namespace {

QString temporaryInstallPath() {
    return FileSystem::appendingPath(QDir::tempPath(),
                                     u"CorvalaRegistryInstall-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces));
}

// The skill copied out of its clone exactly as it would land in the repository (no ".git", links that lead out
// dropped), so the review reads what gets installed and nothing else.
SkillInstaller::FetchedSkill stageSkill(const SkillInstaller::FetchedSkill& fetched, const QString& temporary) {
    SkillInstaller::FetchedSkill staged = fetched;
    staged.directory = temporary + u"/skill"_s;
    SkillInstaller::copySkill(fetched, staged.directory);
    staged.cloneDirectory = temporary + u"/repo"_s;
    return staged;
}

} // namespace

SkillReview SkillInstaller::fetchAndReview(const RegistryEndpoints& endpoints, const RegistrySkillItem& item,
                                           const std::optional<QString>& cloneURLOverride) {
    if (!RegistrySkillItem::isValidSkillId(item.skillId))
        throw SkillRegistryError::skillNotFoundInRepository(item.skillId);
    const QString cloneSource = cloneURLOverride ? *cloneURLOverride : cloneAddress(endpoints, item.source);
    if (!item.hasValidSource())
        throw SkillRegistryError::invalidURL();
    const TemporaryDirectory temporary(temporaryInstallPath());
    FileSystem::createDirectories(temporary.path());
    const FetchedSkill fetched = fetchSkill(cloneSource, temporary.path() + u"/repo"_s, item.skillId);
    return SkillReviewer::reviewCached(stageSkill(fetched, temporary.path()).directory);
}

QString SkillInstaller::install(const RegistryEndpoints& endpoints, const RegistrySkillItem& item, const QString& root,
                                const QString& group, const std::optional<QString>& cloneURLOverride,
                                const ReviewDecision& accept) {
    const QString groupName = group.trimmed();
    if (!RegistrySkillItem::isValidGroupName(groupName))
        throw SkillRegistryError::invalidGroupName();

    const QString& skillId = item.skillId;
    if (!RegistrySkillItem::isValidSkillId(skillId))
        throw SkillRegistryError::skillNotFoundInRepository(skillId);

    const QString cloneSource = cloneURLOverride ? *cloneURLOverride : cloneAddress(endpoints, item.source);
    if (!item.hasValidSource())
        throw SkillRegistryError::invalidURL();

    const QString repositoryRoot = FileSystem::standardizedPath(root);
    const QString groupDirectory = FileSystem::appendingPath(repositoryRoot, groupName);
    const QString destination = FileSystem::appendingPath(groupDirectory, skillId);
    // The group is reached through real folders only: a group that is a link (a cloned repository can ship
    // `agents -> ../.vim/pack/x/start`) would put the skill's files wherever it leads.
    if (BeneathPath::entryType(repositoryRoot, groupName) == FileSystem::FileType::symlink)
        throw LinkOnPathError(groupDirectory);
    if (BeneathPath::entryType(repositoryRoot, groupName + u'/' + skillId) != FileSystem::FileType::notFound)
        throw SkillRegistryError::alreadyExists(destination);
    // Read first: a record file we cannot read must stop the install before it copies anything, or the new
    // folder would have no record and the file would have to be overwritten to give it one.
    SkillSourceLedger::load(repositoryRoot);

    const TemporaryDirectory temporary(temporaryInstallPath());
    FileSystem::createDirectories(temporary.path());

    const FetchedSkill fetched =
        stageSkill(fetchSkill(cloneSource, temporary.path() + u"/repo"_s, skillId), temporary.path());
    if (accept && !accept(SkillReviewer::reviewCached(fetched.directory)))
        throw SkillRegistryError::refusedAfterReview();
    // Checked again as it is made: a link may have taken the group's place during the clone.
    ::close(BeneathPath::openFolder(repositoryRoot, groupName, true));
    copySkill(fetched, destination);
    try {
        SkillSourceRecord record;
        record.folder = groupName + u'/' + skillId;
        record.source = item.source;
        record.skillId = skillId;
        record.path = fetched.pathInRepository;
        record.commit = fetched.commit;
        record.installedAt = SkillSourceLedger::currentTime();
        record.contentHash = SkillContentHash::compute(destination);
        SkillSourceLedger::change(repositoryRoot, [&](SkillSourceLedger& current) { current.insert(record); });
    } catch (...) {
        try {
            FileSystem::removeTree(destination);
        } catch (...) {
        }
        throw;
    }
    return destination;
}
