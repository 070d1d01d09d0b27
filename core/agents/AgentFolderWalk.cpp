#include "core/agents/AgentFolderWalk.h"

#include "core/base/CorvalaError.h"
#include "core/fs/Paths.h"

#include <QSet>

#include <limits>

#include <algorithm>
#include <deque>
#include <utility>

namespace AgentFolderWalk {

namespace {

// A listed name inside a clean folder path: already clean, so no second cleaning per entry.
QString joined(const QString& folder, const QString& name) {
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

} // namespace

Result walk(const QString& readFolder, const AgentRules::Rules& rules) {
    Result result;
    const QString root = FileSystem::resolvingSymlinks(readFolder);
    if (!FileSystem::isDirectory(root))
        return result;
    const int depthLimit = rules.scanDepth.value_or(1);
    const int folderLimit = rules.folderLimit.value_or(std::numeric_limits<int>::max());
    // Links are how skills reach every agent; an agent that did not follow them would load nothing Corvala links.
    const bool followLinks = rules.followsLinks.value_or(true);
    const bool skipDotNames = rules.skipsDotNames.value_or(true);

    QSet<QString> visited{root};
    // Each entry: the real folder, the same folder as reached from the read folder, its depth.
    struct Pending {
        QString real;
        QString reached;
        int depth;
    };
    std::deque<Pending> queue{{root, FileSystem::standardizedPath(readFolder), 0}};
    const auto enqueue = [&](const QString& real, const QString& reached, int depth) {
        if (depth > depthLimit)
            return;
        if (visited.size() >= folderLimit) {
            result.truncated = true;
            return;
        }
        if (!visited.contains(real)) {
            visited.insert(real);
            queue.push_back({real, reached, depth});
        }
    };

    while (!queue.empty()) {
        const Pending current = std::move(queue.front());
        queue.pop_front();
        std::vector<FileSystem::DirectoryEntry> entries;
        try {
            entries = skipDotNames ? FileSystem::listDirectory(current.real)
                                   : FileSystem::listDirectoryIncludingHidden(current.real);
        } catch (const CorvalaError&) {
            continue;
        }
        std::sort(entries.begin(), entries.end(),
                  [](const auto& one, const auto& other) { return one.name < other.name; });
        for (const FileSystem::DirectoryEntry& entry : entries) {
            const QString path = joined(current.real, entry.name);
            const QString reached = joined(current.reached, entry.name);
            FileSystem::FileType type = entry.type;
            if (type != FileSystem::FileType::regular && type != FileSystem::FileType::directory &&
                type != FileSystem::FileType::symlink)
                type = FileSystem::entryType(path);
            if (type == FileSystem::FileType::symlink) {
                // A linked folder is walked where it really is; a link to a file is not a skill.
                if (followLinks && FileSystem::isDirectory(path))
                    enqueue(FileSystem::resolvingSymlinks(path), reached, current.depth + 1);
                continue;
            }
            if (type == FileSystem::FileType::directory) {
                // A folder that is no link, inside a folder whose links are all resolved, is where it really is.
                enqueue(path, reached, current.depth + 1);
                continue;
            }
            // An agent that searches deeper also takes a SKILL.md lying in the read folder itself.
            if (type == FileSystem::FileType::regular && entry.name == QLatin1String("SKILL.md") &&
                (current.depth > 0 || depthLimit > 1))
                result.skills.append({path, current.reached, current.depth});
        }
    }
    return result;
}

} // namespace AgentFolderWalk
