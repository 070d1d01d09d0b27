#include "core/base/CorvalaError.h"
#include "core/config/PluginConfigManager.h"
#include "core/config/ProjectStore.h"
#include "core/fs/BeneathPath.h"
#include "core/fs/FileSystem.h"
#include "core/links/SymlinkManager.h"
#include "tests/support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QtEndian>
#include <QTest>

#include <functional>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Builds a tree under `base` from lines "path = content" (a file) and "path -> text" (a link); "@" in a link's
// text stands for `base`, so absolute links stay inside the temporary folder.
bool buildTree(const QString& base, const QStringList& entries) {
    for (const QString& entry : entries) {
        const qsizetype link = entry.indexOf(" -> ");
        const qsizetype file = entry.indexOf(" = ");
        if (link > 0) {
            QString text = entry.mid(link + 4);
            text.replace("@", base);
            if (!TestSupport::makeDirectory(FileSystem::parentPath(base + "/" + entry.left(link))) ||
                !TestSupport::makeSymlink(text, base + "/" + entry.left(link)))
                return false;
        } else if (file > 0) {
            if (!TestSupport::writeFile(base + "/" + entry.left(file), entry.mid(file + 3).toUtf8()))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// A chain l0 -> l1 -> … -> l<count-1> -> real/f of `count` links.
QStringList linkChain(int count) {
    QStringList entries{"real/f = old"};
    for (int index = 0; index < count; ++index)
        entries << QString("l%1 -> %2").arg(index).arg(index + 1 < count ? QString("l%1").arg(index + 1) : "real/f");
    return entries;
}

// A POSIX ACL in the kernel's extended-attribute form (what setfacl(1) writes): a version, then tag, permissions
// and id per entry, sorted by tag and id.
struct AclEntry {
    quint16 tag;
    quint16 permissions;
    quint32 id = 0xFFFFFFFF; // none, for the owner, owning group, mask and other entries
};
enum : quint16 { aclOwner = 0x01, aclUser = 0x02, aclOwningGroup = 0x04, aclMask = 0x10, aclOther = 0x20 };

QByteArray aclBytes(const QList<AclEntry>& entries) {
    if (entries.isEmpty())
        return {};
    QByteArray bytes(4 + 8 * entries.size(), '\0');
    qToLittleEndian<quint32>(2, bytes.data());
    for (qsizetype index = 0; index < entries.size(); ++index) {
        char* at = bytes.data() + 4 + 8 * index;
        qToLittleEndian<quint16>(entries.at(index).tag, at);
        qToLittleEndian<quint16>(entries.at(index).permissions, at + 2);
        qToLittleEndian<quint32>(entries.at(index).id, at + 4);
    }
    return bytes;
}

// The attribute's value, or a null array when the file has none.
QByteArray attribute(const QString& path, const char* name) {
    const QByteArray native = QFile::encodeName(path);
    const ssize_t size = ::getxattr(native.constData(), name, nullptr, 0);
    if (size < 0)
        return {};
    QByteArray value(size, '\0');
    if (::getxattr(native.constData(), name, value.data(), size_t(value.size())) != size)
        return {};
    return value.isEmpty() ? QByteArray("") : value;
}

// 0 or errno.
int setAttribute(const QString& path, const char* name, const QByteArray& value) {
    return ::setxattr(QFile::encodeName(path).constData(), name, value.constData(), size_t(value.size()), 0) == 0
               ? 0
               : errno;
}

struct stat statOf(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info;
}

QString realPath(const QString& path) {
    char buffer[PATH_MAX];
    return ::realpath(QFile::encodeName(path).constData(), buffer) ? QFile::decodeName(buffer) : QString();
}

bool makeSocket(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    if (size_t(native.size()) >= sizeof(address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

// Puts an entry that is not a regular file at `path`.
bool makeSpecialEntry(const QString& kind, const QString& path) {
    if (!TestSupport::makeDirectory(FileSystem::parentPath(path)))
        return false;
    if (kind == "fifo")
        return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
    if (kind == "socket")
        return makeSocket(path);
    if (kind == "directory")
        return TestSupport::makeDirectory(path);
    if (kind == "link to a fifo")
        return ::mkfifo(QFile::encodeName(path + ".fifo").constData(), 0644) == 0 &&
               TestSupport::makeSymlink(FileSystem::lastPathComponent(path) + ".fifo", path);
    return false;
}

// One file that a service writes, in a fake home, with what it holds before and how its change is recognised.
struct Writer {
    QString file;
    QByteArray before;
    std::function<void()> write;
    std::function<bool(const QByteArray&)> wrote;
};

Writer writerNamed(const QString& name, const QString& home) {
    if (name == "claude settings") {
        const QString file = home + "/.claude/settings.json";
        return {file, "{\"enabledPlugins\": {\"p@m\": true}, \"theme\": \"dark\"}\n",
                [file] {
                    PluginConfigManager(file + ".codex-unused", file)
                        .setPluginEnabled(PluginItem(PluginProvider::claude, "p@m", true, file), false);
                },
                [](const QByteArray& bytes) {
                    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
                    return root.value("enabledPlugins").toObject().value("p@m") == QJsonValue(false) &&
                           root.value("theme") == QJsonValue("dark");
                }};
    }
    if (name == "codex config") {
        const QString file = home + "/.codex/config.toml";
        return {
            file, "model = \"x\"\n\n[plugins.\"p@m\"]\nenabled = true\n",
            [file] {
                PluginConfigManager(file, file + ".claude-unused")
                    .setPluginEnabled(PluginItem(PluginProvider::codex, "p@m", true, file), false);
            },
            [](const QByteArray& bytes) { return bytes == "model = \"x\"\n\n[plugins.\"p@m\"]\nenabled = false\n"; }};
    }
    if (name == "project list") {
        const QString file = home + "/.local/share/Corvala/projects.json";
        return {file, "[]\n", [file] { ProjectStore(file).save({ProjectItem(QStringLiteral("/srv/app"))}); },
                [](const QByteArray& bytes) { return bytes.contains("\"/srv/app\""); }};
    }
    const QString project = home + "/project";
    return {project + "/.git/info/exclude", "# mine\n",
            [project] {
                QDir().mkpath(project + "/.git");
                SymlinkManager().ensureGitExclude(ProjectItem(project));
            },
            [](const QByteArray& bytes) { return bytes == "# mine\n.agents/skills\n.claude/skills\n"; }};
}

} // namespace

class TestFileSystem : public QObject {
    Q_OBJECT

private slots:
    void standardizedPathFoldsLexically_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("dot-dot") << "/tmp/a/../b"
                                 << "/tmp/b";
        QTest::newRow("dot") << "/tmp/./a/"
                             << "/tmp/a";
        QTest::newRow("double slash") << "/tmp//a"
                                      << "/tmp/a";
        QTest::newRow("root") << "/"
                              << "/";
        QTest::newRow("spaces kept") << "/tmp/ a b /"
                                     << "/tmp/ a b ";
    }
    void standardizedPathFoldsLexically() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(FileSystem::standardizedPath(input), expected);
    }

    void entryTypeDoesNotFollowFinalLink() {
        QTemporaryDir dir;
        const QString base = dir.path();
        QVERIFY(TestSupport::writeFile(base + "/file", "x"));
        QVERIFY(TestSupport::makeDirectory(base + "/dir"));
        QVERIFY(TestSupport::makeSymlink(base + "/dir", base + "/link"));
        QVERIFY(TestSupport::makeSymlink(base + "/nowhere", base + "/dangling"));
        QCOMPARE(FileSystem::entryType(base + "/file"), FileSystem::FileType::regular);
        QCOMPARE(FileSystem::entryType(base + "/dir"), FileSystem::FileType::directory);
        QCOMPARE(FileSystem::entryType(base + "/link"), FileSystem::FileType::symlink);
        QCOMPARE(FileSystem::entryType(base + "/dangling"), FileSystem::FileType::symlink);
        QCOMPARE(FileSystem::entryType(base + "/missing"), FileSystem::FileType::notFound);
        QVERIFY(FileSystem::isDirectory(base + "/link"));
        QVERIFY(!FileSystem::exists(base + "/dangling"));
    }

    void resolvingSymlinksKeepsMissingComponents() {
        QTemporaryDir dir;
        const QString base = QFileInfo(dir.path()).canonicalFilePath();
        QVERIFY(TestSupport::makeDirectory(base + "/real/sub"));
        QVERIFY(TestSupport::makeSymlink(base + "/real", base + "/alias"));
        QCOMPARE(FileSystem::resolvingSymlinks(base + "/alias/sub"), base + "/real/sub");
        QCOMPARE(FileSystem::resolvingSymlinks(base + "/alias/missing/x"), base + "/real/missing/x");
    }

    void listDirectorySkipsHiddenAndReportsTypes() {
        QTemporaryDir dir;
        const QString base = dir.path();
        QVERIFY(TestSupport::writeFile(base + "/.hidden", "x"));
        QVERIFY(TestSupport::writeFile(base + "/visible", "x"));
        QVERIFY(TestSupport::makeDirectory(base + "/folder"));
        QVERIFY(TestSupport::makeSymlink(base + "/folder", base + "/link"));
        QMap<QString, FileSystem::FileType> seen;
        for (const auto& entry : FileSystem::listDirectory(base))
            seen.insert(entry.name, entry.type);
        QCOMPARE(seen.keys(), QStringList({"folder", "link", "visible"}));
        QCOMPARE(seen.value("link"), FileSystem::FileType::symlink);
        QCOMPARE(seen.value("folder"), FileSystem::FileType::directory);
        QVERIFY_THROWS_EXCEPTION(FileSystemError, FileSystem::listDirectory(base + "/visible"));
    }

    // A folder already open lists like its path: same names, bytes and types, however many reads it takes, and
    // the descriptor stays open for the next look-up inside it.
    void listingAnOpenFolderMatchesItsPath_data() {
        QTest::addColumn<QByteArrayList>("names");
        QTest::newRow("empty") << QByteArrayList{};
        QTest::newRow("hidden and not UTF-8") << QByteArrayList{".hidden", "caf\xe9", "g\xe4\xb8", "plain"};
        QByteArrayList many;
        for (int i = 0; i < 1500; ++i)
            many.append(QByteArray::number(i).rightJustified(60, 'n'));
        QTest::newRow("more names than one read holds") << many;
    }
    void listingAnOpenFolderMatchesItsPath() {
        QFETCH(QByteArrayList, names);
        TestSupport::TemporaryDir dir;
        const QString base = dir.path() + "/tree";
        const QByteArray nativeBase = FileSystem::encodedPath(base);
        QCOMPARE(::mkdir(nativeBase.constData(), 0777), 0);
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QByteArray path = nativeBase + "/" + names[i];
            if (i % 3 == 0)
                QCOMPARE(::mkdir(path.constData(), 0777), 0);
            else if (i % 3 == 1)
                QCOMPARE(::symlink("elsewhere", path.constData()), 0);
            else
                QVERIFY(FileSystem::Descriptor(::open(path.constData(), O_CREAT | O_WRONLY, 0644)).get() >= 0);
        }
        const auto described = [](const std::vector<FileSystem::DirectoryEntry>& listing) {
            QStringList lines;
            for (const FileSystem::DirectoryEntry& entry : listing)
                lines.append(entry.name + " " + QString::number(int(entry.type)));
            lines.sort();
            return lines;
        };
        const FileSystem::Descriptor folder(::open(nativeBase.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        QVERIFY(folder.get() >= 0);
        const QStringList listed = described(FileSystem::listOpenDirectory(folder.get(), base));
        QCOMPARE(listed, described(FileSystem::listDirectory(base)));
        QCOMPARE(listed.size(), names.size() - names.count(".hidden"));
        for (const QString& line : listed)
            QVERIFY(names.contains(FileSystem::encodedPath(line.section(' ', 0, -2))));
        struct stat info;
        QCOMPARE(::fstatat(folder.get(), ".", &info, 0), 0);
    }

    // Every name a listing gives, or a link holds, reaches the next system call with the very bytes it has on
    // disk: the listed file is found, the listed folder is entered and removed, the link text is the same link.
    void namesKeepTheirBytes_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("shownWithReplacement");
        QTest::newRow("plain") << QByteArray("plain") << false;
        QTest::newRow("UTF-8") << QByteArray("caf\xc3\xa9") << false;
        QTest::newRow("four-byte character") << QByteArray("smile\xf0\x9f\x98\x80") << false;
        QTest::newRow("Latin-1 byte") << QByteArray("caf\xe9") << true;
        QTest::newRow("lone 0xFF") << QByteArray("g\xff") << true;
        QTest::newRow("cut character") << QByteArray("cut\xe4\xb8") << true;
        QTest::newRow("leading byte-order mark") << QByteArray("\xef\xbb\xbf"
                                                               "bom")
                                                 << false;
        QTest::newRow("overlong slash") << QByteArray("over\xc0\xaf") << true;
        QTest::newRow("encoded surrogate") << QByteArray("sur\xed\xa0\x80") << true;
        QTest::newRow("escape-like bytes beside a real character") << QByteArray("\xed\xb3\xbf\xc3\xa9\xff") << true;
    }
    void namesKeepTheirBytes() {
        QFETCH(QByteArray, name);
        QFETCH(bool, shownWithReplacement);
        TestSupport::TemporaryDir dir;
        const QString base = dir.path() + "/tree";
        const QByteArray nativeBase = FileSystem::encodedPath(base);
        QCOMPARE(::mkdir(nativeBase.constData(), 0777), 0);
        QCOMPARE(::mkdir((nativeBase + "/d-" + name).constData(), 0777), 0);
        FILE* created = std::fopen((nativeBase + "/d-" + name + "/f-" + name).constData(), "w");
        QVERIFY(created);
        std::fclose(created);
        QCOMPARE(::symlink(("d-" + name).constData(), (nativeBase + "/link").constData()), 0);

        const auto listed = FileSystem::listDirectory(base);
        QCOMPARE(listed.size(), size_t(2));
        QString folder;
        for (const FileSystem::DirectoryEntry& entry : listed) {
            if (entry.name != "link")
                folder = entry.name;
        }
        QCOMPARE(FileSystem::encodedPath(folder), "d-" + name);
        QCOMPARE(FileSystem::decodedPath("d-" + name), folder);
        QCOMPARE(FileSystem::entryType(base + "/" + folder), FileSystem::FileType::directory);
        const auto inside = FileSystem::listDirectory(base + "/" + folder);
        QCOMPARE(inside.size(), size_t(1));
        QCOMPARE(FileSystem::entryType(base + "/" + folder + "/" + inside.front().name), FileSystem::FileType::regular);
        QCOMPARE(FileSystem::symlinkTarget(base + "/link"), folder);
        QCOMPARE(FileSystem::resolvingSymlinks(base + "/link"), FileSystem::resolvingSymlinks(base) + "/" + folder);

        // Shown, an escaped byte is a replacement character and nothing that could pass for a path.
        const QString shown = FileSystem::displayName(folder);
        QCOMPARE(shown.contains(QChar::ReplacementCharacter), shownWithReplacement);
        QVERIFY(shown.toUtf8().isValidUtf8());
        if (!shownWithReplacement)
            QCOMPARE(shown, folder);

        QVERIFY_THROWS_NO_EXCEPTION(FileSystem::removeTree(base));
        QCOMPARE(FileSystem::entryType(base), FileSystem::FileType::notFound);
    }

    void atomicWriteThroughSymlinkKeepsLinkAndMode() {
        QTemporaryDir dir;
        const QString base = dir.path();
        QVERIFY(TestSupport::writeFile(base + "/dotfiles/config", "old"));
        QVERIFY(::chmod(QFile::encodeName(base + "/dotfiles/config").constData(), 0640) == 0);
        QVERIFY(TestSupport::makeSymlink(base + "/dotfiles/config", base + "/home/config"));

        FileSystem::writeFileAtomically(base + "/home/config", "new");

        QCOMPARE(FileSystem::entryType(base + "/home/config"), FileSystem::FileType::symlink);
        QCOMPARE(TestSupport::readFile(base + "/dotfiles/config"), QByteArray("new"));
        struct stat info;
        QVERIFY(::stat(QFile::encodeName(base + "/dotfiles/config").constData(), &info) == 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0640));
        QCOMPARE(QDir(base + "/home").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"config"});
    }

    // Each row is checked against the kernel: after the write, reading through the written path gives the new
    // bytes, realpath(3) names the file that changed, and nothing else in the tree moved.
    void writeLandsWhereTheKernelLeads_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("lands");
        QTest::newRow("plain file") << QStringList{"home/f = old"} << "home/f"
                                    << "home/f";
        QTest::newRow("absolute link") << QStringList{"real/f = old", "home/f -> @/real/f"} << "home/f"
                                       << "real/f";
        QTest::newRow("relative link") << QStringList{"real/f = old", "home/f -> ../real/f"} << "home/f"
                                       << "real/f";
        QTest::newRow("chain of relative and absolute links")
            << QStringList{"real/f = old", "home/f -> hop", "home/hop -> @/mid/hop", "mid/hop -> ../real/f"} << "home/f"
            << "real/f";
        // The shape dotfile managers make: the relative text is read from the linked folder's real place, so
        // the unrelated home/shared/settings.json must not be touched.
        QTest::newRow("linked parent folder")
            << QStringList{"home/dotfiles/claude/settings.json -> ../shared/settings.json",
                           "home/dotfiles/shared/settings.json = old", "home/shared/settings.json = unrelated",
                           "home/.claude -> dotfiles/claude"}
            << "home/.claude/settings.json"
            << "home/dotfiles/shared/settings.json";
        QTest::newRow("linked parent folder, absolute")
            << QStringList{"dotfiles/claude/settings.json -> ../shared/settings.json",
                           "dotfiles/shared/settings.json = old", "home/shared/settings.json = unrelated",
                           "home/.claude -> @/dotfiles/claude"}
            << "home/.claude/settings.json"
            << "dotfiles/shared/settings.json";
        QTest::newRow("two linked folders on the way")
            << QStringList{"store/v2/conf/f = old", "home/current -> ../store/v2", "home/app -> current/conf"}
            << "home/app/f"
            << "store/v2/conf/f";
        QTest::newRow("dot-dot in a link text after a linked folder")
            << QStringList{"a/b/c/keep = x", "a/b/f = old", "home/f2 = unrelated", "home/deep -> ../a/b/c",
                           "home/f -> deep/../f"}
            << "home/f"
            << "a/b/f";
        QTest::newRow("dot-dot in the written path after a linked folder")
            << QStringList{"a/b/c/keep = x", "a/b/f = old", "home/f = unrelated", "home/deep -> ../a/b/c"}
            << "home/deep/../f"
            << "a/b/f";
        QTest::newRow("dangling link creates the file it names")
            << QStringList{"real/keep = x", "home/f -> ../real/new"} << "home/f"
            << "real/new";
        QTest::newRow("dangling chain through a linked folder")
            << QStringList{"real/keep = x", "home/dir -> ../real", "home/f -> dir/new"} << "home/f"
            << "real/new";
        QTest::newRow("forty links, the kernel's limit") << linkChain(40) << "l0"
                                                         << "real/f";
    }
    void writeLandsWhereTheKernelLeads() {
        QFETCH(QStringList, entries);
        QFETCH(QString, written);
        QFETCH(QString, lands);
        QTemporaryDir dir;
        const QString base = QFileInfo(dir.path()).canonicalFilePath();
        QVERIFY(buildTree(base, entries));
        const auto others = [&](QStringList snapshot) {
            snapshot.removeIf([&](const QString& line) { return line.startsWith(lands + " -> "); });
            return snapshot;
        };
        const QStringList before = others(TestSupport::snapshotTree(base));

        // A row that throws fails alone, with the error's text, and the rows after it still run.
        QString destination;
        QVERIFY_THROWS_NO_EXCEPTION(destination = FileSystem::writeDestination(base + "/" + written));
        QCOMPARE(destination, base + "/" + lands);
        QVERIFY_THROWS_NO_EXCEPTION(FileSystem::writeFileAtomically(base + "/" + written, "new"));

        QCOMPARE(TestSupport::readFile(base + "/" + written), QByteArray("new"));
        QCOMPARE(TestSupport::readFile(base + "/" + lands), QByteArray("new"));
        QCOMPARE(realPath(base + "/" + written), base + "/" + lands);
        QCOMPARE(others(TestSupport::snapshotTree(base)), before);
    }

    // The kernel refuses these paths with the same error number; the writer must too, and write nothing.
    void writeRefusesWhatTheKernelRefuses_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("written");
        QTest::addColumn<int>("errorNumber");
        QTest::newRow("link to itself") << QStringList{"home/f -> f"} << "home/f" << ELOOP;
        QTest::newRow("two links in a loop") << QStringList{"home/a -> b", "home/b -> ../home/a"} << "home/a" << ELOOP;
        QTest::newRow("looping parent folder") << QStringList{"home/d -> d"} << "home/d/f" << ELOOP;
        QTest::newRow("forty-one links") << linkChain(41) << "l0" << ELOOP;
        QTest::newRow("missing folder on the way") << QStringList{"home/keep = x"} << "home/missing/f" << ENOENT;
        QTest::newRow("link to a missing folder")
            << QStringList{"home/keep = x", "home/d -> ../nowhere"} << "home/d/f" << ENOENT;
        QTest::newRow("file on the way") << QStringList{"home/file = x"} << "home/file/f" << ENOTDIR;
    }
    void writeRefusesWhatTheKernelRefuses() {
        QFETCH(QStringList, entries);
        QFETCH(QString, written);
        QFETCH(int, errorNumber);
        QTemporaryDir dir;
        const QString base = QFileInfo(dir.path()).canonicalFilePath();
        QVERIFY(buildTree(base, entries));
        const QStringList before = TestSupport::snapshotTree(base);
        const QByteArray native = QFile::encodeName(base + "/" + written);
        QCOMPARE(::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644), -1);
        QCOMPARE(errno, errorNumber);
        try {
            FileSystem::writeFileAtomically(base + "/" + written, "new");
            QFAIL("the write went through");
        } catch (const FileSystemError& error) {
            QCOMPARE(error.errorNumber(), errorNumber);
        }
        QCOMPARE(TestSupport::snapshotTree(base), before);
    }

    // The write fails after the destination was found: the old file keeps its bytes and mode, the link to it
    // stays, and no temporary file is left behind.
    void atomicWriteFailureLeavesOldFile_data() {
        QTest::addColumn<QString>("failure");
        QTest::newRow("temporary name too long") << "name";
        QTest::newRow("write stops halfway") << "size limit";
    }
    void atomicWriteFailureLeavesOldFile() {
        QFETCH(QString, failure);
        QTemporaryDir dir;
        const QString base = QFileInfo(dir.path()).canonicalFilePath();
        // The longest name the file system takes: the temporary name beside it is then too long.
        const QString name = failure == "name" ? QString(255, 'n') : QString("config");
        QVERIFY(TestSupport::writeFile(base + "/dotfiles/" + name, "old bytes\n"));
        QVERIFY(::chmod(QFile::encodeName(base + "/dotfiles/" + name).constData(), 0640) == 0);
        QVERIFY(TestSupport::makeSymlink("../dotfiles/" + name, base + "/home/config"));
        const QStringList before = TestSupport::snapshotTree(base);

        const QByteArray data(256 * 1024, 'x');
        rlimit oldLimit{};
        void (*oldHandler)(int) = SIG_DFL;
        if (failure == "size limit") {
            // Past the limit write(2) fails with EFBIG instead of raising SIGXFSZ, which is ignored here.
            QVERIFY(::getrlimit(RLIMIT_FSIZE, &oldLimit) == 0);
            oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit = oldLimit;
            limit.rlim_cur = 4096;
            QVERIFY(::setrlimit(RLIMIT_FSIZE, &limit) == 0);
        }
        int errorNumber = 0;
        try {
            FileSystem::writeFileAtomically(base + "/home/config", data);
        } catch (const FileSystemError& error) {
            errorNumber = error.errorNumber();
        }
        if (failure == "size limit") {
            ::setrlimit(RLIMIT_FSIZE, &oldLimit);
            std::signal(SIGXFSZ, oldHandler);
        }
        QCOMPARE(errorNumber, failure == "name" ? ENAMETOOLONG : EFBIG);
        QCOMPARE(TestSupport::snapshotTree(base), before);
        QCOMPARE(TestSupport::readFile(base + "/home/config"), QByteArray("old bytes\n"));
        struct stat info;
        QVERIFY(::stat(QFile::encodeName(base + "/dotfiles/" + name).constData(), &info) == 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0640));
    }

    // A FIFO would block the open, a socket or a device never ends: all are refused before the first byte, and
    // a write never puts a plain file in their place.
    void nonRegularFilesAreRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("socket") << "socket";
        QTest::newRow("directory") << "directory";
        QTest::newRow("link to a fifo") << "link to a fifo";
    }
    void nonRegularFilesAreRefused() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = QFileInfo(dir.path()).canonicalFilePath() + "/home/config";
        QVERIFY(makeSpecialEntry(kind, path));
        const QStringList before = TestSupport::snapshotTree(dir.path());
        try {
            FileSystem::readFile(path);
            QFAIL("read something that is not a regular file");
        } catch (const FileSystemError& error) {
            QVERIFY2(error.description().contains(path), qPrintable(error.description()));
        }
        QVERIFY_THROWS_EXCEPTION(FileSystemError, FileSystem::writeFileAtomically(path, "new"));
        QCOMPARE(TestSupport::snapshotTree(dir.path()), before);
    }

    void readFileRefusesDevices() { QVERIFY_THROWS_EXCEPTION(FileSystemError, FileSystem::readFile("/dev/null")); }

    // Every service that rewrites a file the user may keep in a dotfiles folder, through the same linked
    // parent folder and relative link: the real file changes, the unrelated file the link text would name if
    // read from the unresolved folder stays as it was, and the links stay links.
    // A file inside a project (.git/info/exclude) is only reached through real folders: there the same shape is
    // refused and nothing changes.
    void everyWriterLandsOnTheLinkedFile_data() {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<bool>("followsLinks");
        for (const char* writer : {"claude settings", "codex config", "project list"})
            QTest::newRow(writer) << writer << true;
        QTest::newRow("git exclude") << "git exclude" << false;
    }
    void everyWriterLandsOnTheLinkedFile() {
        QFETCH(QString, writer);
        QTemporaryDir dir;
        const QString home = QFileInfo(dir.path()).canonicalFilePath();
        const Writer subject = writerNamed(writer, home);
        const QString folder = FileSystem::parentPath(subject.file);
        const QString name = FileSystem::lastPathComponent(subject.file);
        // <folder> -> <home>/dotfiles/<n>/<folder's name>, whose <name> -> ../shared/<name>.
        const QString realFolder =
            home + "/dotfiles/" + writer.replace(' ', '-') + "/" + FileSystem::lastPathComponent(folder);
        const QString realFile = FileSystem::parentPath(realFolder) + "/shared/" + name;
        const QString unrelated = FileSystem::parentPath(folder) + "/shared/" + name;
        QVERIFY(TestSupport::writeFile(realFile, subject.before));
        QVERIFY(TestSupport::writeFile(unrelated, "unrelated"));
        QVERIFY(TestSupport::makeSymlink("../shared/" + name, realFolder + "/" + name));
        QVERIFY(TestSupport::makeDirectory(FileSystem::parentPath(folder)));
        QVERIFY(TestSupport::makeSymlink(QDir(FileSystem::parentPath(folder)).relativeFilePath(realFolder), folder));

        QFETCH(bool, followsLinks);
        if (!followsLinks) {
            // Inside a project only real folders are written through: the linked folder is refused, nothing moves.
            const QStringList before = TestSupport::snapshotTree(home);
            QVERIFY_THROWS_EXCEPTION(LinkOnPathError, subject.write());
            QCOMPARE(TestSupport::snapshotTree(home), before);
            return;
        }
        QVERIFY_THROWS_NO_EXCEPTION(subject.write());

        const QByteArray after = TestSupport::readFile(realFile);
        QVERIFY2(subject.wrote(after), after.constData());
        QCOMPARE(TestSupport::readFile(unrelated), QByteArray("unrelated"));
        QCOMPARE(FileSystem::entryType(folder), FileSystem::FileType::symlink);
        QCOMPARE(FileSystem::entryType(realFolder + "/" + name), FileSystem::FileType::symlink);
        QCOMPARE(TestSupport::readFile(subject.file), after);
    }

    // The same services, with something that is not a regular file at their file's place: each reports it and
    // leaves it there, and none waits for a writer that never comes.
    void everyReaderRefusesNonRegularFiles_data() {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("kind");
        for (const char* writer : {"claude settings", "codex config", "project list", "git exclude"}) {
            for (const char* kind : {"fifo", "socket", "directory"})
                QTest::addRow("%s, %s", writer, kind) << writer << kind;
        }
    }
    void everyReaderRefusesNonRegularFiles() {
        QFETCH(QString, writer);
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString home = QFileInfo(dir.path()).canonicalFilePath();
        const Writer subject = writerNamed(writer, home);
        QVERIFY(TestSupport::makeDirectory(home + "/project/.git"));
        QVERIFY(makeSpecialEntry(kind, subject.file));
        const QStringList before = TestSupport::snapshotTree(home);

        QVERIFY_THROWS_EXCEPTION(CorvalaError, subject.write());
        if (writer == "claude settings")
            QVERIFY_THROWS_EXCEPTION(CorvalaError, PluginConfigManager(home).loadClaudePlugins());
        else if (writer == "codex config")
            QVERIFY_THROWS_EXCEPTION(CorvalaError, PluginConfigManager(home).loadCodexPlugins());
        else if (writer == "project list")
            QVERIFY_THROWS_EXCEPTION(CorvalaError, ProjectStore(subject.file).load());
        else
            QVERIFY(!SymlinkManager().isGitExcludeConfigured(ProjectItem(home + "/project")));
        QCOMPARE(TestSupport::snapshotTree(home), before);
    }

    // A rewrite changes the bytes and nothing else: mode, owner and group, extended attributes and the ACL (whose
    // mask is the group bits a plain mode copy would get wrong) are those of the file it replaces.
    void rewriteKeepsWhatItDoesNotChange_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("attributes"); // "name=value"
        QTest::addColumn<QByteArray>("acl");
        QTest::addColumn<QByteArray>("folderDefaultAcl");
        QTest::addColumn<bool>("otherOwner");
        QTest::newRow("unusual mode") << 0604 << QStringList() << QByteArray() << QByteArray() << false;
        QTest::newRow("user attributes") << 0644 << QStringList{"user.origin=dotfiles", "user.empty="} << QByteArray()
                                         << QByteArray() << false;
        // group::--- under a mask of rw-: `ls -l` shows the group rw, which is the mask, not the group's rights.
        QTest::newRow("ACL with a mask over a group without rights")
            << 0600 << QStringList()
            << aclBytes({{aclOwner, 6}, {aclUser, 6, 65534}, {aclOwningGroup, 0}, {aclMask, 6}, {aclOther, 0}})
            << QByteArray() << false;
        QTest::newRow("ACL and an attribute")
            << 0600 << QStringList{"user.tag=kept"}
            << aclBytes({{aclOwner, 6}, {aclUser, 4, 65534}, {aclOwningGroup, 4}, {aclMask, 4}, {aclOther, 0}})
            << QByteArray() << false;
        // The folder's default would give the replacement an ACL the file never had.
        QTest::newRow("no ACL in a folder with a default ACL")
            << 0640 << QStringList() << QByteArray()
            << aclBytes({{aclOwner, 7}, {aclUser, 7, 65534}, {aclOwningGroup, 5}, {aclMask, 7}, {aclOther, 5}})
            << false;
        QTest::newRow("another owner and group") << 0640 << QStringList{"user.origin=shared"} << QByteArray()
                                                 << QByteArray() << true;
        QTest::newRow("set-group-ID bit and another group") << 02640 << QStringList() << QByteArray() << QByteArray()
                                                             << true;
    }
    void rewriteKeepsWhatItDoesNotChange() {
        QFETCH(int, mode);
        QFETCH(QStringList, attributes);
        QFETCH(QByteArray, acl);
        QFETCH(QByteArray, folderDefaultAcl);
        QFETCH(bool, otherOwner);
        QTemporaryDir dir;
        const QString file = dir.filePath("settings.json");
        QVERIFY(TestSupport::writeFile(file, "old"));
        QVERIFY(::chmod(QFile::encodeName(file).constData(), mode_t(mode)) == 0);
        if (otherOwner) {
            if (::geteuid() != 0)
                QSKIP("only root can give a file to another user");
            QVERIFY(::chown(QFile::encodeName(file).constData(), 65534, 65534) == 0);
            QVERIFY(::chmod(QFile::encodeName(file).constData(), mode_t(mode)) == 0);
        }
        const auto skipWhenUnsupported = [](int error) {
            if (error == ENOTSUP || error == EOPNOTSUPP)
                QSKIP("the temporary folder's file system has no extended attributes or ACLs");
        };
        for (const QString& entry : attributes) {
            const int error =
                setAttribute(file, entry.section('=', 0, 0).toUtf8().constData(), entry.section('=', 1).toUtf8());
            skipWhenUnsupported(error);
            QCOMPARE(error, 0);
        }
        if (!acl.isEmpty()) {
            const int error = setAttribute(file, "system.posix_acl_access", acl);
            skipWhenUnsupported(error);
            QCOMPARE(error, 0);
        }
        if (!folderDefaultAcl.isEmpty()) {
            const int error = setAttribute(dir.path(), "system.posix_acl_default", folderDefaultAcl);
            skipWhenUnsupported(error);
            QCOMPARE(error, 0);
        }
        const struct stat before = statOf(file);
        const QByteArray aclBefore = attribute(file, "system.posix_acl_access");
        QCOMPARE(aclBefore.isNull(), acl.isEmpty());

        QVERIFY_THROWS_NO_EXCEPTION(FileSystem::writeFileAtomically(file, "new"));

        QCOMPARE(TestSupport::readFile(file), QByteArray("new"));
        const struct stat after = statOf(file);
        QVERIFY(after.st_ino != before.st_ino); // replaced, not written in place
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_gid, before.st_gid);
        QCOMPARE(attribute(file, "system.posix_acl_access"), aclBefore);
        for (const QString& entry : attributes)
            QCOMPARE(attribute(file, entry.section('=', 0, 0).toUtf8().constData()), entry.section('=', 1).toUtf8());
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"settings.json"});
    }

    // A file written for the first time gets what any program's new file gets there: the umask, or the folder's
    // default ACL.
    void newFileGetsTheFoldersUsualMode_data() {
        QTest::addColumn<int>("umask");
        QTest::addColumn<QByteArray>("folderDefaultAcl");
        QTest::addColumn<int>("expectedMode");
        QTest::newRow("umask 022") << 022 << QByteArray() << 0644;
        QTest::newRow("umask 077") << 077 << QByteArray() << 0600;
        QTest::newRow("umask 027") << 027 << QByteArray() << 0640;
        // The default ACL stands in for the umask: the group class gets the mask, here r--.
        QTest::newRow("folder with a default ACL")
            << 077 << aclBytes({{aclOwner, 6}, {aclUser, 4, 65534}, {aclOwningGroup, 0}, {aclMask, 4}, {aclOther, 0}})
            << 0640;
    }
    void newFileGetsTheFoldersUsualMode() {
        QFETCH(int, umask);
        QFETCH(QByteArray, folderDefaultAcl);
        QFETCH(int, expectedMode);
        QTemporaryDir dir;
        if (!folderDefaultAcl.isEmpty()) {
            const int error = setAttribute(dir.path(), "system.posix_acl_default", folderDefaultAcl);
            if (error == ENOTSUP || error == EOPNOTSUPP)
                QSKIP("the temporary folder's file system has no ACLs");
            QCOMPARE(error, 0);
        }
        const mode_t previous = ::umask(mode_t(umask));
        const auto restoreMask = qScopeGuard([previous] { ::umask(previous); });
        QVERIFY_THROWS_NO_EXCEPTION(FileSystem::writeFileAtomically(dir.filePath("new.json"), "{}"));
        QCOMPARE(int(statOf(dir.filePath("new.json")).st_mode & 07777), expectedMode);
        if (!folderDefaultAcl.isEmpty())
            QVERIFY(!attribute(dir.filePath("new.json"), "system.posix_acl_access").isNull());
    }

    // Only a link is removed; every real entry at the place is refused and stays as it was.
    void removeSymlinkRemovesOnlyLinks_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("removed");
        QTest::newRow("regular file") << "file" << false;
        QTest::newRow("directory") << "directory" << false;
        QTest::newRow("fifo") << "fifo" << false;
        QTest::newRow("socket") << "socket" << false;
        QTest::newRow("link") << "link" << true;
        QTest::newRow("dangling link") << "dangling link" << true;
    }
    void removeSymlinkRemovesOnlyLinks() {
        QFETCH(QString, kind);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        const QString base = QFileInfo(dir.path()).canonicalFilePath();
        QVERIFY(TestSupport::writeFile(base + "/target/keep", "content"));
        const QString place = base + "/place";
        if (kind == "file")
            QVERIFY(TestSupport::writeFile(place, "mine"));
        else if (kind == "directory")
            QVERIFY(TestSupport::writeFile(place + "/keep", "mine"));
        else if (kind == "link")
            QVERIFY(TestSupport::makeSymlink(base + "/target", place));
        else if (kind == "dangling link")
            QVERIFY(TestSupport::makeSymlink(base + "/nowhere", place));
        else
            QVERIFY(makeSpecialEntry(kind, place));
        const QStringList before = TestSupport::snapshotTree(base);

        if (removed) {
            QVERIFY_THROWS_NO_EXCEPTION(FileSystem::removeSymlink(place));
            QCOMPARE(FileSystem::entryType(place), FileSystem::FileType::notFound);
            QStringList expected = before;
            expected.removeIf([](const QString& line) { return line.startsWith("place -> "); });
            QCOMPARE(TestSupport::snapshotTree(base), expected);
        } else {
            QVERIFY_THROWS_EXCEPTION(FileSystemError, FileSystem::removeSymlink(place));
            QCOMPARE(TestSupport::snapshotTree(base), before);
        }
    }

    // The tests' own temporary folders go entirely, whatever names and rights a test left in them, and never
    // through a link: what a link inside leads to stays.
    void temporaryFoldersLeaveNothing_data() {
        QTest::addColumn<QByteArrayList>("names");
        QTest::addColumn<int>("folderMode");
        QTest::newRow("names that are not UTF-8") << QByteArrayList{"caf\xe9", "g\xe4\xb8", "\xff\xfe"} << 0755;
        QTest::newRow("a folder without rights") << QByteArrayList{"plain"} << 0;
        QTest::newRow("a folder that cannot be written") << QByteArrayList{"caf\xe9"} << 0555;
    }
    void temporaryFoldersLeaveNothing() {
        QFETCH(QByteArrayList, names);
        QFETCH(int, folderMode);
        QTemporaryDir outside;
        const QByteArray kept = QFile::encodeName(outside.path()) + "/kept";
        QVERIFY(TestSupport::writeFile(QFile::decodeName(kept), "kept"));
        QByteArray path;
        {
            TestSupport::TemporaryDir dir;
            QVERIFY(dir.isValid());
            path = QFile::encodeName(dir.path());
            for (const QByteArray& name : names) {
                const QByteArray folder = path + "/" + name;
                QCOMPARE(::mkdir(folder.constData(), 0755), 0);
                QCOMPARE(::mkdir((folder + "/" + name).constData(), 0755), 0);
                QVERIFY(FileSystem::Descriptor(::open((folder + "/f-" + name).constData(), O_CREAT | O_WRONLY, 0644))
                            .get() >= 0);
                QCOMPARE(::symlink(kept.constData(), (folder + "/link-" + name).constData()), 0);
                QCOMPARE(::symlink(QFile::encodeName(outside.path()).constData(), (folder + "/dir-link").constData()),
                         0);
                QCOMPARE(::chmod(folder.constData(), mode_t(folderMode)), 0);
            }
        }
        struct stat info;
        QCOMPARE(::lstat(path.constData(), &info), -1);
        QCOMPARE(errno, ENOENT);
        QCOMPARE(TestSupport::readFile(QFile::decodeName(kept)), QByteArray("kept"));
    }
};

QTEST_GUILESS_MAIN(TestFileSystem)
#include "tst_filesystem.moc"
