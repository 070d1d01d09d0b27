#include "CorvalaError.h"
#include "FileSystem.h"
#include "TestSupport.h"

#include <QTest>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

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
        QTemporaryDir dir;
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

        FileSystem::removeTree(base);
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

    void atomicWriteFailureLeavesOldFile() {
        QTemporaryDir dir;
        const QString base = dir.path();
        QVERIFY_THROWS_EXCEPTION(FileSystemError, FileSystem::writeFileAtomically(base + "/missing/dir/file", "x"));
        QVERIFY(!QFile::exists(base + "/missing"));
    }

    void removeSymlinkRefusesRealEntries() {
        QTemporaryDir dir;
        const QString base = dir.path();
        QVERIFY(TestSupport::writeFile(base + "/dir/keep", "content"));
        QVERIFY_THROWS_EXCEPTION(FileSystemError, FileSystem::removeSymlink(base + "/dir"));
        QCOMPARE(TestSupport::readFile(base + "/dir/keep"), QByteArray("content"));
    }
};

QTEST_GUILESS_MAIN(TestFileSystem)
#include "tst_filesystem.moc"
