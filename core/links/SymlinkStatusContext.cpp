#include "core/links/SymlinkStatusContext.h"

#include "core/base/CorvalaError.h"

#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

#ifndef F2FS_SUPER_MAGIC
#define F2FS_SUPER_MAGIC 0xF2F52010
#endif
#ifndef FS_CASEFOLD_FL
#define FS_CASEFOLD_FL 0x40000000
#endif

// A listing can only stand in for lstat where a name matches exactly its own bytes. Case-folding directories
// (ext4, f2fs and tmpfs can fold per directory) and file systems we cannot vouch for are asked name by name.
bool namesMatchExactly(int directoryDescriptor) {
    struct statfs info;
    if (::fstatfs(directoryDescriptor, &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case BTRFS_SUPER_MAGIC:
        return true;
    case EXT4_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC: {
        int flags = 0;
        return ::ioctl(directoryDescriptor, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) == 0;
    }
    default:
        return false;
    }
}

// A single path component that the kernel would look up as these very characters. A lone surrogate has no
// UTF-8 form: it is encoded as something else, which only the kernel's own lookup gets right.
// A listing cannot hold a name that starts with a byte-order mark either: decoding drops the mark.
bool isPlainName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.front() == QChar::ByteOrderMark)
        return false;
    bool hasSurrogate = false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c.isNull())
            return false;
        hasSurrogate = hasSurrogate || c.isSurrogate();
    }
    return !hasSurrogate || FileSystem::decodedPath(FileSystem::encodedPath(name)) == name;
}

QString joined(const QString& directory, const QString& name) {
    if (directory.endsWith(QLatin1Char('/')))
        return directory + name;
    return directory + QLatin1Char('/') + name;
}

// Two strings sharing their data hold the same text: a shared buffer is never written in place, and the copy
// the context keeps holds the buffer alive, so no other text can take its address meanwhile.
bool sharesData(const QString& one, const QString& other) {
    return one.constData() == other.constData() && one.size() == other.size();
}

} // namespace

SymlinkStatusContext::SymlinkStatusContext(Caching caching)
    : m_caching(caching) {}

SymlinkStatusContext::~SymlinkStatusContext() {
    for (const Listing& entries : m_listingStorage) {
        if (entries.folder >= 0)
            ::close(entries.folder);
    }
}

bool SymlinkStatusContext::isListable(const QString& name) {
    if (m_caching == Caching::off)
        return false;
    // A pass asks about one skill's name for every agent in a row.
    if (!sharesData(name, m_lastName)) {
        m_lastName = name;
        m_lastNameIsPlain = isPlainName(name);
    }
    return m_lastNameIsPlain;
}

FileSystem::FileType SymlinkStatusContext::entryType(const QString& directory, const QString& name) {
    if (!isListable(name))
        return FileSystem::entryType(joined(directory, name));
    const Listing& entries = listing(directory);
    if (!entries.trusted)
        return FileSystem::entryType(joined(directory, name));
    return entries.types.value(name, FileSystem::FileType::notFound);
}

QString SymlinkStatusContext::linkText(const QString& directory, const QString& name) {
    if (isListable(name)) {
        if (const int folder = listing(directory).folder; folder >= 0)
            return FileSystem::symlinkTarget(folder, name);
    }
    return FileSystem::symlinkTarget(joined(directory, name));
}

const SymlinkStatusContext::Listing& SymlinkStatusContext::listing(const QString& directory) {
    // The same few directory strings come back for every pair of a pass: a pointer comparison saves hashing a
    // whole path each time.
    for (const auto& [known, found] : m_recentDirectories) {
        if (sharesData(known, directory))
            return *found;
    }
    const Listing* found = m_listings.value(directory);
    if (!found) {
        found = &m_listingStorage.emplace_back(readListing(directory));
        m_listings.insert(directory, found);
    }
    if (m_recentDirectories.size() < 64)
        m_recentDirectories.emplace_back(directory, found);
    return *found;
}

