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

    // Names that are not clean UTF-8 come out of a listing exactly as QFile would decode them, so a name read
    // here and a name read elsewhere compare equal.
    void listDirectoryDecodesNamesLikeQFile() {
        QTemporaryDir dir;
        const QList<QByteArray> names{"plain",
                                      "caf\xc3\xa9",
                                      "bad\xff",
                                      "cut\xe4\xb8",
                                      "\xef\xbb\xbf"
                                      "bom",
                                      "over\xc0\xaf",
                                      "sur\xed\xa0\x80"};
        QStringList expected;
        for (const QByteArray& name : names) {
            const QByteArray path = QFile::encodeName(dir.path()) + "/" + name;
            FILE* created = std::fopen(path.constData(), "w");
            QVERIFY(created);
            std::fclose(created);
            expected.append(QFile::decodeName(name));
        }
        QStringList seen;
        for (const auto& entry : FileSystem::listDirectory(dir.path()))
            seen.append(entry.name);
        // QTemporaryDir cannot remove names that are not UTF-8, so they go by their bytes.
        for (const QByteArray& name : names)
            ::unlink((QFile::encodeName(dir.path()) + "/" + name).constData());
        seen.sort();
        expected.sort();
        QCOMPARE(seen, expected);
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
