#pragma once

#include "core/base/CorvalaError.h"
#include "core/fs/Paths.h"

#include <QString>

// A symbolic link found on the way to something Corvala creates or replaces inside a folder it owns (the
// repository, a project). Such a link may lead anywhere on the disk, so nothing is written through it.
class LinkOnPathError final : public CorvalaError {
public:
    explicit LinkOnPathError(QString link)
        : m_link(std::move(link)) {}

    // The link itself, as a path below the starting folder.
    const QString& link() const { return m_link; }
    QString description() const override;

private:
    QString m_link;
};

// Paths below a starting folder, walked through real folders only. The starting folder is the place the user
// chose (the repository root, a project), reached the way they configured it, links and all; every component
// below it is opened with O_NOFOLLOW, so a link there (shipped in a cloned repository, say) can never make a
// write land outside. `relative` is made of plain names: empty components, ".", ".." and absolute paths are
// refused with EINVAL before anything is opened.
namespace BeneathPath {

// A descriptor of the folder `base`/`relative` (`base` itself for an empty `relative`), opened component by
// component with O_NOFOLLOW | O_DIRECTORY. With `create`, missing folders are made on the way. The caller
// owns the descriptor (wrap it in FileSystem::Descriptor). Throws LinkOnPathError for a link on the way and
// FileSystemError for anything else (ENOENT when a folder is missing, ENOTDIR when a component is a file).
int openFolder(const QString& base, const QString& relative, bool create = false);

// The type of the entry `base`/`relative` itself (a final link is reported, not followed), every component
// before it a real folder. `notFound` when it or a folder before it is missing. Throws LinkOnPathError when a
// folder before it is a link.
FileSystem::FileType entryType(const QString& base, const QString& relative);

// Throws LinkOnPathError when `base`/`relative` is a link or lies behind one; a missing entry is fine.
void requireNoLinks(const QString& base, const QString& relative);

} // namespace BeneathPath
