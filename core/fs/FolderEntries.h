#pragma once

#include "core/fs/Paths.h"

#include <QString>

#include <vector>

namespace FolderEntries {

// The visible entries of a folder an agent reads, sorted by name. A missing or unreadable folder holds nothing the
// agent could load, so it reads as empty rather than as an error.
std::vector<FileSystem::DirectoryEntry> readable(const QString& folder);

} // namespace FolderEntries
