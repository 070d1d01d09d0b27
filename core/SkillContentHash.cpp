#include "SkillContentHash.h"

#include "CorvalaError.h"
#include "FileSystem.h"

#include <QCryptographicHash>
#include <QHash>
#include <QStringDecoder>

#include <cerrno>
#include <map>
#include <optional>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

struct TreeEntry {
    char kind = 'f'; // 'd' folder, 'f' file, 'x' executable file, 'l' link
    QByteArray payload;
};

using Tree = std::map<QByteArray, TreeEntry>; // by the relative path's bytes, so the order never depends on a locale

bool isExecutable(const QString& path) {
    struct stat status {};
    if (::lstat(FileSystem::encodedPath(path).constData(), &status) != 0)
        throw FileSystemError(path, errno);
    return (status.st_mode & 0111) != 0;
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
            tree[relative] = TreeEntry{'d', {}};
            collect(path, relative + '/', tree);
            break;
        case FileSystem::FileType::regular:
            tree[relative] = TreeEntry{isExecutable(path) ? 'x' : 'f', FileSystem::readFile(path)};
            break;
        case FileSystem::FileType::symlink: {
            int error = 0;
            const QString target = FileSystem::symlinkTarget(path, &error);
            if (target.isNull())
                throw FileSystemError(path, error);
            tree[relative] = TreeEntry{'l', FileSystem::encodedPath(target)};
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

void addSized(QCryptographicHash& hash, const QByteArray& bytes) {
    const quint64 size = quint64(bytes.size());
    char length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = char((size >> (8 * (7 - i))) & 0xff);
    hash.addData(QByteArrayView(length, 8));
    hash.addData(bytes);
}

// The lines of a text, or nothing when the bytes are not text a person would read line by line.
std::optional<QList<QByteArray>> textLines(const TreeEntry* entry) {
    if (!entry)
        return QList<QByteArray>();
    if (entry->kind != 'f' && entry->kind != 'x')
        return std::nullopt;
    if (entry->payload.contains('\0'))
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)decoder(entry->payload);
    if (decoder.hasError())
        return std::nullopt;
    QList<QByteArray> lines = entry->payload.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Lines counted as a multiset: a line present more often after than before counts as added, and the other way
// round. Cheap for any size, and the same as a line diff except when lines only moved.
void countLines(const TreeEntry* before, const TreeEntry* after, SkillFileChange& change) {
    const auto oldLines = textLines(before);
    const auto newLines = textLines(after);
    if (!oldLines || !newLines)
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
}

bool holdsEntriesBelow(const Tree& tree, const QByteArray& folder) {
    const QByteArray prefix = folder + '/';
    const auto next = tree.lower_bound(prefix);
    return next != tree.end() && next->first.startsWith(prefix);
}

} // namespace

QString SkillContentHash::compute(const QString& folder) {
    const Tree tree = readTree(folder);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const auto& [path, entry] : tree) {
        addSized(hash, path);
        hash.addData(QByteArrayView(&entry.kind, 1));
        addSized(hash, entry.payload);
    }
    return u"sha256:"_s + QString::fromLatin1(hash.result().toHex());
}

QList<SkillFileChange> SkillContentHash::compare(const QString& before, const QString& after) {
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
        countLines(from, to, change);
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
            if (from.kind != to.kind || from.payload != to.payload) {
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
