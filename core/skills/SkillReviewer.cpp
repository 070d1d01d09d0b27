#include "core/skills/SkillReviewer.h"

#include "core/base/CorvalaError.h"
#include "core/fs/Paths.h"
#include "core/skills/SkillContentHash.h"

#include <QHash>
#include <QMutex>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

size_t qHash(const ReviewFinding& finding, size_t seed) noexcept {
    return qHashMulti(seed, int(finding.severity), finding.code, finding.file, finding.line, finding.excerpt,
                      finding.message);
}

std::optional<ReviewSeverity> SkillReview::worstSeverity() const {
    std::optional<ReviewSeverity> worst;
    for (const ReviewFinding& finding : findings) {
        if (!worst || int(finding.severity) < int(*worst))
            worst = finding.severity;
    }
    return worst;
}

qsizetype SkillReview::count(ReviewSeverity severity) const {
    return std::count_if(findings.cbegin(), findings.cend(),
                         [severity](const ReviewFinding& finding) { return finding.severity == severity; });
}

namespace ReviewText {

QString severityCode(ReviewSeverity severity) {
    switch (severity) {
    case ReviewSeverity::high:
        return u"high"_s;
    case ReviewSeverity::medium:
        return u"medium"_s;
    case ReviewSeverity::low:
        break;
    }
    return u"low"_s;
}

QString severityText(ReviewSeverity severity) {
    switch (severity) {
    case ReviewSeverity::high:
        return u"高"_s;
    case ReviewSeverity::medium:
        return u"中"_s;
    case ReviewSeverity::low:
        break;
    }
    return u"低"_s;
}

QString verdict(const SkillReview& review) {
    return review.findings.isEmpty() ? u"未发现已知的可疑模式"_s : u"发现可疑内容"_s;
}

} // namespace ReviewText

