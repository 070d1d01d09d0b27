#include "core/skills/SkillContentHash.h"

#include "core/base/CorvalaError.h"
#include "core/base/LineDiff.h"
#include "core/fs/Paths.h"

#include <QCryptographicHash>
#include <QHash>
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

struct TreeEntry {
    char kind = 'f';    // 'd' folder, 'f' file, 'x' executable file, 'l' link
    QByteArray payload; // a link's text
    QString path;       // a file's path, read when its bytes are needed
    qint64 size = 0;    // a file's size when it was listed
};

using Tree = std::map<QByteArray, TreeEntry>; // by the relative path's bytes, so the order never depends on a locale

// Hands the file's bytes to `sink` a piece at a time. The file must still be the regular file of `expectedSize`
// bytes it was when listed: a hash over bytes that moved under us would record a version that never existed.
template <typename Sink> void readInPieces(const QString& path, qint64 expectedSize, Sink sink) {
    const int descriptor =
        ::open(FileSystem::encodedPath(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        throw FileSystemError(path, errno);
    const FileSystem::Descriptor closer(descriptor);
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        throw FileSystemError(path, errno);
    if (!S_ISREG(status.st_mode))
        throw FileSystemError(path, EINVAL);
    if (status.st_size > SkillContentHash::maximumFileBytes)
        throw SkillContentHash::fileTooLarge(path, status.st_size);
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    qint64 total = 0;
    while (true) {
        const ssize_t count = ::read(descriptor, buffer.data(), size_t(buffer.size()));
        if (count == 0)
            break;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw FileSystemError(path, errno);
        }
        total += count;
        if (total > expectedSize)
            break;
        sink(QByteArrayView(buffer.constData(), count));
    }
    if (total != expectedSize)
        throw FileSystemError(path, u"读取时文件被改动"_s);
}

void collect(const QString& folder, const QByteArray& prefix, Tree& tree) {
    for (const FileSystem::DirectoryEntry& entry : FileSystem::listDirectoryIncludingHidden(folder)) {
        const QString path = folder + u'/' + entry.name;
        const QByteArray relative = prefix + FileSystem::encodedPath(entry.name);
        FileSystem::FileType type = entry.type;
        if (type == FileSystem::FileType::notFound || type == FileSystem::FileType::other)
            type = FileSystem::entryType(path);
        switch (type) {
        case FileSystem::FileType::directory:
            tree[relative] = TreeEntry{'d', {}, {}, 0};
            collect(path, relative + '/', tree);
            break;
        case FileSystem::FileType::regular: {
            struct stat status {};
            if (::lstat(FileSystem::encodedPath(path).constData(), &status) != 0)
                throw FileSystemError(path, errno);
            if (status.st_size > SkillContentHash::maximumFileBytes)
                throw SkillContentHash::fileTooLarge(path, status.st_size);
            tree[relative] = TreeEntry{(status.st_mode & 0111) != 0 ? 'x' : 'f', {}, path, qint64(status.st_size)};
            break;
        }
        case FileSystem::FileType::symlink: {
            int error = 0;
            const QString target = FileSystem::symlinkTarget(path, &error);
            if (target.isNull())
                throw FileSystemError(path, error);
            tree[relative] = TreeEntry{'l', FileSystem::encodedPath(target), {}, 0};
            break;
        }
        case FileSystem::FileType::notFound:
        case FileSystem::FileType::other:
            break;
        }
    }
}

Tree readTree(const QString& folder) {
    if (FileSystem::entryType(folder) != FileSystem::FileType::directory)
        throw FileSystemError(folder, ENOTDIR);
    Tree tree;
    collect(FileSystem::standardizedPath(folder), {}, tree);
    return tree;
}

void addSize(QCryptographicHash& hash, quint64 size) {
    char length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = char((size >> (8 * (7 - i))) & 0xff);
    hash.addData(QByteArrayView(length, 8));
}

void addSized(QCryptographicHash& hash, const QByteArray& bytes) {
    addSize(hash, quint64(bytes.size()));
    hash.addData(bytes);
}

// What an entry holds, sized as the fingerprint takes it: a file's bytes or a link's text.
void addPayload(QCryptographicHash& hash, const TreeEntry& entry) {
    if (entry.kind != 'f' && entry.kind != 'x') {
        addSized(hash, entry.payload);
        return;
    }
    addSize(hash, quint64(entry.size));
    readInPieces(entry.path, entry.size, [&](QByteArrayView piece) { hash.addData(piece); });
}

bool sameFileBytes(const TreeEntry& a, const TreeEntry& b) {
    if (a.size != b.size)
        return false;
    const auto digest = [](const TreeEntry& entry) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        readInPieces(entry.path, entry.size, [&](QByteArrayView piece) { hash.addData(piece); });
        return hash.result();
    };
    return digest(a) == digest(b);
}

