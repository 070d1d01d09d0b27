#include "core/skills/SkillFolderReader.h"

#include "core/base/Collation.h"
#include "core/base/CorvalaError.h"
#include "core/fs/Paths.h"
#include "core/skills/SkillScanner.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

const QString skillFileName = QStringLiteral("SKILL.md");

using FileSystem::Descriptor;

bool meansNothingThere(int error) {
    return error == ENOENT || error == ENOTDIR || error == ELOOP;
}

// A text cut at an arbitrary byte may end inside a character; that partial character goes.
void dropPartialCharacter(QByteArray& bytes) {
    qsizetype lead = bytes.size();
    while (lead > 0 && bytes.size() - lead < 4 && (static_cast<unsigned char>(bytes[lead - 1]) & 0xC0) == 0x80)
        --lead;
    if (lead == 0)
        return;
    const auto first = static_cast<unsigned char>(bytes[lead - 1]);
    const qsizetype length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    if (bytes.size() - (lead - 1) < length)
        bytes.truncate(lead - 1);
}

// Reads at most `markdownReadLimit` bytes of the folder's SKILL.md into `contents`. False when nothing is there
// (links followed); unreadable when something is there that cannot be read, not UTF-8 when it is not valid UTF-8.
// A leading byte-order mark is dropped.
bool readSkillFile(int folder, SkillFolderContents& contents) {
    using SkillChecks::ReadOutcome;
    // O_NONBLOCK keeps a FIFO named SKILL.md from hanging the scan.
    const int fd = ::openat(folder, "SKILL.md", O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (meansNothingThere(errno))
            return false;
        struct stat info;
        if (::fstatat(folder, "SKILL.md", &info, 0) != 0)
            return false;
        contents.outcome = ReadOutcome::unreadable;
        return true;
    }
    const Descriptor file(fd);
    // A device or a FIFO with a writer never ends; such a SKILL.md is listed as unreadable.
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        contents.outcome = ReadOutcome::unreadable;
        return true;
    }
    // The buffer is not sized from fstat: one read of it holds almost every SKILL.md, and a reload reads thousands.
    // One byte past the limit tells a file that is cut from one that fits exactly.
    constexpr qsizetype wanted = SkillScanner::markdownReadLimit + 1;
    QByteArray& text = contents.text;
    bool failed = false;
    char buffer[65536];
    while (text.size() < wanted) {
        const ssize_t n = ::read(fd, buffer, size_t(std::min<qsizetype>(sizeof buffer, wanted - text.size())));
        if (n > 0) {
            // The first chunk is taken at its exact size: a body without front matter is kept as read.
            if (text.isEmpty())
                text = QByteArray(buffer, n);
            else
                text.append(buffer, n);
            // Having the size the file had when opened is having all of it; asking again for the end costs a
            // system call per skill. A file that reports no size is read to its end.
            if (text.size() == info.st_size)
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        failed = n < 0;
        break;
    }
    contents.size = text.size();
    if (text.size() > SkillScanner::markdownReadLimit) {
        contents.truncated = true;
        contents.size = std::max<qint64>(info.st_size, contents.size);
        text.truncate(SkillScanner::markdownReadLimit);
        dropPartialCharacter(text);
    }
    if (failed || !QByteArrayView(text).isValidUtf8()) {
        contents.outcome = failed ? ReadOutcome::unreadable : ReadOutcome::notUtf8;
        text.clear();
        return true;
    }
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    return true;
}

// The entries beside SKILL.md, and which of the folders among them hold a SKILL.md of their own. A folder that
// cannot be listed has none.
void readEntries(int folder, const QString& path, SkillFolderContents& contents) {
    std::vector<FileSystem::DirectoryEntry> listing;
    try {
        listing = FileSystem::listOpenDirectory(folder, path);
    } catch (const CorvalaError&) {
        return;
    }
    QList<AuxiliaryEntry> directories;
    QList<AuxiliaryEntry> files;
    for (FileSystem::DirectoryEntry& entry : listing) {
        if (entry.name == skillFileName)
            continue;
        const bool isDirectory = entry.type == FileSystem::FileType::directory;
        if (isDirectory) {
            // The SKILL.md itself is not followed when it is a link: only a real file there is a nested skill.
            struct stat info;
            const QByteArray nested = FileSystem::encodedPath(entry.name) + "/SKILL.md";
            if (::fstatat(folder, nested.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
                contents.nestedSkillFolders.append(entry.name);
        }
        // Names from a listing never hold "/" or dot components, and a skill folder is never the root, so plain
        // concatenation is already standardised.
        QString url = path + QLatin1Char('/') + entry.name;
        (isDirectory ? directories : files).append(AuxiliaryEntry(std::move(entry.name), std::move(url), isDirectory));
    }
    const auto byName = [](const AuxiliaryEntry& entry) -> const QString& { return entry.name; };
    Collation::stableSortBy(directories, byName);
    Collation::stableSortBy(files, byName);
    directories.append(files);
    contents.auxiliaryEntries = std::move(directories);
}

} // namespace

namespace SkillFolderReader {

std::optional<SkillFolderContents> read(int groupFolder, const QString& name, const QString& path) {
    const QByteArray native = FileSystem::encodedPath(name);
    int fd = ::openat(groupFolder, native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool listable = fd >= 0;
    // A folder gone since the group was listed, or no longer a folder, is not a skill.
    if (fd < 0 && meansNothingThere(errno))
        return std::nullopt;
    // A folder that may be searched but not listed still has its SKILL.md read by name.
#ifdef O_PATH
    if (fd < 0)
        fd = ::openat(groupFolder, native.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#elif defined(O_SEARCH)
    if (fd < 0)
        fd = ::openat(groupFolder, native.constData(), O_SEARCH | O_DIRECTORY | O_CLOEXEC);
#endif
    if (fd < 0)
        return std::nullopt;
    const Descriptor folder(fd);
    SkillFolderContents contents;
    if (!readSkillFile(folder.get(), contents))
        return std::nullopt;
    if (listable)
        readEntries(folder.get(), path, contents);
    return contents;
}

} // namespace SkillFolderReader
