#include "core/fs/BeneathPath.h"
#include "core/fs/FileSystem.h"

#include <QCoreApplication>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

QString LinkOnPathError::description() const {
    return QCoreApplication::translate("LinkOnPathError", "路径中有软链接，已拒绝写入：") + m_link +
           QCoreApplication::translate("LinkOnPathError", "。Corvala 只经由真实文件夹改动仓库和项目里的文件。");
}

namespace BeneathPath {

namespace {

// Folders on the way are only searched, never read, so one the user may enter but not list still works.
#if defined(O_PATH)
constexpr int folderAccess = O_PATH;
#elif defined(O_SEARCH)
constexpr int folderAccess = O_SEARCH;
#else
constexpr int folderAccess = O_RDONLY;
#endif

QStringList componentsOf(const QString& relative) {
    if (relative.isEmpty())
        return {};
    const QStringList parts = relative.split(u'/');
    for (const QString& part : parts) {
        if (part.isEmpty() || part == u"."_s || part == u".."_s)
            throw FileSystemError(relative, EINVAL);
    }
    return parts;
}

bool isLinkAt(int folder, const QByteArray& name) {
    struct stat info;
    return ::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// The folder `name` inside the open `folder`; `path` names it in errors.
int openStep(int folder, const QString& path, const QString& name, bool create) {
    const QByteArray native = FileSystem::encodedPath(name);
    bool made = false;
    while (true) {
        const int fd = ::openat(folder, native.constData(), folderAccess | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            // With O_PATH some systems hand out the link itself instead of refusing it.
            struct stat info;
            if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode))
                return fd;
            ::close(fd);
            if (isLinkAt(folder, native))
                throw LinkOnPathError(path);
            throw FileSystemError(path, ENOTDIR);
        }
        const int error = errno;
        if (error == EINTR)
            continue;
        if (isLinkAt(folder, native))
            throw LinkOnPathError(path);
        if (error == ENOENT && create && !made) {
            // Another writer making the same folder at the same moment is no failure.
            if (::mkdirat(folder, native.constData(), 0777) != 0 && errno != EEXIST)
                throw FileSystemError(path, errno);
            made = true;
            continue;
        }
        throw FileSystemError(path, error);
    }
}

int openBase(const QString& base, bool create) {
    const QByteArray native = FileSystem::encodedPath(base);
    int fd = ::open(native.constData(), folderAccess | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
        FileSystem::createDirectories(base);
        fd = ::open(native.constData(), folderAccess | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0)
        throw FileSystemError(base, errno);
    return fd;
}

// Opens every component of `parts` below `base`, closing each folder once the next is open.
int walk(const QString& base, const QStringList& parts, bool create) {
    int current = openBase(base, create);
    QString path = base;
    for (const QString& part : parts) {
        path = FileSystem::appendingPath(path, part);
        int next = -1;
        try {
            next = openStep(current, path, part, create);
        } catch (...) {
            ::close(current);
            throw;
        }
        ::close(current);
        current = next;
    }
    return current;
}

} // namespace

int openFolder(const QString& base, const QString& relative, bool create) {
    return walk(FileSystem::standardizedPath(base), componentsOf(relative), create);
}

FileSystem::FileType entryType(const QString& base, const QString& relative) {
    QStringList parts = componentsOf(relative);
    const QString root = FileSystem::standardizedPath(base);
    if (parts.isEmpty())
        return FileSystem::entryType(root);
    const QString last = parts.takeLast();
    int folder = -1;
    try {
        folder = walk(root, parts, false);
    } catch (const FileSystemError& error) {
        if (error.errorNumber() == ENOENT || error.errorNumber() == ENOTDIR)
            return FileSystem::FileType::notFound;
        throw;
    }
    const FileSystem::Descriptor closer(folder);
    struct stat info;
    if (::fstatat(folder, FileSystem::encodedPath(last).constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return FileSystem::FileType::notFound;
        throw FileSystemError(FileSystem::appendingPath(root, relative), errno);
    }
    if (S_ISLNK(info.st_mode))
        return FileSystem::FileType::symlink;
    if (S_ISDIR(info.st_mode))
        return FileSystem::FileType::directory;
    if (S_ISREG(info.st_mode))
        return FileSystem::FileType::regular;
    return FileSystem::FileType::other;
}

void requireNoLinks(const QString& base, const QString& relative) {
    if (entryType(base, relative) == FileSystem::FileType::symlink)
        throw LinkOnPathError(FileSystem::appendingPath(FileSystem::standardizedPath(base), relative));
}

} // namespace BeneathPath
