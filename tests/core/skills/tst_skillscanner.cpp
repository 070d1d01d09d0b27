#include "core/base/CorvalaError.h"
#include "core/fs/FileSystem.h"
#include "core/skills/SkillFolderReader.h"
#include "core/skills/SkillScanner.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UnprivilegedRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray skillFile(const QString& name, const QString& description = QString()) {
    QByteArray text = "---\nname: " + name.toUtf8() + "\n";
    if (!description.isNull())
        text += "description: " + description.toUtf8() + "\n";
    return text + "---\n\n# " + name.toUtf8() + "\n";
}

bool writeBytes(const QByteArray& path, const QByteArray& content) {
    FILE* file = std::fopen(path.constData(), "w");
    if (!file)
        return false;
    const bool written = std::fwrite(content.constData(), 1, size_t(content.size()), file) == size_t(content.size());
    return std::fclose(file) == 0 && written;
}

QStringList ids(const SkillScanner::ScanResult& result) {
    QStringList list;
    for (const SkillItem& skill : result.skills)
        list << skill.id;
    return list;
}

// chmod 000 stops nobody running with CAP_DAC_OVERRIDE (tests often run as root in containers).
bool permissionsAreEnforced(const QString& directory) {
    DIR* dir = ::opendir(QFile::encodeName(directory).constData());
    if (!dir)
        return true;
    ::closedir(dir);
    return false;
}

} // namespace

class TestSkillScanner : public QObject {
    Q_OBJECT

    TestSupport::TemporaryDir m_dir;
    QString m_root;

private slots:
    void init() {
        QVERIFY(m_dir.isValid());
        // A fresh, canonical root per test so paths compare equal to what the scanner builds.
        static int run = 0;
        m_root = QFileInfo(m_dir.path()).canonicalFilePath() + "/root-" + QString::number(++run);
        QVERIFY(TestSupport::makeDirectory(m_root));
    }

    void missingRootIsEmptyAndRootFileFails() {
        QCOMPARE(SkillScanner(m_root + "/missing").scan().skills.size(), 0);
        QCOMPARE(SkillScanner(m_root + "/missing").scan().groups.size(), 0);
        QVERIFY(!SkillScanner(m_root + "/missing").rootExists());

        QVERIFY(TestSupport::makeSymlink(m_root + "/nowhere", m_root + "/dangling"));
        QVERIFY(SkillScanner(m_root + "/dangling").scan().groups.isEmpty());
        QVERIFY(!SkillScanner(m_root + "/dangling").rootExists());

        QVERIFY(TestSupport::writeFile(m_root + "/file", "not a directory"));
        QVERIFY(!SkillScanner(m_root + "/file").rootExists());
        try {
            SkillScanner(m_root + "/file").scan();
            QFAIL("scanning a file as the root succeeded");
        } catch (const FileSystemError& error) {
            QCOMPARE(error.errorNumber(), ENOTDIR);
            QVERIFY(error.description().contains(m_root + "/file"));
        }

        // A root reached through a link is scanned like the directory itself.
        QVERIFY(TestSupport::writeFile(m_root + "/real/g/s/SKILL.md", skillFile("s")));
        QVERIFY(TestSupport::makeSymlink(m_root + "/real", m_root + "/alias"));
        QVERIFY(SkillScanner(m_root + "/alias").rootExists());
        QCOMPARE(ids(SkillScanner(m_root + "/alias").scan()), QStringList{"g/s"});
    }

    void treeRulesDecideWhatIsASkill() {
        const QString r = m_root;
        QVERIFY(TestSupport::writeFile(r + "/README.md", "a file at group level"));
        QVERIFY(TestSupport::writeFile(r + "/.git/objects/SKILL.md", skillFile("hidden group")));
        QVERIFY(TestSupport::writeFile(r + "/.hidden/s/SKILL.md", skillFile("hidden group")));
        QVERIFY(TestSupport::writeFile(r + "/g/real/SKILL.md", skillFile("real")));
        QVERIFY(TestSupport::makeDirectory(r + "/g/x"));
        QVERIFY(TestSupport::writeFile(r + "/g/x/skill.md", "lower case is not the skill file"));
        QVERIFY(TestSupport::writeFile(r + "/g/file-not-dir", "x"));
        QVERIFY(TestSupport::writeFile(r + "/g/.hidden-skill/SKILL.md", skillFile("hidden skill")));
        QVERIFY(TestSupport::makeSymlink(r + "/g/real", r + "/g/linked"));
        QVERIFY(TestSupport::makeSymlink(r + "/g", r + "/linked-group"));
        QVERIFY(TestSupport::makeDirectory(r + "/no-skills/empty"));
        QVERIFY(TestSupport::writeFile(r + "/elsewhere/shared.md", skillFile("through a link")));
        QVERIFY(TestSupport::makeSymlink(r + "/elsewhere/shared.md", r + "/h/link-file/SKILL.md"));
        QVERIFY(TestSupport::makeSymlink(r + "/elsewhere/missing.md", r + "/h/dangling-file/SKILL.md"));
        QVERIFY(TestSupport::makeDirectory(r + "/h/dir-named-skill/SKILL.md"));
        // A FIFO must not hang the scan.
        QVERIFY(TestSupport::makeDirectory(r + "/h/fifo"));
        QVERIFY(::mkfifo(QFile::encodeName(r + "/h/fifo/SKILL.md").constData(), 0600) == 0);

        const QStringList before = TestSupport::snapshotTree(r);
        const SkillScanner::ScanResult result = SkillScanner(r).scan();
        QCOMPARE(ids(result), (QStringList{"g/real", "h/dir-named-skill", "h/fifo", "h/link-file"}));
        QCOMPARE(result.groups, (QStringList{"g", "h"}));
        QCOMPARE(result.skills[3].name, "through a link");
        // Something is there but cannot be read as text: listed under its directory name, nothing else.
        for (int i : {1, 2}) {
            QCOMPARE(result.skills[i].name, result.skills[i].directoryName);
            QCOMPARE(result.skills[i].description, QString());
            QCOMPARE(result.skills[i].markdownContent, QByteArray());
        }
        // Scanning writes nothing.
        QCOMPARE(TestSupport::snapshotTree(r), before);
    }

