#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// Thin wrappers over the POSIX calls the services need. Paths are absolute file-system paths in QString;
// failures throw FileSystemError with the system's description.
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

// mkdir -p. Throws when a component cannot be created or is not a directory.
void createDirectories(const QString& path);

// The whole content of a regular file (links followed). Anything else at the path, such as a FIFO, a socket, a
// device or a directory, throws at once without waiting for data.
QByteArray readFile(const QString& path);

// The file a write to `path` lands on, found the way the kernel walks a path: every component that is a link is
// replaced by its text, read relative to the real folder holding the link, up to 40 links (then ELOOP). A final
// link that leads nowhere yields the path it names, so writing creates that file. Throws when a folder on the way
// is missing or is not a folder.
QString writeDestination(const QString& path);

// Writes through a temporary file beside writeDestination(path) and a rename, so readers see the old or the new
// content and never a mix, and a symlinked file keeps being a link. An existing file keeps its mode, its owner and
// group (as far as this process may set them) and its extended attributes, the ACL among them; a new one gets
// the mode any new file gets there (umask, the folder's default ACL). Refuses to replace anything that is not a
// regular file.
void writeFileAtomically(const QString& path, const QByteArray& data);

// The same, but renamed into place only if the file still holds `expected` right before the rename; false, with
// nothing changed, when another writer got there first.
bool writeFileAtomicallyIfUnchanged(const QString& path, const QByteArray& data, const QByteArray& expected);

// Creates a symbolic link; fails (EEXIST) when anything is at `linkPath` already.
void createSymlink(const QString& target, const QString& linkPath);

// Removes `path` only if it is still a symbolic link at the moment of the call.
void removeSymlink(const QString& path);

// Removes a directory tree without following symbolic links inside it. Missing path is not an error.
void removeTree(const QString& path);

} // namespace FileSystem
