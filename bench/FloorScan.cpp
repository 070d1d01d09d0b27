#include "bench/FloorScan.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace {

struct Entry {
    std::string name;
    unsigned char type;
};

bool isHidden(const char* name) {
    return name[0] == '.';
}

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// One opendir/readdir pass; false when the directory cannot be opened.
template <typename Visit> bool listDirectory(const std::string& path, bool includeHidden, Visit visit) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return false;
    while (const dirent* entry = ::readdir(dir)) {
        if (isDotOrDotDot(entry->d_name) || (!includeHidden && isHidden(entry->d_name)))
            continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat info;
            if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
                type = S_ISLNK(info.st_mode) ? DT_LNK : S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
        }
        visit(entry->d_name, type);
    }
    ::closedir(dir);
    return true;
}

// Reads a whole file into `buffer`; false when it cannot be opened.
bool readWholeFile(const std::string& path, std::string& buffer) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    buffer.clear();
    char chunk[65536];
    while (true) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            buffer.append(chunk, size_t(n));
            continue;
        }
        break;
    }
    ::close(fd);
    return true;
}

std::string parentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

std::string lastComponentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Resolves paths for one run: every directory is resolved once, a leaf costs one lstat unless it is a link.
class Resolver {
public:
    std::string directory(const std::string& path) {
        const auto found = m_directories.find(path);
        if (found != m_directories.end())
            return found->second;
        char buffer[PATH_MAX];
        std::string resolved = ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
        m_directories.emplace(path, resolved);
        return resolved;
    }

    std::string path(const std::string& path) {
        const std::string leaf = lastComponentOf(path);
        if (leaf.empty() || leaf == "." || leaf == "..")
            return directory(path);
        const auto found = m_directories.find(path);
        if (found != m_directories.end())
            return found->second;
        std::string resolved = directory(parentOf(path)) + "/" + leaf;
        struct stat info;
        if (::lstat(resolved.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            char buffer[PATH_MAX];
            if (::realpath(resolved.c_str(), buffer))
                resolved = buffer;
        }
        m_directories.emplace(path, resolved);
        return resolved;
    }

private:
    std::unordered_map<std::string, std::string> m_directories;
};

struct Skill {
    std::string source;
    std::string resolvedSource;
};

} // namespace

FloorScan::Counts FloorScan::run(const std::string& root, const std::vector<Target>& targets) {
    Counts counts;
    std::vector<Skill> skills;
    std::unordered_map<std::string, std::vector<size_t>> skillsByName;
    std::vector<std::pair<std::string, std::string>> groupAndName;
    std::string text;

    listDirectory(root, false, [&](const char* groupName, unsigned char groupType) {
        if (groupType != DT_DIR)
            return;
        const std::string group = root + "/" + groupName;
        listDirectory(group, false, [&](const char* skillName, unsigned char skillType) {
            if (skillType != DT_DIR)
                return;
            const std::string source = group + "/" + skillName;
            if (!readWholeFile(source + "/SKILL.md", text))
                return;
            counts.skillFileBytes += text.size();
            listDirectory(source, false, [&](const char* name, unsigned char) {
                if (std::strcmp(name, "SKILL.md") != 0)
                    ++counts.auxiliaryEntries;
            });
            skillsByName[skillName].push_back(skills.size());
            skills.push_back({source, {}});
            groupAndName.emplace_back(groupName, skillName);
        });
    });
    counts.skills = skills.size();

    Resolver resolver;
    // The scan saw every group and skill folder as a real directory, so only the root needs resolving.
    const std::string resolvedRoot = resolver.directory(root);
    for (size_t i = 0; i < skills.size(); ++i)
        skills[i].resolvedSource = resolvedRoot + "/" + groupAndName[i].first + "/" + groupAndName[i].second;

    for (const Target& target : targets) {
        listDirectory(target.directory, true, [&](const char* name, unsigned char type) {
            const auto found = skillsByName.find(name);
            if (found == skillsByName.end())
                return;
            if (std::find(target.ignoredNames.begin(), target.ignoredNames.end(), name) != target.ignoredNames.end())
                return;
            if (type != DT_LNK) {
                counts.conflicts += found->second.size();
                return;
            }
            const std::string place = target.directory + "/" + name;
            char buffer[PATH_MAX];
            const ssize_t length = ::readlink(place.c_str(), buffer, sizeof buffer - 1);
            if (length < 0) {
                counts.linkedElsewhere += found->second.size();
                return;
            }
            const std::string linkText(buffer, size_t(length));
            for (const size_t index : found->second) {
                const Skill& skill = skills[index];
                if (linkText == skill.source) {
                    ++counts.linked;
                    continue;
                }
                const std::string pointee =
                    linkText[0] == '/' ? linkText : resolver.directory(target.directory) + "/" + linkText;
                if (resolver.path(pointee) == skill.resolvedSource)
                    ++counts.linked;
                else
                    ++counts.linkedElsewhere;
            }
        });
    }
    return counts;
}