    void skillItemFields() {
        QVERIFY(TestSupport::writeFile(m_root + "/tools/my-dir/SKILL.md",
                                       "---\nname: Pretty\ndescription: Does things\n---\n\n# Body\n"));
        // The root as the user may have typed it.
        const SkillScanner scanner(m_root + "/tools/../");
        QCOMPARE(scanner.rootURL(), m_root);
        const SkillScanner::ScanResult result = scanner.scan();
        QCOMPARE(result.skills.size(), 1);
        const SkillItem& skill = result.skills.first();
        QCOMPARE(skill.id, "tools/my-dir");
        QCOMPARE(skill.group, "tools");
        QCOMPARE(skill.directoryName, "my-dir");
        QCOMPARE(skill.name, "Pretty");
        QCOMPARE(skill.description, "Does things");
        QCOMPARE(skill.sourceURL, m_root + "/tools/my-dir");
        QCOMPARE(skill.skillMarkdownURL, m_root + "/tools/my-dir/SKILL.md");
        QCOMPARE(skill.markdownContent, "# Body");
        QVERIFY(skill.auxiliaryEntries.isEmpty());
    }

    void ordering_data() {
        QTest::addColumn<QStringList>("skills"); // "group/directory:front-matter name"
        QTest::addColumn<QStringList>("expectedIds");
        QTest::addColumn<QStringList>("expectedGroups");
        QTest::newRow("groups ignore case")
            << QStringList{"beta/s:s", "Alpha/s:s", "gamma/s:s"} << QStringList{"Alpha/s", "beta/s", "gamma/s"}
            << QStringList{"Alpha", "beta", "gamma"};
        QTest::newRow("front-matter names, not directories") << QStringList{"g/a-dir:b-skill", "g/z-dir:A-skill"}
                                                             << QStringList{"g/z-dir", "g/a-dir"} << QStringList{"g"};
        QTest::newRow("missing name falls back to the directory")
            << QStringList{"g/zeta:", "g/alpha-dir:Mid"} << QStringList{"g/alpha-dir", "g/zeta"} << QStringList{"g"};
        QTest::newRow("Chinese and Latin") << QStringList{"g/one:中文", "g/two:english", "G2/three:Zed"}
                                           << QStringList{"g/two", "g/one", "G2/three"} << QStringList{"g", "G2"};
    }
    void ordering() {
        QFETCH(QStringList, skills);
        QFETCH(QStringList, expectedIds);
        QFETCH(QStringList, expectedGroups);
        for (const QString& entry : skills) {
            const QString path = entry.section(':', 0, 0);
            const QString name = entry.section(':', 1);
            QVERIFY(TestSupport::writeFile(m_root + "/" + path + "/SKILL.md",
                                           name.isEmpty() ? QByteArray("no front matter") : skillFile(name)));
        }
        const SkillScanner::ScanResult result = SkillScanner(m_root).scan();
        QCOMPARE(ids(result), expectedIds);
        QCOMPARE(result.groups, expectedGroups);
    }

    // The case-insensitive compare calls "docs" and "Docs" equal, so their order is the listing's (which a test
    // cannot choose); each group must still come out in one piece, sorted inside, like the groups list.
    void groupsEqualButForCaseStayWhole() {
        for (const QString& path : QStringList{"docs/a", "Docs/b", "docs/c", "Docs/d", "apps/e"})
            QVERIFY(TestSupport::writeFile(m_root + "/" + path + "/SKILL.md", skillFile(path.section('/', 1))));
        const SkillScanner::ScanResult result = SkillScanner(m_root).scan();
        QCOMPARE(result.groups.size(), 3);
        QCOMPARE(result.groups.first(), "apps");
        QStringList runs;
        for (const SkillItem& skill : result.skills)
            if (runs.isEmpty() || runs.last() != skill.group)
                runs << skill.group;
        QCOMPARE(runs, result.groups);
        const QStringList order = ids(result);
        QVERIFY(order.indexOf("docs/a") < order.indexOf("docs/c"));
        QVERIFY(order.indexOf("Docs/b") < order.indexOf("Docs/d"));
    }

    void auxiliaryEntriesOrderFoldersFirst() {
        const QString skill = m_root + "/g/s";
        QVERIFY(TestSupport::writeFile(skill + "/SKILL.md", skillFile("s")));
        QVERIFY(TestSupport::writeFile(skill + "/scripts/run.sh", "x"));
        QVERIFY(TestSupport::makeDirectory(skill + "/assets"));
        QVERIFY(TestSupport::writeFile(skill + "/b.txt", "x"));
        QVERIFY(TestSupport::writeFile(skill + "/A.md", "x"));
        QVERIFY(TestSupport::writeFile(skill + "/skill.md", "lower-case name stays"));
        QVERIFY(TestSupport::writeFile(skill + "/.env", "hidden"));
        QVERIFY(TestSupport::makeDirectory(skill + "/.cache"));
        QVERIFY(TestSupport::makeSymlink(skill + "/assets", skill + "/linked-folder"));

        const SkillScanner::ScanResult result = SkillScanner(m_root).scan();
        QCOMPARE(result.skills.size(), 1);
        QStringList names;
        QList<bool> folders;
        for (const AuxiliaryEntry& entry : result.skills.first().auxiliaryEntries) {
            names << entry.name;
            folders << entry.isDirectory;
            QCOMPARE(entry.url, skill + "/" + entry.name);
            QCOMPARE(entry.id, entry.url);
        }
        QCOMPARE(names, (QStringList{"assets", "scripts", "A.md", "b.txt", "linked-folder", "skill.md"}));
        QCOMPARE(folders, (QList<bool>{true, true, false, false, false, false}));
    }

