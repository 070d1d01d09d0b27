#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// Paths and read-only questions about them: names that keep their bytes, lexical forms, entry types, link texts
// and listings. Nothing here changes the disk; the writers are in FileSystem.h. Failures throw FileSystemError
// with the system's description.
namespace FileSystem {

enum class FileType { notFound, regular, directory, symlink, other };

// Names keep their bytes. A byte that is not part of valid UTF-8 decodes to the lone surrogate U+DC00 + byte (as
// Python's "surrogateescape") and encodes back to that byte, so a name read from disk reaches the next system call
// exactly as it was, and valid UTF-8 (a leading byte-order mark included) decodes to the usual text. Every path
// given to a system call, a child process or inotify goes through `encodedPath`.
QByteArray encodedPath(QStringView path);
QString decodedPath(QByteArrayView bytes);

// The text to show for a name or path: each escaped byte becomes U+FFFD. Never use the result as a path.
QString displayName(const QString& name);

// "." and ".." folded, repeated separators collapsed, no trailing separator; symbolic links are not resolved.
QString standardizedPath(const QString& path);

// Appends one component (or a relative path) to a directory path and standardises the result.
QString appendingPath(const QString& directory, const QString& component);

QString lastPathComponent(const QString& path);
QString parentPath(const QString& path);

// The type of the entry itself: a final symbolic link is reported as `symlink`, not followed.
// `errorNumber` receives errno when lstat fails for a reason other than "does not exist".
FileType entryType(const QString& path, int* errorNumber = nullptr);

// Follows symbolic links.
bool exists(const QString& path);
bool isDirectory(const QString& path);
bool isRegularFile(const QString& path);

// Resolves every symbolic link along the path; components that do not exist are kept as they are.
QString resolvingSymlinks(const QString& path);

// The raw target of a symbolic link, or a null string when `path` is not a readable link.
QString symlinkTarget(const QString& path, int* errorNumber = nullptr);
// The same for `name` inside the folder open at `folder`: no walk along the whole path.
QString symlinkTarget(int folder, const QString& name, int* errorNumber = nullptr);

// Owns a file descriptor and closes it when it goes; -1 holds nothing.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();
    int get() const { return m_fd; }

private:
    int m_fd;
};

struct DirectoryEntry {
    QString name;
    // Type of the entry itself (links not followed), taken from the listing where the file system gives it.
    FileType type = FileType::notFound;
};

// Lists a directory in the file system's order, without "." / ".." and without hidden names (leading ".").
std::vector<DirectoryEntry> listDirectory(const QString& path);

// Same, including hidden names.
std::vector<DirectoryEntry> listDirectoryIncludingHidden(const QString& path);

// Lists the folder open at descriptor `folder` like `listDirectory` (or `listDirectoryIncludingHidden`), from the
// descriptor's position (the start of one just opened), and leaves it open. `path` only names the folder in errors.
std::vector<DirectoryEntry> listOpenDirectory(int folder, const QString& path, bool includeHidden = false);

} // namespace FileSystem
