#include "core/fs/FileSystem.h"

#include "core/base/CorvalaError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace FileSystem {

namespace {

bool isEscapedByte(char16_t unit) {
    return unit >= 0xDC80 && unit <= 0xDCFF;
}

// The length of the well-formed UTF-8 sequence at `at` (no overlong forms, no surrogates, nothing past U+10FFFF),
// or 0 when the byte there starts none.
int sequenceLength(const unsigned char* bytes, qsizetype at, qsizetype size) {
    const unsigned char lead = bytes[at];
    if (lead < 0x80)
        return 1;
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (size - at < length || bytes[at + 1] < low || bytes[at + 1] > high)
        return 0;
    for (int k = 2; k < length; ++k) {
        if ((bytes[at + k] & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

QByteArray encoded(const QString& path) {
    return encodedPath(path);
}

QString decoded(const char* path) {
    return decodedPath(QByteArrayView(path, qsizetype(std::strlen(path))));
}

// The kernel's own limit on links followed in one path lookup (MAXSYMLINKS).
constexpr int maximumLinkHops = 40;

QString notRegularFileDescription() {
    return QCoreApplication::translate("FileSystem", "不是普通文件，无法读写");
}

FileType typeFromMode(mode_t mode) {
    if (S_ISLNK(mode))
        return FileType::symlink;
    if (S_ISDIR(mode))
        return FileType::directory;
    if (S_ISREG(mode))
        return FileType::regular;
    return FileType::other;
}

FileType typeOfListed(unsigned char direntType, int folder, const char* name) {
    switch (direntType) {
    case DT_DIR:
        return FileType::directory;
    case DT_REG:
        return FileType::regular;
    case DT_LNK:
        return FileType::symlink;
    case DT_UNKNOWN: {
        struct stat info;
        if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0)
            return typeFromMode(info.st_mode);
        return FileType::notFound;
    }
    default:
        return FileType::other;
    }
}

bool isListed(const char* name, bool includeHidden) {
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
        return false;
    return includeHidden || name[0] != '.';
}

#ifdef __linux__
std::vector<DirectoryEntry> listFrom(int folder, const QString& path, bool includeHidden) {
    std::vector<DirectoryEntry> entries;
    // Read straight into the stack: a reload lists thousands of small folders, and readdir would allocate its
    // buffer for each one. This holds several hundred entries, so most folders take one call and the empty one.
    alignas(struct dirent64) char buffer[32768];
    while (true) {
        const ssize_t filled = ::getdents64(folder, buffer, sizeof buffer);
        if (filled < 0) {
            if (errno == EINTR)
                continue;
            throw FileSystemError(path, errno);
        }
        if (filled == 0)
            break;
        for (ssize_t at = 0; at < filled;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (isListed(name, includeHidden))
                entries.push_back({decoded(name), typeOfListed(entry->d_type, folder, name)});
        }
    }
    return entries;
}
#else
// Systems without getdents64 (macOS) list through a stream of their own copy of the descriptor.
std::vector<DirectoryEntry> listFrom(int folder, const QString& path, bool includeHidden) {
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* stream = copy < 0 ? nullptr : ::fdopendir(copy);
    if (!stream) {
        const int error = errno;
        if (copy >= 0)
            ::close(copy);
        throw FileSystemError(path, error);
    }
    ::rewinddir(stream);
    std::vector<DirectoryEntry> entries;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (!entry) {
            const int error = errno;
            ::closedir(stream);
            if (error != 0)
                throw FileSystemError(path, error);
            return entries;
        }
        if (isListed(entry->d_name, includeHidden))
            entries.push_back({decoded(entry->d_name), typeOfListed(entry->d_type, folder, entry->d_name)});
    }
}
#endif

std::vector<DirectoryEntry> list(const QString& path, bool includeHidden) {
    const int folder = ::open(encoded(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        throw FileSystemError(path, errno);
    const Descriptor closer(folder);
    return listFrom(folder, path, includeHidden);
}

} // namespace

QByteArray encodedPath(QStringView path) {
    const auto escaped = std::find_if(path.begin(), path.end(), [](QChar c) { return isEscapedByte(c.unicode()); });
    if (escaped == path.end())
        return path.toUtf8();
    QByteArray bytes;
    bytes.reserve(path.size() * 3);
    qsizetype start = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < path.size() && QChar::isLowSurrogate(path[i + 1].unicode())) {
            ++i;
            continue;
        }
        if (!isEscapedByte(unit))
            continue;
        bytes += path.sliced(start, i - start).toUtf8();
        bytes += char(unit - 0xDC00);
        start = i + 1;
    }
    bytes += path.sliced(start).toUtf8();
    return bytes;
}

QString decodedPath(QByteArrayView bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype ascii = 0;
    while (ascii < size && data[ascii] < 0x80)
        ++ascii;
    // A reload decodes every listed name and link text; nearly all are ASCII or clean UTF-8.
    if (ascii == size)
        return QString::fromLatin1(bytes);
    bool clean = !bytes.startsWith("\xEF\xBB\xBF"); // fromUtf8 would drop the mark
    for (qsizetype at = ascii; clean && at < size;) {
        const int length = sequenceLength(data, at, size);
        clean = length > 0;
        at += length;
    }
    if (clean)
        return QString::fromUtf8(bytes);

    QString text = QString::fromLatin1(bytes.first(ascii));
    text.reserve(size);
    for (qsizetype at = ascii; at < size;) {
        const int length = sequenceLength(data, at, size);
        if (length == 0) {
            text += QChar(char16_t(0xDC00 + data[at]));
            ++at;
            continue;
        }
        char32_t code = length == 1 ? data[at] : data[at] & (0x7F >> length);
        for (int k = 1; k < length; ++k)
            code = (code << 6) | (data[at + k] & 0x3F);
        if (QChar::requiresSurrogates(code)) {
            text += QChar(QChar::highSurrogate(code));
            text += QChar(QChar::lowSurrogate(code));
        } else {
            text += QChar(char16_t(code));
        }
        at += length;
    }
    return text;
}

QString displayName(const QString& name) {
    if (std::none_of(name.begin(), name.end(), [](QChar c) { return isEscapedByte(c.unicode()); }))
        return name;
    QString shown = name;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const char16_t unit = shown[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < shown.size() && QChar::isLowSurrogate(shown[i + 1].unicode()))
            ++i;
        else if (isEscapedByte(unit))
            shown[i] = QChar::ReplacementCharacter;
    }
    return shown;
}

QString standardizedPath(const QString& path) {
    if (path.isEmpty())
        return path;
    return QDir::cleanPath(path);
}

QString appendingPath(const QString& directory, const QString& component) {
    return standardizedPath(directory + QLatin1Char('/') + component);
}

QString lastPathComponent(const QString& path) {
    const QString clean = standardizedPath(path);
    if (clean == QLatin1String("/"))
        return clean;
    return clean.mid(clean.lastIndexOf(QLatin1Char('/')) + 1);
}

QString parentPath(const QString& path) {
    const QString clean = standardizedPath(path);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QStringLiteral("/");
    return clean.left(slash);
}

FileType entryType(const QString& path, int* errorNumber) {
    struct stat info;
    if (::lstat(encoded(path).constData(), &info) != 0) {
        if (errorNumber)
            *errorNumber = (errno == ENOENT || errno == ENOTDIR) ? 0 : errno;
        return FileType::notFound;
    }
    if (errorNumber)
        *errorNumber = 0;
    return typeFromMode(info.st_mode);
}

bool exists(const QString& path) {
    struct stat info;
    return ::stat(encoded(path).constData(), &info) == 0;
}

bool isDirectory(const QString& path) {
    struct stat info;
    return ::stat(encoded(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isRegularFile(const QString& path) {
    struct stat info;
    return ::stat(encoded(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

QString resolvingSymlinks(const QString& path) {
    const QString clean = standardizedPath(path);
    char buffer[PATH_MAX];
    if (::realpath(encoded(clean).constData(), buffer))
        return decoded(buffer);
    // Resolve the longest prefix that exists and keep the rest as written.
    QString prefix = clean;
    QStringList rest;
    while (prefix != QLatin1String("/") && !prefix.isEmpty()) {
        rest.prepend(lastPathComponent(prefix));
        prefix = parentPath(prefix);
        if (::realpath(encoded(prefix).constData(), buffer)) {
            QString resolved = decoded(buffer);
            for (const QString& component : std::as_const(rest))
                resolved = appendingPath(resolved, component);
            return resolved;
        }
    }
    return clean;
}

QString symlinkTarget(const QString& path, int* errorNumber) {
    return symlinkTarget(AT_FDCWD, path, errorNumber);
}

QString symlinkTarget(int folder, const QString& name, int* errorNumber) {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlinkat(folder, encoded(name).constData(), buffer, sizeof(buffer) - 1);
    if (length < 0) {
        if (errorNumber)
            *errorNumber = errno;
        return QString();
    }
    if (errorNumber)
        *errorNumber = 0;
    return decodedPath(QByteArrayView(buffer, length));
}

Descriptor::~Descriptor() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::vector<DirectoryEntry> listDirectory(const QString& path) {
    return list(path, false);
}

std::vector<DirectoryEntry> listDirectoryIncludingHidden(const QString& path) {
    return list(path, true);
}

std::vector<DirectoryEntry> listOpenDirectory(int folder, const QString& path, bool includeHidden) {
    return listFrom(folder, path, includeHidden);
}

void createDirectories(const QString& path) {
    const QString clean = standardizedPath(path);
    if (isDirectory(clean))
        return;
    const QString parent = parentPath(clean);
    if (parent != clean)
        createDirectories(parent);
    if (::mkdir(encoded(clean).constData(), 0777) != 0 && !(errno == EEXIST && isDirectory(clean)))
        throw FileSystemError(clean, errno);
}

QByteArray readFile(const QString& path) {
    // O_NONBLOCK so that opening a FIFO without a writer returns at once instead of waiting for one; what is
    // not a regular file is refused before the first read, since a FIFO, a socket or a device never ends.
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw FileSystemError(path, errno);
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        throw FileSystemError(path, error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        throw FileSystemError(path, notRegularFileDescription());
    }
    QByteArray bytes;
    bytes.reserve(qsizetype(info.st_size));
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const int error = n < 0 ? errno : 0;
        ::close(fd);
        if (error != 0)
            throw FileSystemError(path, error);
        return bytes;
    }
}

QString writeDestination(const QString& path) {
    if (!path.startsWith(QLatin1Char('/')))
        throw FileSystemError(path, ENOENT);
    // What is left to walk, first component last, so a link's text is pushed in front of the rest. The path is
    // not folded first: "link/.." leaves the link's real folder, not the folder holding the link.
    QStringList pending = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    std::reverse(pending.begin(), pending.end());
    QString resolved = QStringLiteral("/");
    int links = 0;
    while (!pending.isEmpty()) {
        const QString component = pending.takeLast();
        if (component == QLatin1String("."))
            continue;
        if (component == QLatin1String("..")) {
            // `resolved` holds no links, so its lexical parent is its real parent.
            resolved = parentPath(resolved);
            continue;
        }
        const QString candidate = appendingPath(resolved, component);
        int errorNumber = 0;
        const FileType type = entryType(candidate, &errorNumber);
        if (errorNumber != 0)
            throw FileSystemError(candidate, errorNumber);
        if (type == FileType::symlink) {
            if (++links > maximumLinkHops)
                throw FileSystemError(path, ELOOP);
            const QString target = symlinkTarget(candidate, &errorNumber);
            if (target.isNull())
                throw FileSystemError(candidate, errorNumber);
            if (target.isEmpty())
                throw FileSystemError(candidate, ENOENT);
            // Relative text is read from the folder that holds the link, which is `resolved` itself.
            if (target.startsWith(QLatin1Char('/')))
                resolved = QStringLiteral("/");
            QStringList parts = target.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            std::reverse(parts.begin(), parts.end());
            pending.append(parts);
            continue;
        }
        // Everything but the last component must be a folder, as the kernel would demand.
        if (!pending.isEmpty() && type != FileType::directory)
            throw FileSystemError(candidate, type == FileType::notFound ? ENOENT : ENOTDIR);
        resolved = candidate;
    }
    return resolved;
}

namespace {

// Creates a new, empty file beside `destination` under a dot name no one else uses. A replacement starts private
// (0600) until it has the old file's owner, mode and attributes; a new file gets 0666 through the umask and the
// folder's default ACL, as any program's new file does, without touching the process-wide umask.
int createTemporaryBeside(const QString& destination, bool replacing, QByteArray& name) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const QByteArray prefix = encoded(parentPath(destination)) + "/." + encoded(lastPathComponent(destination)) + '.';
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix;
        for (int k = 0; k < 6; ++k)
            name += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
        const int fd =
            ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, replacing ? 0600 : 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Failures that mean "this attribute cannot be carried over here" rather than "the write failed": a file system
// without extended attributes, or a namespace (security.*, trusted.*) this process may not set.
bool isUncopyableAttribute(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP || error == EPERM || error == EACCES || error == ENODATA;
}

// The names of the extended attributes of `path` (links followed), or none where it has none or cannot have any.
std::vector<QByteArray> attributeNames(const QByteArray& path, int& error) {
    error = 0;
    for (;;) {
        const ssize_t size = ::listxattr(path.constData(), nullptr, 0);
        if (size <= 0) {
            if (size < 0 && !isUncopyableAttribute(errno))
                error = errno;
            return {};
        }
        QByteArray buffer(size, Qt::Uninitialized);
        const ssize_t got = ::listxattr(path.constData(), buffer.data(), size_t(buffer.size()));
        if (got < 0 && errno == ERANGE)
            continue; // grew in between
        if (got < 0) {
            if (!isUncopyableAttribute(errno))
                error = errno;
            return {};
        }
        std::vector<QByteArray> names;
        for (const QByteArray& name : QByteArray::fromRawData(buffer.constData(), got).split('\0')) {
            if (!name.isEmpty())
                names.push_back(QByteArray(name.constData(), name.size()));
        }
        return names;
    }
}

constexpr char accessAclName[] = "system.posix_acl_access";

// Gives the temporary file what the file it replaces has besides its bytes: owner and group (as far as this
// process may give them), mode, and extended attributes, the access ACL among them, so a rewrite keeps a mask of
// "group::---" and the labels other tools put on the file. Returns 0 or the errno of a real failure.
int copyMetadata(int fd, const QByteArray& source, const struct stat& existing) {
    struct stat own;
    if (::fstat(fd, &own) != 0)
        return errno;
    if (own.st_uid != existing.st_uid || own.st_gid != existing.st_gid) {
        // Only a privileged process can give a file away; anyone may still give it a group they belong to.
        if (::fchown(fd, existing.st_uid, existing.st_gid) != 0 && errno == EPERM &&
            ::fchown(fd, uid_t(-1), existing.st_gid) != 0) {
            // Not a member of that group either: the file takes this process's group, as any rewrite would.
        }
    }
    int error = 0;
    const std::vector<QByteArray> names = attributeNames(source, error);
    if (error != 0)
        return error;
    // A folder's default ACL gives the new file an access ACL the old one did not have.
    if (std::find(names.cbegin(), names.cend(), QByteArray(accessAclName)) == names.cend() &&
        ::fremovexattr(fd, accessAclName) != 0 && errno != ENODATA && !isUncopyableAttribute(errno))
        return errno;
    // After the chown, which may clear set-user-ID and set-group-ID, and before the ACL, whose mask is the group
    // bits: so the ACL has the last word on them, as it had on the old file.
    if (::fchmod(fd, existing.st_mode & 07777) != 0)
        return errno;
    for (const QByteArray& name : names) {
        QByteArray value;
        ssize_t size = ::getxattr(source.constData(), name.constData(), nullptr, 0);
        if (size > 0) {
            value.resize(size);
            size = ::getxattr(source.constData(), name.constData(), value.data(), size_t(value.size()));
        }
        if (size < 0) {
            if (isUncopyableAttribute(errno) || errno == ERANGE)
                continue;
            return errno;
        }
        if (::fsetxattr(fd, name.constData(), value.constData(), size_t(size), 0) != 0 && !isUncopyableAttribute(errno))
            return errno;
    }
    return 0;
}

// The atomic write itself; with `expected`, the rename happens only while the file still holds those bytes.
bool replaceFile(const QString& path, const QByteArray& data, const QByteArray* expected) {
    const QString destination = writeDestination(path);

    const QByteArray nativeDestination = encoded(destination);
    struct stat existing;
    const bool replacing = ::stat(nativeDestination.constData(), &existing) == 0;
    // A rename would put a plain file in place of a FIFO, a device or a socket that someone made on purpose.
    if (replacing && !S_ISREG(existing.st_mode))
        throw FileSystemError(destination, S_ISDIR(existing.st_mode) ? QString::fromLocal8Bit(std::strerror(EISDIR))
                                                                     : notRegularFileDescription());

    QByteArray temporary;
    const int fd = createTemporaryBeside(destination, replacing, temporary);
    if (fd < 0)
        throw FileSystemError(destination, errno);

    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temporary.constData());
        throw FileSystemError(destination, error);
    };

    if (replacing) {
        if (const int error = copyMetadata(fd, nativeDestination, existing))
            fail(error);
    }

    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        written += n;
    }
    if (::fsync(fd) != 0)
        fail(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        throw FileSystemError(destination, error);
    }
    if (expected) {
        // Looked at as late as possible: another program's write that landed since our read is not overwritten.
        bool unchanged = false;
        try {
            unchanged = readFile(destination) == *expected;
        } catch (const FileSystemError&) {
        }
        if (!unchanged) {
            ::unlink(temporary.constData());
            return false;
        }
    }
    if (::rename(temporary.constData(), nativeDestination.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        throw FileSystemError(destination, error);
    }
    return true;
}

} // namespace

void writeFileAtomically(const QString& path, const QByteArray& data) {
    replaceFile(path, data, nullptr);
}

bool writeFileAtomicallyIfUnchanged(const QString& path, const QByteArray& data, const QByteArray& expected) {
    return replaceFile(path, data, &expected);
}

void createSymlink(const QString& target, const QString& linkPath) {
    if (::symlink(encoded(target).constData(), encoded(linkPath).constData()) != 0)
        throw FileSystemError(linkPath, errno);
}

void removeSymlink(const QString& path) {
    struct stat info;
    if (::lstat(encoded(path).constData(), &info) != 0)
        throw FileSystemError(path, errno);
    if (!S_ISLNK(info.st_mode))
        throw FileSystemError(path, EISDIR);
    // unlink never removes a directory, so a directory swapped in at the last moment survives.
    if (::unlink(encoded(path).constData()) != 0)
        throw FileSystemError(path, errno);
}

void removeTree(const QString& path) {
    const FileType type = entryType(path);
    if (type == FileType::notFound)
        return;
    if (type == FileType::directory) {
        for (const DirectoryEntry& entry : listDirectoryIncludingHidden(path))
            removeTree(path + QLatin1Char('/') + entry.name);
        if (::rmdir(encoded(path).constData()) != 0)
            throw FileSystemError(path, errno);
        return;
    }
    if (::unlink(encoded(path).constData()) != 0 && errno != ENOENT)
        throw FileSystemError(path, errno);
}

} // namespace FileSystem
