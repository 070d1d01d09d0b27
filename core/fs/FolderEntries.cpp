#include "core/fs/FolderEntries.h"

#include "core/base/CorvalaError.h"

#include <algorithm>

namespace FolderEntries {

std::vector<FileSystem::DirectoryEntry> readable(const QString& folder) {
    std::vector<FileSystem::DirectoryEntry> entries;
    try {
        entries = FileSystem::listDirectory(folder);
    } catch (const CorvalaError&) {
        return {};
    }
    std::sort(entries.begin(), entries.end(), [](const auto& one, const auto& other) { return one.name < other.name; });
    return entries;
}

} // namespace FolderEntries