bool sameContent(const TreeEntry& a, const TreeEntry& b) {
    if (a.kind != b.kind)
        return false;
    if (a.kind == 'f' || a.kind == 'x')
        return sameFileBytes(a, b);
    return a.payload == b.payload;
}

// The lines of a text, or nothing when the bytes are not text a person would read line by line (or too many to
// count).
std::optional<QList<QByteArray>> textLines(const TreeEntry* entry) {
    if (!entry)
        return QList<QByteArray>();
    if (entry->kind != 'f' && entry->kind != 'x')
        return std::nullopt;
    if (entry->size > SkillContentHash::maximumCountedBytes)
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(entry->size);
    readInPieces(entry->path, entry->size, [&](QByteArrayView piece) { bytes.append(piece); });
    if (bytes.contains('\0'))
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Lines counted as a multiset: a line present more often after than before counts as added, and the other way
// round. Cheap for any size, and the same as a line diff except when lines only moved.
void countLines(const TreeEntry* before, const TreeEntry* after, SkillFileChange& change, bool withDiff) {
    const auto oldLines = textLines(before);
    if (!oldLines)
        return;
    const auto newLines = textLines(after);
    if (!newLines)
        return;
    change.isText = true;
    QHash<QByteArray, int> balance;
    for (const QByteArray& line : *newLines)
        ++balance[line];
    for (const QByteArray& line : *oldLines)
        --balance[line];
    for (auto it = balance.cbegin(); it != balance.cend(); ++it) {
        if (it.value() > 0)
            change.addedLines += it.value();
        else
            change.removedLines -= it.value();
    }
    if (withDiff)
        change.diff = LineDiff::unified(*oldLines, *newLines).value_or(QString());
}

bool holdsEntriesBelow(const Tree& tree, const QByteArray& folder) {
    const QByteArray prefix = folder + '/';
    const auto next = tree.lower_bound(prefix);
    return next != tree.end() && next->first.startsWith(prefix);
}

} // namespace

FileSystemError SkillContentHash::fileTooLarge(const QString& path, qint64 size) {
    const auto gibibytes = [](qint64 bytes) { return QString::number(double(bytes) / double(qint64(1) << 30), 'f', 1); };
    return FileSystemError(path, u"文件太大（%1 GiB，技能中的单个文件最多 %2 GiB），未读取"_s.arg(
                                     gibibytes(size), QString::number(maximumFileBytes >> 30)));
}

QString SkillContentHash::compute(const QString& folder) {
    const Tree tree = readTree(folder);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const auto& [path, entry] : tree) {
        addSized(hash, path);
        hash.addData(QByteArrayView(&entry.kind, 1));
        addPayload(hash, entry);
    }
    return u"sha256:"_s + QString::fromLatin1(hash.result().toHex());
}

QList<SkillFileChange> SkillContentHash::compare(const QString& before, const QString& after, bool withDiffs) {
    const Tree oldTree = readTree(before);
    const Tree newTree = readTree(after);
    QList<SkillFileChange> changes;
    const auto add = [&](const QByteArray& path, SkillFileChange::Kind kind, const TreeEntry* from,
                         const TreeEntry* to) {
        const TreeEntry* entry = to ? to : from;
        if (entry->kind == 'd' && (kind != SkillFileChange::Kind::changed) &&
            holdsEntriesBelow(to ? newTree : oldTree, path))
            return;
        SkillFileChange change;
        change.path = FileSystem::decodedPath(path);
        change.kind = kind;
        countLines(from, to, change, withDiffs);
        changes.append(change);
    };
    auto oldIt = oldTree.begin();
    auto newIt = newTree.begin();
    while (oldIt != oldTree.end() || newIt != newTree.end()) {
        if (newIt == newTree.end() || (oldIt != oldTree.end() && oldIt->first < newIt->first)) {
            add(oldIt->first, SkillFileChange::Kind::removed, &oldIt->second, nullptr);
            ++oldIt;
        } else if (oldIt == oldTree.end() || newIt->first < oldIt->first) {
            add(newIt->first, SkillFileChange::Kind::added, nullptr, &newIt->second);
            ++newIt;
        } else {
            const TreeEntry& from = oldIt->second;
            const TreeEntry& to = newIt->second;
            if (!sameContent(from, to)) {
                // A file that became a folder (or back) is one removal and one addition, not a change.
                if ((from.kind == 'd') != (to.kind == 'd')) {
                    add(oldIt->first, SkillFileChange::Kind::removed, &from, nullptr);
                    add(newIt->first, SkillFileChange::Kind::added, nullptr, &to);
                } else {
                    add(newIt->first, SkillFileChange::Kind::changed, &from, &to);
                }
            }
            ++oldIt;
            ++newIt;
        }
    }
    return changes;
}
