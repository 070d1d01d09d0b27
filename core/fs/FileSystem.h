#pragma once

#include "core/fs/Paths.h"

#include <QByteArray>
#include <QString>

// The POSIX calls that change the disk (and `readFile`), beside the read-only ones of Paths.h. Paths are absolute
// file-system paths in QString; failures throw FileSystemError with the system's description.
namespace FileSystem {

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