SymlinkStatusContext::Listing SymlinkStatusContext::readListing(const QString& directory) {
    Listing result;
    const int descriptor =
        ::open(FileSystem::encodedPath(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        // Missing, or something on the way is not a directory: lstat fails for every name beneath just the same.
        result.trusted = errno == ENOENT || errno == ENOTDIR || errno == ELOOP;
        return result;
    }
    if (!namesMatchExactly(descriptor)) {
        ::close(descriptor);
        return result;
    }
    std::vector<FileSystem::DirectoryEntry> entries;
    try {
        entries = FileSystem::listOpenDirectory(descriptor, directory, true);
    } catch (const FileSystemError&) {
        ::close(descriptor);
        return result;
    }
    // A directory we may read but not search lists fine while lstat of anything in it fails; one lstat of a
    // listed name tells. An empty directory has nothing to find either way.
    struct stat probe;
    if (!entries.empty() && ::fstatat(descriptor, FileSystem::encodedPath(entries.front().name).constData(), &probe,
                                      AT_SYMLINK_NOFOLLOW) != 0) {
        ::close(descriptor);
        return result;
    }
    result.trusted = true;
    result.folder = descriptor;
    result.types.reserve(qsizetype(entries.size()));
    // Decoded as FileSystem decodes, so a name keeps its bytes and compares equal to the name of a skill.
    for (FileSystem::DirectoryEntry& entry : entries)
        result.types.insert(std::move(entry.name), entry.type);
    return result;
}

std::optional<QString> SymlinkStatusContext::realPath(const QString& path) {
    const auto found = m_realPaths.constFind(path);
    if (found != m_realPaths.cend())
        return *found;
    char buffer[PATH_MAX];
    std::optional<QString> resolved;
    if (::realpath(FileSystem::encodedPath(path).constData(), buffer))
        resolved = FileSystem::decodedPath(buffer);
    m_realPaths.insert(path, resolved);
    return resolved;
}

QString SymlinkStatusContext::resolvedPath(const QString& path) {
    if (m_caching == Caching::off)
        return freshlyResolvedPath(path);
    const auto found = m_paths.constFind(path);
    if (found != m_paths.cend())
        return *found;
    QString resolved = resolvedThroughParent(path);
    m_paths.insert(path, resolved);
    return resolved;
}

QString SymlinkStatusContext::resolvedThroughParent(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString leaf = slash < 0 ? QString() : path.mid(slash + 1);
    if (slash < 0 || !isPlainName(leaf)) {
        if (std::optional<QString> resolved = realPath(path))
            return *resolved;
        return resolvedLexically(path, true);
    }
    // The kernel reaches `path` through its parent: a resolved parent plus a final name that is no link is the
    // whole answer, and a parent that does not resolve means the path does not either.
    const std::optional<QString> parent = realPath(slash == 0 ? QStringLiteral("/") : path.left(slash));
    if (!parent)
        return resolvedLexically(path, true);
    const QString candidate = joined(*parent, leaf);
    int error = 0;
    switch (FileSystem::entryType(candidate, &error)) {
    case FileSystem::FileType::symlink:
        break;
    case FileSystem::FileType::notFound:
        // Nothing there (or the parent is no directory): realpath fails on the last name.
        if (error == 0)
            return resolvedLexically(path, true);
        break;
    default:
        return candidate;
    }
    if (std::optional<QString> resolved = realPath(path))
        return *resolved;
    return resolvedLexically(path, true);
}

// FileSystem::resolvingSymlinks with every realpath call remembered: the lexical form, resolved as far as its
// longest prefix that exists. `pathFails` says realpath of `path` itself is known to fail.
QString SymlinkStatusContext::resolvedLexically(const QString& path, bool pathFails) {
    const QString clean = FileSystem::standardizedPath(path);
    if (!pathFails || clean != path) {
        if (std::optional<QString> resolved = realPath(clean))
            return *resolved;
    }
    QString prefix = clean;
    QStringList rest;
    while (prefix != QLatin1String("/") && !prefix.isEmpty()) {
        rest.prepend(FileSystem::lastPathComponent(prefix));
        prefix = FileSystem::parentPath(prefix);
        if (std::optional<QString> resolved = realPath(prefix)) {
            QString result = *resolved;
            for (const QString& component : std::as_const(rest))
                result = FileSystem::appendingPath(result, component);
            return result;
        }
    }
    return clean;
}

QString SymlinkStatusContext::freshlyResolvedPath(const QString& path) {
    // The kernel walks the path as written ("sub/.." through a linked "sub" ends elsewhere than the lexical fold
    // says), so ask it first; only a path that does not exist falls back to the lexical form with its existing
    // prefix resolved.
    char buffer[PATH_MAX];
    if (::realpath(FileSystem::encodedPath(path).constData(), buffer))
        return FileSystem::decodedPath(buffer);
    return FileSystem::resolvingSymlinks(path);
}
