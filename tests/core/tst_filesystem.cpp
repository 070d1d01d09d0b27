#include "CorvalaError.h"
#include "FileSystem.h"
#include "TestSupport.h"

#include <QTest>

#include <cstdio>
#include <random>
#include <sys/stat.h>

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
        seen.sort();
        expected.sort();
        QCOMPARE(seen, expected);
    }

    // The fast conversions must agree with QFile on everything, the awkward strings above all: lone and paired
    // surrogates, byte-order marks, NUL, invalid and truncated sequences.
    void pathConversionsMatchQFile() {
        std::mt19937 random(20261215);
        const char16_t pieces[] = {u'a',   u'/',   u'\0',  0xD800, 0xDBFF, 0xDC00,
                                   0xDFFF, 0xFEFF, 0xFFFD, 0xFFFF, 0x4E2D, 0x85};
        for (int round = 0; round < 200000; ++round) {
            QString text;
            for (int length = int(random() % 10); length > 0; --length)
                text.append(QChar(random() % 3 ? pieces[random() % std::size(pieces)] : char16_t(random())));
            QCOMPARE(FileSystem::encodedPath(text), QFile::encodeName(text));
        }
        const char bytePieces[][4] = {"a",        "\xc3\xa9", "\xe4\xb8\xad", "\xef\xbb\xbf", "\xed\xa0\x80",
                                      "\xc0\xaf", "\xff",     "\xf0\x9f\x98"};
        for (int round = 0; round < 200000; ++round) {
            QByteArray bytes;
            for (int length = int(random() % 8); length > 0; --length)
                bytes.append(random() % 3 ? QByteArray(bytePieces[random() % std::size(bytePieces)])
                                          : QByteArray(1, char(random())));
            QCOMPARE(FileSystem::decodedPath(bytes), QFile::decodeName(bytes));
        }
    }

    // Every sequence of one to three bytes, every four-byte sequence over the boundary values of its last two
    // bytes, each alone and behind ASCII runs of every length around the eight-byte steps.
    void isValidUtf8MatchesQt() {
        const auto check = [](QByteArrayView bytes) {
            if (FileSystem::isValidUtf8(bytes) != bytes.isValidUtf8())
                QFAIL(qPrintable("disagree on " + bytes.toByteArray().toHex(' ')));
        };
        for (int value = 0; value < (1 << 24); ++value) {
            const char three[3] = {char(value >> 16), char(value >> 8), char(value)};
            check(QByteArrayView(three, 3));
            if (value < (1 << 16))
                check(QByteArrayView(three + 1, 2));
            if (value < (1 << 8))
                check(QByteArrayView(three + 2, 1));
            if (QTest::currentTestFailed())
                return;
        }
        const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0xBF, 0xC0, 0xFF};
        for (int lead = 0xE0; lead <= 0xFF; ++lead) {
            for (int second = 0; second < 256; ++second) {
                for (unsigned char third : edges) {
                    for (unsigned char fourth : edges) {
                        const char four[4] = {char(lead), char(second), char(third), char(fourth)};
                        check(QByteArrayView(four, 4));
                        for (qsizetype ascii : {7, 8, 9, 16, 17}) {
                            const QByteArray padding(ascii, 'x');
                            check(QByteArray(padding + QByteArray(four, 4) + padding));
                        }
                        if (QTest::currentTestFailed())
                            return;
                    }
                }
            }
        }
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