    void badSkillFilesStillListTheSkill_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("body");
        QTest::newRow("Latin-1 bytes") << QByteArray("---\nname: caf\xe9\n---\nbody") << "dir"
                                       << ""
                                       << "";
        QTest::newRow("UTF-16") << QByteArray("\xff\xfe-\0-\0-\0\n\0", 10) << "dir"
                                << ""
                                << "";
        QTest::newRow("cut inside a character") << QByteArray("---\nname: x\n---\n\xe4\xb8") << "dir"
                                                << ""
                                                << "";
        QTest::newRow("empty file") << QByteArray() << "dir"
                                    << ""
                                    << "";
        QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf---\nname: bom\n---\nbody") << "bom"
                                         << ""
                                         << "body";
    }
    void badSkillFilesStillListTheSkill() {
        QFETCH(QByteArray, content);
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(QString, body);
        QVERIFY(TestSupport::writeFile(m_root + "/g/dir/SKILL.md", content));
        const SkillScanner::ScanResult result = SkillScanner(m_root).scan();
        QCOMPARE(result.skills.size(), 1);
        QCOMPARE(result.skills.first().name, name);
        QCOMPARE(result.skills.first().description, description);
        QCOMPARE(result.skills.first().markdownText(), body);
    }

    // Every byte of SKILL.md is checked, wherever it falls among the ASCII around it.
    void skillFilesMustBeUtf8Throughout_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("valid");
        const QByteArray ascii = "0123456789abcdefghij";
        QTest::newRow("all ASCII") << ascii + ascii << true;
        QTest::newRow("characters across eight-byte steps") << "1234567\xe4\xb8\xad"
                                                               "89abcde\xf0\x9f\x98\x80" +
                                                                   ascii + "\xc3\xa9"
                                                            << true;
        for (int at : {0, 6, 7, 8, 9, 15, 16, 17}) {
            QTest::addRow("Latin-1 byte after %d ASCII", at) << ascii.first(at) + "\xe9" + ascii << false;
            QTest::addRow("cut character after %d ASCII", at) << ascii.first(at) + "\xe4\xb8" + ascii << false;
        }
        QTest::newRow("a character split by an ASCII byte") << ascii + "\xe4"
                                                                       "a\xb8\xad"
                                                            << false;
        QTest::newRow("continuation byte alone") << ascii + "\x80" + ascii << false;
        QTest::newRow("overlong slash") << ascii + "\xc0\xaf" << false;
        QTest::newRow("encoded surrogate") << ascii + "\xed\xa0\x80" << false;
        QTest::newRow("past U+10FFFF") << ascii + "\xf4\x90\x80\x80" << false;
        QTest::newRow("last byte") << ascii + ascii + "\xff" << false;
    }
    void skillFilesMustBeUtf8Throughout() {
        QFETCH(QByteArray, body);
        QFETCH(bool, valid);
        QVERIFY(TestSupport::writeFile(m_root + "/g/dir/SKILL.md", "---\nname: dir\ndescription: x\n---\n" + body));
        const SkillItem skill = SkillScanner(m_root).scan().skills.value(0);
        QCOMPARE(skill.description, valid ? "x" : "");
        QCOMPARE(skill.markdownContent, valid ? body : QByteArray());
        QStringList codes;
        for (const SkillFinding& finding : skill.findings)
            codes.append(finding.code);
        QCOMPARE(codes, valid ? QStringList() : QStringList{"skill-md-not-utf8"});
    }

    // A name that is not UTF-8 is still a group, a skill or a file beside SKILL.md, and every path built from it
    // names the entry on disk.
    void namesThatAreNotUtf8AreScanned_data() {
        QTest::addColumn<QByteArray>("group");
        QTest::addColumn<QByteArray>("skill");
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("group") << QByteArray("g\xff") << QByteArray("s") << QByteArray("notes.txt");
        QTest::newRow("skill folder") << QByteArray("g") << QByteArray("caf\xe9") << QByteArray("notes.txt");
        QTest::newRow("file beside SKILL.md") << QByteArray("g") << QByteArray("s") << QByteArray("caf\xe9.txt");
        QTest::newRow("all three, one a cut character")
            << QByteArray("g\xe4\xb8") << QByteArray("\xff\xfe") << QByteArray("\xed\xa0\x80");
    }
    void namesThatAreNotUtf8AreScanned() {
        QFETCH(QByteArray, group);
        QFETCH(QByteArray, skill);
        QFETCH(QByteArray, file);
        const QByteArray root = FileSystem::encodedPath(m_root);
        const QByteArray folder = root + "/" + group + "/" + skill;
        QCOMPARE(::mkdir((root + "/" + group).constData(), 0777), 0);
        QCOMPARE(::mkdir(folder.constData(), 0777), 0);
        for (const QByteArray& name : {QByteArray("SKILL.md"), file}) {
            FILE* created = std::fopen((folder + "/" + name).constData(), "w");
            QVERIFY(created);
            std::fputs("---\nname: odd\n---\nbody\n", created);
            std::fclose(created);
        }

        const SkillScanner::ScanResult result = SkillScanner(m_root).scan();
        QCOMPARE(result.skills.size(), 1);
        const SkillItem& found = result.skills.first();
        QCOMPARE(FileSystem::encodedPath(found.group), group);
        QCOMPARE(FileSystem::encodedPath(found.directoryName), skill);
        QCOMPARE(FileSystem::encodedPath(found.sourceURL), folder);
        QCOMPARE(FileSystem::entryType(found.skillMarkdownURL), FileSystem::FileType::regular);
        QCOMPARE(found.name, "odd");
        QCOMPARE(found.markdownContent, "body");
        QCOMPARE(found.auxiliaryEntries.size(), 1);
        QCOMPARE(FileSystem::encodedPath(found.auxiliaryEntries.first().url), folder + "/" + file);
        QCOMPARE(result.groups, QStringList{found.group});
        FileSystem::removeTree(m_root);
    }

    // Only the first MiB of SKILL.md is read: a huge file costs a reload no more than that, and the skill says
    // how large the file really is.
    void largeSkillFilesAreCut_data() {
        const qint64 limit = SkillScanner::markdownReadLimit;
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QByteArray>("tail"); // written to end exactly at `size`
        QTest::addColumn<bool>("truncated");
        QTest::addColumn<qint64>("bodySize");
        const QByteArray header = "---\nname: big\n---\n";
        QTest::newRow("exactly the limit") << limit << QByteArray("x") << false << limit - header.size();
        QTest::newRow("one byte more") << limit + 1 << QByteArray("x") << true << limit - header.size();
        QTest::newRow("a character across the cut")
            << limit + 2 << QByteArray("\xe4\xb8\xad\n") << true << limit - header.size() - 2;
        QTest::newRow("400 MB") << qint64(400) * 1000 * 1000 << QByteArray("end\n") << true << limit - header.size();
    }
    void largeSkillFilesAreCut() {
        QFETCH(qint64, size);
        QFETCH(QByteArray, tail);
        QFETCH(bool, truncated);
        QFETCH(qint64, bodySize);
        const QString path = m_root + "/g/big/SKILL.md";
        QVERIFY(TestSupport::writeFile(path, "---\nname: big\n---\n"));
        // Sparse: the file is large on paper and costs next to nothing on disk. What lies between the header and
        // the tail reads as zero bytes, which are valid text.
        const int fd = ::open(FileSystem::encodedPath(path).constData(), O_WRONLY);
        QVERIFY(fd >= 0);
        QCOMPARE(::ftruncate(fd, off_t(size - tail.size())), 0);
        QCOMPARE(::pwrite(fd, tail.constData(), size_t(tail.size()), off_t(size - tail.size())), ssize_t(tail.size()));
        ::close(fd);

        const SkillScanner::ScanResult result = SkillScanner(m_root).scan();
        QCOMPARE(result.skills.size(), 1);
        const SkillItem& skill = result.skills.first();
        QCOMPARE(skill.name, "big");
        QCOMPARE(skill.isMarkdownTruncated, truncated);
        QCOMPARE(skill.markdownFileSize, size);
        QVERIFY(skill.markdownContent.size() <= SkillScanner::markdownReadLimit);
        QVERIFY(skill.markdownContent.isValidUtf8());
        // The zero bytes and any tail that fits; trailing line breaks are trimmed from every body.
        QCOMPARE(skill.markdownContent.size(), bodySize - (truncated ? 0 : qint64(tail.endsWith('\n'))));
    }

    // A front matter that ends past the read limit is no front matter: the skill keeps its folder's name.
    void frontMatterMustEndWithinTheLimit() {
        QByteArray text = "---\nname: late\ndescription: ";
        text += QByteArray(SkillScanner::markdownReadLimit, 'd');
        text += "\n---\nbody\n";
        QVERIFY(TestSupport::writeFile(m_root + "/g/late-folder/SKILL.md", text));
        const SkillItem skill = SkillScanner(m_root).scan().skills.value(0);
        QCOMPARE(skill.name, "late-folder");
        QCOMPARE(skill.description, QString());
        QVERIFY(skill.isMarkdownTruncated);
        QCOMPARE(skill.markdownFileSize, qint64(text.size()));
    }

    // What a watcher needs to see every change a scan would see: each folder the scan looked into, whether or not
    // it holds a skill yet, and nothing it skipped.
    void scanNamesEveryDirectoryItLookedInto() {
        const QString r = m_root;
        QVERIFY(TestSupport::writeFile(r + "/g/real/SKILL.md", skillFile("real")));
        QVERIFY(TestSupport::makeDirectory(r + "/g/waiting"));
        QVERIFY(TestSupport::makeDirectory(r + "/empty-group"));
        QVERIFY(TestSupport::writeFile(r + "/.hidden/s/SKILL.md", skillFile("hidden")));
        QVERIFY(TestSupport::writeFile(r + "/g/.hidden-skill/SKILL.md", skillFile("hidden")));
        QVERIFY(TestSupport::makeSymlink(r + "/g", r + "/linked-group"));
        QVERIFY(TestSupport::makeSymlink(r + "/g/real", r + "/g/linked"));
        QVERIFY(TestSupport::makeDirectory(r + "/g/real/sub"));

        QStringList directories = SkillScanner(r).scan().directories;
        QCOMPARE(directories.first(), r);
        directories.sort();
        QCOMPARE(directories, (QStringList{r, r + "/empty-group", r + "/g", r + "/g/real", r + "/g/waiting"}));
    }

    void unreadableEntries() {
        CORVALA_RERUN_UNPRIVILEGED();
        const auto setMode = [](const QString& path, mode_t mode) {
            return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
        };
        QVERIFY(TestSupport::writeFile(m_root + "/ok/listless/SKILL.md", skillFile("listless")));
        QVERIFY(TestSupport::writeFile(m_root + "/ok/listless/notes.txt", "x"));
        QVERIFY(TestSupport::writeFile(m_root + "/ok/secret/SKILL.md", skillFile("secret", "hidden")));
        QVERIFY(setMode(m_root + "/ok/listless", 0300));
        QVERIFY(setMode(m_root + "/ok/secret/SKILL.md", 0000));
        if (!permissionsAreEnforced(m_root + "/ok/listless"))
            QSKIP("permissions are not enforced for this user");

        // The skill file of a folder that cannot be listed is still read by name; an unreadable skill file
        // still lists its skill, under the folder's name.
        SkillScanner::ScanResult result = SkillScanner(m_root).scan();
        QCOMPARE(ids(result), (QStringList{"ok/listless", "ok/secret"}));
        QVERIFY(result.skills[0].auxiliaryEntries.isEmpty());
        QCOMPARE(result.skills[1].name, "secret");
        QCOMPARE(result.skills[1].description, QString());
        QCOMPARE(result.skills[1].markdownContent, QByteArray());

        // A group that cannot be listed fails the whole scan with the system's error.
        QVERIFY(TestSupport::makeDirectory(m_root + "/locked/s"));
        QVERIFY(setMode(m_root + "/locked", 0000));
        try {
            SkillScanner(m_root).scan();
            QFAIL("scanning an unreadable group succeeded");
        } catch (const FileSystemError& error) {
            QCOMPARE(error.errorNumber(), EACCES);
            QCOMPARE(error.path(), m_root + "/locked");
        }
        QVERIFY(setMode(m_root + "/locked", 0700));
        QVERIFY(setMode(m_root + "/ok/listless", 0700));
    }

    void parseFrontmatter_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("name"); // invalid: absent
        QTest::addColumn<QVariant>("description");
        QTest::addColumn<QString>("body");
        const QVariant none;

        QTest::newRow("quotes removed once") << "---\nname: \"My Skill\"\ndescription: 'Does: things'\n---\n\n# Title\n"
                                             << QVariant("My Skill") << QVariant("Does: things") << "# Title";
        QTest::newRow("Windows line endings")
            << "---\r\nname: \"My Skill\"\r\ndescription: 'Does: things'\r\n---\r\n\r\n# Title\r\nline\r\n"
            << QVariant("My Skill") << QVariant("Does: things") << "# Title\nline";
        QTest::newRow("delimiter with trailing space")
            << "--- \nname: n\n\t---\t\nbody" << QVariant("n") << none << "body";
        QTest::newRow("heading first: no front matter") << "\n# Title\r\nname: x\n---\n\n"
                                                        << none << none << "\n# Title\r\nname: x\n---\n\n";
        QTest::newRow("no closing delimiter") << "---\r\nname: x\r\ndescription: y\r\n"
                                              << none << none << "---\r\nname: x\r\ndescription: y\r\n";
        QTest::newRow("empty text") << "" << none << none << "";
        QTest::newRow("nothing between delimiters") << "---\n---" << none << none << "";
        QTest::newRow("empty name value") << "---\nname:\ndescription: d\n---\n" << QVariant("") << QVariant("d") << "";
        QTest::newRow("name of two quotes") << "---\nname: \"\"\n---\n" << QVariant("") << none << "";
        QTest::newRow("one quote character kept") << "---\nname: \"\n---\n" << QVariant("\"") << none << "";
        QTest::newRow("mixed quotes kept") << "---\nname: \"x'\n---\n" << QVariant("\"x'") << none << "";
        QTest::newRow("inner quotes kept") << "---\nname: '\"a\"'\n---\n" << QVariant("\"a\"") << none << "";
        QTest::newRow("first colon splits") << "---\ndescription: a: b: c\n---\n" << none << QVariant("a: b: c") << "";
        QTest::newRow("comments, blank and colon-less lines skipped")
            << "---\n# name: commented\n\njust text\nname: real\n---\n"
            << QVariant("real") << none << "";
        QTest::newRow("first of duplicates wins, as agents' parsers read it") << "---\nname: first\nname: second\n---\n"
                                                                              << QVariant("first") << none << "";
        QTest::newRow("keys are case-sensitive") << "---\nName: upper\nDESCRIPTION: x\n---\n" << none << none << "";
        QTest::newRow("indented key is still a key") << "---\n  name: indented\n---\n"
                                                     << QVariant("indented") << none << "";
        QTest::newRow("key spaces trimmed") << "---\nname\t :  spaced  \n---\n" << QVariant("spaced") << none << "";
        QTest::newRow("body keeps inner spacing") << "---\nname: a\n---\n\n\n  indented\n\nlast  \n\n"
                                                  << QVariant("a") << none << "  indented\n\nlast  ";
        QTest::newRow("body ends without line break") << "---\nname: a\n---" << QVariant("a") << none << "";
        // Every Unicode line break is trimmed around the body, and only whole characters are: "\u2027" shares two
        // bytes with "\u2028", "\u00c5" its last byte with "\u0085".
        QTest::newRow("Unicode line breaks trimmed")
            << QString::fromUtf8("---\nname: 技能\n---\n\u2029\u0085\v\f# 标题\n正文\u2028\r\u0085\u2029")
            << QVariant(QString::fromUtf8("技能")) << none << QString::fromUtf8("# 标题\n正文");
        QTest::newRow("look-alike characters kept") << QString::fromUtf8("---\nname: a\n---\n\u2027 mid \u00c5")
                                                    << QVariant("a") << none << QString::fromUtf8("\u2027 mid \u00c5");
        QTest::newRow("only line breaks after the header")
            << QString::fromUtf8("---\n---\n\u2028\n\u0085") << none << none << "";
        QTest::newRow("single-line value then indented colon line") << "---\ndescription: short\n  name: nested\n---\n"
                                                                    << QVariant("nested") << QVariant("short") << "";

        // Block scalars and values carried on the following lines.
        QTest::newRow("literal keeps line breaks")
            << "---\nname: x\ndescription: |\n  First line.\n  Second: line.\n\n  After a blank.\n---\nBody"
            << QVariant("x") << QVariant("First line.\nSecond: line.\n\nAfter a blank.") << "Body";
        QTest::newRow("literal strip keeps deeper indentation")
            << "---\ndescription: |-\n  code:\n    nested\n  end\nname: after\n---\n"
            << QVariant("after") << QVariant("code:\n  nested\nend") << "";
        QTest::newRow("literal with indentation digit") << "---\ndescription: |2\n    a\n    b\n  c\n---\n"
                                                        << none << QVariant("a\n  b\nc") << "";
        QTest::newRow("folded joins with spaces")
            << "---\ndescription: >-\n  One\n  two\n\n  three\n  four\nname: n\n---\n"
            << QVariant("n") << QVariant("One two\nthree four") << "";
        QTest::newRow("folded keep and digit in either order") << "---\ndescription: >+2\n  a\n  b\n---\n"
                                                               << none << QVariant("a b") << "";
        QTest::newRow("plain continuation")
            << "---\nname: p\ndescription:\n  React patterns that\n  scale: well.\nlicense: MIT\n---\n"
            << QVariant("p") << QVariant("React patterns that scale: well.") << "";
        QTest::newRow("continuation lines are never keys")
            << "---\nname: real\ndescription: >\n  name: fake\n  more\n---\n"
            << QVariant("real") << QVariant("name: fake more") << "";
        QTest::newRow("nested mapping does not leak keys")
            << "---\nname: top\nmetadata:\n  name: nested\n  description: nested\n---\n"
            << QVariant("top") << none << "";
        QTest::newRow("quoted plain continuation") << "---\ndescription:\n  \"quoted over\n  two lines\"\n---\n"
                                                   << none << QVariant("quoted over two lines") << "";
        QTest::newRow("quotes inside a block are text") << "---\ndescription: |\n  \"kept\"\n---\n"
                                                        << none << QVariant("\"kept\"") << "";
        QTest::newRow("empty value then a sibling key") << "---\ndescription:\nname: n\n---\n"
                                                        << QVariant("n") << QVariant("") << "";
        QTest::newRow("block at the end with no lines")
            << "---\nname: n\ndescription: |\n---\nb" << QVariant("n") << QVariant("") << "b";
        QTest::newRow("block under an indented key")
            << "---\n  description: >\n    deeper\n    still\n  name: sibling\n---\n"
            << QVariant("sibling") << QVariant("deeper still") << "";
        QTest::newRow("block with Windows line endings") << "---\r\ndescription: |\r\n  a\r\n  b\r\n---\r\n"
                                                         << none << QVariant("a\nb") << "";
        QTest::newRow("tab-indented continuation") << "---\ndescription: >\n\tone\n\ttwo\n---\n"
                                                   << none << QVariant("one two") << "";
        QTest::newRow("not an indicator: pipe with text") << "---\ndescription: |x\n  y: z\n---\n"
                                                          << none << QVariant("|x") << "";
        QTest::newRow("not an indicator: quoted arrow") << "---\ndescription: '>'\n  y\n---\n"
                                                        << none << QVariant(">") << "";
    }
    void parseFrontmatter() {
        QFETCH(QString, text);
        QFETCH(QVariant, name);
        QFETCH(QVariant, description);
        QFETCH(QString, body);
        const SkillScanner::ParsedMarkdown parsed = SkillScanner::parseFrontmatter(text.toUtf8());
        QCOMPARE(parsed.name.has_value(), name.isValid());
        if (name.isValid())
            QCOMPARE(*parsed.name, name.toString());
        QCOMPARE(parsed.description.has_value(), description.isValid());
        if (description.isValid())
            QCOMPARE(*parsed.description, description.toString());
        QCOMPARE(QString::fromUtf8(parsed.body), body);

        // A reader that drops the body reads the same header.
        const SkillScanner::ParsedMarkdown bodiless =
            SkillScanner::parseFrontmatter(text.toUtf8(), SkillScanner::Bodies::dropped);
        QCOMPARE(bodiless.name, parsed.name);
        QCOMPARE(bodiless.description, parsed.description);
        QVERIFY(bodiless.body.isEmpty());
    }

    void emptyNamesFallBackToTheDirectory_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray("---\nname:\ndescription: d\n---\n");
        QTest::newRow("two double quotes") << QByteArray("---\nname: \"\"\ndescription: d\n---\n");
        QTest::newRow("blank block") << QByteArray("---\nname: |\n\ndescription: d\n---\n");
    }
    void emptyNamesFallBackToTheDirectory() {
        QFETCH(QByteArray, content);
        QVERIFY(TestSupport::writeFile(m_root + "/g/the-dir/SKILL.md", content));
        const SkillScanner::ScanResult result = SkillScanner(m_root).scan();
        QCOMPARE(result.skills.size(), 1);
        QCOMPARE(result.skills.first().name, "the-dir");
        QCOMPARE(result.skills.first().description, "d");
    }

    // Published skill collections, scanned where they lie (the scanner only reads).
    void realWorldSkills_data() {
        QTest::addColumn<QString>("collection");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("descriptionStart");
        QTest::addColumn<QString>("descriptionEnd");
        QTest::newRow("literal block")
            << "anthropics__skills"
            << "skills/claude-api"
            << "claude-api"
            << "Reference for the Claude API / Anthropic SDK — model ids, pricing, params, streaming, tool use, MCP, "
               "agents, caching, token counting, model migration.\nTRIGGER — read BEFORE"
            << "(run this grep FIRST if no provider named — don't Read the file).";
        QTest::newRow("plain continuation")
            << "vercel-labs__agent-skills"
            << "skills/composition-patterns"
            << "vercel-composition-patterns"
            << "React composition patterns that scale. Use when refactoring components with boolean prop "
               "proliferation,"
            << "or component architecture. Includes React 19 API changes.";
        QTest::newRow("plain continuation beside metadata")
            << "vercel-labs__agent-skills"
            << "skills/react-native-skills"
            << "vercel-react-native-skills"
            << "React Native and Expo best practices for building performant mobile apps. Use when building"
            << "or native platform APIs.";
        QTest::newRow("name differs from folder")
            << "vercel-labs__agent-skills"
            << "skills/react-best-practices"
            << "vercel-react-best-practices"
            << "React and Next.js performance optimization guidelines from Vercel Engineering."
            << "or performance improvements.";
        QTest::newRow("quoted description") << "obra__superpowers"
                                            << "skills/brainstorming"
                                            << "brainstorming"
                                            << "You MUST use this before any creative work"
                                            << "design before implementation.";
    }
    void realWorldSkills() {
        const QString realworld = TestSupport::realworldDirectory();
        if (realworld.isEmpty())
            QSKIP("no real-world samples next to the checkout");
        QFETCH(QString, collection);
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, descriptionStart);
        QFETCH(QString, descriptionEnd);
        const QString root = realworld + "/skills/" + collection;
        if (!QFileInfo(root).isDir())
            QSKIP("this collection is absent");
        const QStringList before = TestSupport::snapshotTree(root);
        const SkillScanner::ScanResult result = SkillScanner(root).scan();
        QCOMPARE(result.groups, QStringList{"skills"});

        const auto found = std::find_if(result.skills.cbegin(), result.skills.cend(),
                                        [&](const SkillItem& skill) { return skill.id == id; });
        QVERIFY2(found != result.skills.cend(), qPrintable(id));
        QCOMPARE(found->name, name);
        QVERIFY2(found->description.startsWith(descriptionStart), qPrintable(found->description));
        QVERIFY2(found->description.endsWith(descriptionEnd), qPrintable(found->description));
        QVERIFY(found->markdownContent.startsWith('#') || found->markdownContent.startsWith('<'));

        // Every skill of the collection has a real description: never an indicator, never a nested key.
        for (const SkillItem& skill : result.skills) {
            QVERIFY2(skill.description.size() > 20, qPrintable(skill.id));
            QVERIFY2(!skill.description.startsWith('|') && !skill.description.startsWith('>'), qPrintable(skill.id));
            QVERIFY2(!skill.markdownContent.startsWith("---"), qPrintable(skill.id));
        }

        // A scan that drops the bodies finds everything else alike: names, descriptions, files, findings.
        const SkillScanner::ScanResult bodiless = SkillScanner(root, SkillScanner::Bodies::dropped).scan();
        QCOMPARE(bodiless.groups, result.groups);
        QCOMPARE(bodiless.directories, result.directories);
        QCOMPARE(bodiless.skills.size(), result.skills.size());
        for (qsizetype i = 0; i < result.skills.size(); ++i) {
            SkillItem expected = result.skills[i];
            expected.markdownContent.clear();
            QVERIFY2(bodiless.skills[i] == expected, qPrintable(expected.id));
        }
        QCOMPARE(TestSupport::snapshotTree(root), before);
    }

    void hiddenGroupsOfARealCollectionAreSkipped() {
        const QString realworld = TestSupport::realworldDirectory();
        const QString root = realworld + "/skills/openai__skills/skills";
        if (realworld.isEmpty() || !QFileInfo(root + "/.curated").isDir())
            QSKIP("no real-world samples next to the checkout");
        const SkillScanner::ScanResult result = SkillScanner(root).scan();
        QVERIFY(result.skills.isEmpty());
        QVERIFY(result.groups.isEmpty());
    }

    // Only a real SKILL.md inside a real folder beside SKILL.md is a nested skill; links on the way are what the
    // listing says they are, and a folder's name reaches the check with its bytes.
    void nestedSkillFilesInCompanionFolders_data() {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QString>("inside");    // what the folder holds under the name SKILL.md
        QTest::addColumn<bool>("folderIsLink"); // the companion is a link to such a folder elsewhere
        QTest::addColumn<bool>("nested");
        QTest::newRow("a file") << QByteArray("sub") << "file" << false << true;
        QTest::newRow("a folder name not UTF-8") << QByteArray("caf\xe9") << "file" << false << true;
        QTest::newRow("a folder name with a cut character") << QByteArray("g\xe4\xb8") << "file" << false << true;
        QTest::newRow("a folder named SKILL.md") << QByteArray("sub") << "folder" << false << false;
        QTest::newRow("a link to a file") << QByteArray("sub") << "link" << false << false;
        QTest::newRow("a FIFO") << QByteArray("sub") << "fifo" << false << false;
        QTest::newRow("a lower-case skill.md") << QByteArray("sub") << "lower-case" << false << false;
        QTest::newRow("only deeper down") << QByteArray("sub") << "deeper" << false << false;
        QTest::newRow("a hidden folder") << QByteArray(".sub") << "file" << false << false;
        QTest::newRow("the companion is a link to a folder with SKILL.md")
            << QByteArray("sub") << "file" << true << false;
    }
    void nestedSkillFilesInCompanionFolders() {
        QFETCH(QByteArray, folder);
        QFETCH(QString, inside);
        QFETCH(bool, folderIsLink);
        QFETCH(bool, nested);
        const QByteArray skill = FileSystem::encodedPath(m_root) + "/g/s";
        QVERIFY(TestSupport::writeFile(m_root + "/g/s/SKILL.md", skillFile("s", "x")));
        const QByteArray holder = folderIsLink ? FileSystem::encodedPath(m_root) + "/elsewhere" : skill + "/" + folder;
        QCOMPARE(::mkdir(FileSystem::encodedPath(m_root + "/elsewhere").constData(), 0777), 0);
        if (folderIsLink)
            QCOMPARE(::symlink(holder.constData(), (skill + "/" + folder).constData()), 0);
        else
            QCOMPARE(::mkdir(holder.constData(), 0777), 0);
        // Built from bytes: a path with a name that is not UTF-8 would not survive QFile.
        const QByteArray target = holder + "/SKILL.md";
        const QByteArray elsewhere = FileSystem::encodedPath(m_root) + "/elsewhere/real.md";
        if (inside == "file")
            QVERIFY(writeBytes(target, skillFile("inner", "x")));
        else if (inside == "folder")
            QCOMPARE(::mkdir(target.constData(), 0777), 0);
        else if (inside == "link")
            QVERIFY(writeBytes(elsewhere, skillFile("inner", "x")) &&
                    ::symlink(elsewhere.constData(), target.constData()) == 0);
        else if (inside == "fifo")
            QCOMPARE(::mkfifo(target.constData(), 0600), 0);
        else if (inside == "lower-case")
            QVERIFY(writeBytes(holder + "/skill.md", "x"));
        else if (inside == "deeper")
            QVERIFY(::mkdir((holder + "/inner").constData(), 0777) == 0 && writeBytes(holder + "/inner/SKILL.md", "x"));

        const SkillScanner::ScanResult result = SkillScanner(m_root).scan();
        QCOMPARE(ids(result), QStringList{"g/s"});
        QList<SkillFinding> found;
        for (const SkillFinding& finding : result.skills.first().findings)
            if (finding.code == "nested-skill")
                found.append(finding);
        QList<SkillFinding> expected;
        if (nested)
            expected.append(SkillChecks::nestedSkillFinding(FileSystem::decodedPath(folder)));
        QCOMPARE(found, expected);
    }

    // The group was listed before the skill folder is opened; whatever is under the name by then decides.
    void skillFolderChangedSinceTheListing_data() {
        QTest::addColumn<QString>("now");
        QTest::addColumn<bool>("isSkill");
        QTest::newRow("still the folder") << "folder" << true;
        QTest::newRow("gone") << "gone" << false;
        QTest::newRow("a file") << "file" << false;
        QTest::newRow("a link to a skill folder") << "link" << true;
        QTest::newRow("a dangling link") << "dangling" << false;
        QTest::newRow("a link loop") << "loop" << false;
        QTest::newRow("a folder without SKILL.md") << "empty" << false;
    }
    void skillFolderChangedSinceTheListing() {
        QFETCH(QString, now);
        QFETCH(bool, isSkill);
        const QString group = m_root + "/g";
        const QString folder = group + "/s";
        QVERIFY(TestSupport::writeFile(m_root + "/elsewhere/s/SKILL.md", skillFile("moved", "x")));
        QVERIFY(TestSupport::writeFile(m_root + "/elsewhere/s/notes.txt", "x"));
        QVERIFY(TestSupport::makeDirectory(group));
        if (now == "folder")
            QVERIFY(TestSupport::writeFile(folder + "/SKILL.md", skillFile("moved", "x")) &&
                    TestSupport::writeFile(folder + "/notes.txt", "x"));
        else if (now == "file")
            QVERIFY(TestSupport::writeFile(folder, "x"));
        else if (now == "link")
            QVERIFY(TestSupport::makeSymlink(m_root + "/elsewhere/s", folder));
        else if (now == "dangling")
            QVERIFY(TestSupport::makeSymlink(m_root + "/missing", folder));
        else if (now == "loop")
            QVERIFY(TestSupport::makeSymlink(folder, folder));
        else if (now == "empty")
            QVERIFY(TestSupport::makeDirectory(folder));

        const FileSystem::Descriptor groupFolder(::open(QFile::encodeName(group).constData(), O_RDONLY | O_DIRECTORY));
        QVERIFY(groupFolder.get() >= 0);
        const std::optional<SkillFolderContents> contents = SkillFolderReader::read(groupFolder.get(), "s", folder);
        QCOMPARE(contents.has_value(), isSkill);
        if (!contents)
            return;
        QCOMPARE(contents->outcome, SkillChecks::ReadOutcome::read);
        QCOMPARE(contents->text, skillFile("moved", "x"));
        QCOMPARE(contents->auxiliaryEntries,
                 QList<AuxiliaryEntry>{AuxiliaryEntry("notes.txt", folder + "/notes.txt", false)});
    }

    void bootstrapCreatesTheExampleOnce() {
        const QString root = m_root + "/new/repo";
        SkillScanner::bootstrapDefaultRepository(root);
        const QString file = root + "/agents/hello-skill/SKILL.md";
        const QByteArray expected =
            "---\nname: hello-skill\ndescription: 示例 Skill：用于验证多智能体软链接同步是否正常工作。"
            "\n---\n\n# Hello Skill\n\n这是一个自动生成的示例 Skill，你可以随时修改或删除它，或在 `" +
            root.toUtf8() + "/<group>/<skill_name>/SKILL.md` 下添加更多 Skill。";
        QCOMPARE(TestSupport::readFile(file), expected);

        const SkillScanner::ScanResult result = SkillScanner(root).scan();
        QCOMPARE(ids(result), QStringList{"agents/hello-skill"});
        QCOMPARE(result.skills.first().name, "hello-skill");
        QCOMPARE(result.skills.first().description, "示例 Skill：用于验证多智能体软链接同步是否正常工作。");

        QVERIFY(TestSupport::writeFile(file, "edited by the user"));
        SkillScanner::bootstrapDefaultRepository(root);
        QCOMPARE(TestSupport::readFile(file), QByteArray("edited by the user"));
    }

    void bootstrapNeverWritesThroughOrOverSomethingThere() {
        // A dangling link where the file would go: writing through it would create a file elsewhere.
        const QString root = m_root + "/repo";
        QVERIFY(TestSupport::makeSymlink(m_root + "/outside.md", root + "/agents/hello-skill/SKILL.md"));
        SkillScanner::bootstrapDefaultRepository(root);
        QVERIFY(!QFileInfo::exists(m_root + "/outside.md"));

        QVERIFY(TestSupport::writeFile(m_root + "/blocker", "file"));
        QVERIFY_THROWS_EXCEPTION(FileSystemError, SkillScanner::bootstrapDefaultRepository(m_root + "/blocker"));
        QCOMPARE(TestSupport::readFile(m_root + "/blocker"), QByteArray("file"));
    }
};

QTEST_GUILESS_MAIN(TestSkillScanner)
#include "tst_skillscanner.moc"