namespace {

ReviewFinding fileFinding(ReviewSeverity severity, const char* code, const QString& file, const QString& excerpt,
                          const char* message) {
    ReviewFinding finding;
    finding.severity = severity;
    finding.code = QString::fromLatin1(code);
    finding.file = file;
    finding.excerpt = SkillReviewer::escaped(excerpt);
    finding.message = QString::fromUtf8(message);
    return finding;
}

// True when a link's text, read from `linkRelative` inside the folder, names something inside the folder
// without climbing out of it at any step. Links inside are still reported: whatever they name is read by
// agents and would not be where a reader looks.
bool linkStaysInside(const QString& linkRelative, const QString& target) {
    if (target.isEmpty() || target.startsWith(u'/'))
        return false;
    qsizetype depth = linkRelative.count(u'/');
    for (const QString& component : target.split(u'/', Qt::SkipEmptyParts)) {
        if (component == u".")
            continue;
        if (component == u"..") {
            if (depth == 0)
                return false;
            --depth;
            continue;
        }
        ++depth;
    }
    return true;
}

struct Magic {
    const char* bytes;
    int size;
    int offset;
    bool executable;
    const char* kind;
};

// Executables first: an archive format that is also a program (a self-extracting one) reads as the program.
constexpr Magic magics[] = {
    {"\x7f"
     "ELF",
     4, 0, true, "ELF"},
    {"\xfe\xed\xfa\xce", 4, 0, true, "Mach-O"},
    {"\xfe\xed\xfa\xcf", 4, 0, true, "Mach-O"},
    {"\xce\xfa\xed\xfe", 4, 0, true, "Mach-O"},
    {"\xcf\xfa\xed\xfe", 4, 0, true, "Mach-O"},
    {"\xca\xfe\xba\xbe", 4, 0, true, "Mach-O universal"},
    {"PK\x03\x04", 4, 0, false, "zip"},
    {"PK\x05\x06", 4, 0, false, "zip"},
    {"\x1f\x8b", 2, 0, false, "gzip"},
    {"BZh", 3, 0, false, "bzip2"},
    {"\xfd"
     "7zXZ\x00",
     6, 0, false, "xz"},
    {"\x28\xb5\x2f\xfd", 4, 0, false, "zstd"},
    {"7z\xbc\xaf\x27\x1c", 6, 0, false, "7z"},
    {"Rar!\x1a\x07", 6, 0, false, "rar"},
    {"ustar", 5, 257, false, "tar"},
};

// PE files start with "MZ" and name the offset of their "PE\0\0" header at 0x3c; both must hold, since a text
// file may well start with "MZ".
bool isPortableExecutable(QByteArrayView head) {
    if (head.size() < 0x40 || head[0] != 'M' || head[1] != 'Z')
        return false;
    const auto byte = [&](int i) { return quint32(quint8(head[i])); };
    const quint32 offset = byte(0x3c) | byte(0x3d) << 8 | byte(0x3e) << 16 | byte(0x3f) << 24;
    return offset + 4 <= quint32(head.size()) && head.sliced(offset, 4) == QByteArrayView("PE\0\0", 4);
}

struct Walk {
    QString root;
    SkillReview review;
    QList<QPair<QString, QByteArray>> texts; // relative path, bytes: reviewed once the walk is done
};

void reviewRegularFile(Walk& walk, const QString& path, const QString& relative) {
    const int fd = ::open(FileSystem::encodedPath(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        walk.review.findings.append(fileFinding(ReviewSeverity::medium, "unreadable", relative, QString(),
                                                "无法读取这个文件，它的内容没有经过检查。"));
        return;
    }
    const FileSystem::Descriptor descriptor(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        walk.review.findings.append(fileFinding(ReviewSeverity::medium, "unreadable", relative, QString(),
                                                "无法读取这个文件，它的内容没有经过检查。"));
        return;
    }
    if (status.st_mode & (S_ISUID | S_ISGID)) {
        walk.review.findings.append(fileFinding(ReviewSeverity::high, "setuid", relative,
                                                QString::number(status.st_mode & 07777, 8),
                                                "文件带有 set-uid/set-gid 位，运行时会取得文件所有者的权限。"));
    }
    if (status.st_size > SkillReviewer::largeFileBytes) {
        walk.review.findings.append(
            fileFinding(ReviewSeverity::medium, "large-file", relative,
                        QString::number(double(status.st_size) / (1024.0 * 1024.0), 'f', 1) + u" MiB"_s,
                        "文件超过 5 MiB，技能通常不需要这么大的文件；它的内容没有经过检查。"));
        return;
    }
    QByteArray bytes(qsizetype(status.st_size), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t count = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        filled += count;
    }
    bytes.truncate(filled);

    for (const Magic& magic : magics) {
        if (bytes.size() >= magic.offset + magic.size &&
            QByteArrayView(bytes).sliced(magic.offset, magic.size) == QByteArrayView(magic.bytes, magic.size)) {
            if (magic.executable)
                walk.review.findings.append(fileFinding(ReviewSeverity::medium, "binary-executable", relative,
                                                        QString::fromLatin1(magic.kind),
                                                        "可执行的二进制程序，无法从内容看出它会做什么。"));
            else
                walk.review.findings.append(fileFinding(ReviewSeverity::medium, "archive", relative,
                                                        QString::fromLatin1(magic.kind),
                                                        "压缩包，里面的文件没有经过检查。"));
            return;
        }
    }
    if (isPortableExecutable(QByteArrayView(bytes).first(std::min<qsizetype>(bytes.size(), 4096)))) {
        walk.review.findings.append(fileFinding(ReviewSeverity::medium, "binary-executable", relative, u"PE"_s,
                                                "可执行的二进制程序，无法从内容看出它会做什么。"));
        return;
    }
    // Other binary data (images, fonts) carries no instructions an agent reads as text.
    if (QByteArrayView(bytes).first(std::min<qsizetype>(bytes.size(), 8192)).contains('\0'))
        return;
    walk.texts.append({relative, std::move(bytes)});
}

void walkFolder(Walk& walk, const QString& folder, const QString& prefix) {
    std::vector<FileSystem::DirectoryEntry> entries;
    try {
        entries = FileSystem::listDirectoryIncludingHidden(folder);
    } catch (const FileSystemError&) {
        walk.review.findings.append(fileFinding(ReviewSeverity::medium, "unreadable", prefix.chopped(1), QString(),
                                                "无法列出这个文件夹，里面的文件没有经过检查。"));
        return;
    }
    for (const FileSystem::DirectoryEntry& entry : entries) {
        const QString path = folder + u'/' + entry.name;
        const QString relative = prefix + entry.name;
        FileSystem::FileType type = entry.type;
        if (type == FileSystem::FileType::notFound || type == FileSystem::FileType::other)
            type = FileSystem::entryType(path);
        walk.review.files.append(relative);
        switch (type) {
        case FileSystem::FileType::directory:
            walkFolder(walk, path, relative + u'/');
            break;
        case FileSystem::FileType::regular:
            reviewRegularFile(walk, path, relative);
            break;
        case FileSystem::FileType::symlink: {
            const QString target = FileSystem::symlinkTarget(path);
            if (linkStaysInside(relative, target))
                walk.review.findings.append(fileFinding(ReviewSeverity::medium, "symlink", relative,
                                                        u"→ "_s + target,
                                                        "技能里的符号链接：代理读到的是链接指向的内容。"));
            else
                walk.review.findings.append(fileFinding(ReviewSeverity::high, "symlink-outside", relative,
                                                        u"→ "_s + target,
                                                        "符号链接指向技能文件夹之外，可能让代理读取或执行别处的文件。"));
            break;
        }
        case FileSystem::FileType::notFound:
        case FileSystem::FileType::other:
            walk.review.findings.append(fileFinding(ReviewSeverity::medium, "special-file", relative, QString(),
                                                    "管道、套接字或设备文件不应出现在技能里。"));
            break;
        }
    }
}

void sortFindings(QList<ReviewFinding>& findings) {
    std::stable_sort(findings.begin(), findings.end(), [](const ReviewFinding& a, const ReviewFinding& b) {
        if (a.severity != b.severity)
            return int(a.severity) < int(b.severity);
        if (a.file != b.file)
            return FileSystem::encodedPath(a.file) < FileSystem::encodedPath(b.file);
        return a.line < b.line;
    });
}

} // namespace

SkillReview SkillReviewer::review(const QString& folder) {
    const QString root = FileSystem::standardizedPath(folder);
    if (FileSystem::entryType(root) != FileSystem::FileType::directory)
        throw FileSystemError(root, ENOTDIR);
    Walk walk;
    walk.root = root;
    walkFolder(walk, root, QString());
    for (const auto& [relative, bytes] : std::as_const(walk.texts))
        walk.review.findings.append(reviewText(bytes, relative));
    std::sort(walk.review.files.begin(), walk.review.files.end(), [](const QString& a, const QString& b) {
        return FileSystem::encodedPath(a) < FileSystem::encodedPath(b);
    });
    sortFindings(walk.review.findings);
    return walk.review;
}

SkillReview SkillReviewer::reviewCached(const QString& folder) {
    // A pure function of the folder's bytes, so one table serves every thread; the lock is held only around
    // the look-up and the insert, never while a folder is read.
    static QMutex mutex;
    static QHash<QString, SkillReview> cache;
    const QString hash = SkillContentHash::compute(folder);
    {
        const QMutexLocker locker(&mutex);
        if (const auto found = cache.constFind(hash); found != cache.cend())
            return *found;
    }
    SkillReview review = SkillReviewer::review(folder);
    review.contentHash = hash;
    const QMutexLocker locker(&mutex);
    // Reviews are small, but a long-running window sees many versions of many skills.
    if (cache.size() > 4096)
        cache.clear();
    cache.insert(hash, review);
    return review;
}

SkillReview SkillReviewer::reviewChanges(const QString& before, const QString& after) {
    QSet<QString> touched;
    for (const SkillFileChange& change : SkillContentHash::compare(before, after)) {
        if (change.kind != SkillFileChange::Kind::removed)
            touched.insert(change.path);
    }
    SkillReview review = SkillReviewer::review(after);
    review.findings.removeIf([&](const ReviewFinding& finding) {
        return !finding.file.isEmpty() && !touched.contains(finding.file);
    });
    review.files.removeIf([&](const QString& file) { return !touched.contains(file); });
    return review;
}
