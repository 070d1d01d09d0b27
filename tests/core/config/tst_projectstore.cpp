#include "core/base/CorvalaError.h"
#include "core/config/ProjectStore.h"
#include "core/fs/Paths.h"
#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

class TestProjectStore : public QObject {
    Q_OBJECT

private slots:
    void projectItemFromDirectory_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("trailing slash") << "/Users/u/code/app/"
                                        << "/Users/u/code/app"
                                        << "app";
        QTest::newRow("dot-dot") << "/Users/u/code/x/../app"
                                 << "/Users/u/code/app"
                                 << "app";
        QTest::newRow("dot and double slash") << "/Users/u/./code//app"
                                              << "/Users/u/code/app"
                                              << "app";
        QTest::newRow("spaces and Chinese") << "/srv/我的 项目 /"
                                            << "/srv/我的 项目 "
                                            << "我的 项目 ";
    }
    void projectItemFromDirectory() {
        QFETCH(QString, url);
        QFETCH(QString, path);
        QFETCH(QString, name);
        const ProjectItem item(url);
        QCOMPARE(item.id, path);
        QCOMPARE(item.path, path);
        QCOMPARE(item.name, name);
        QCOMPARE(item.agentsSkillsURL(), path + "/.agents/skills");
        QCOMPARE(item.claudeSkillsURL(), path + "/.claude/skills");
        QCOMPARE(item.gitExcludeURL(), path + "/.git/info/exclude");
    }

    void hasGitRepositoryAcceptsDirectoryOrFile() {
        QTemporaryDir dir;
        const QString base = dir.path();
        QVERIFY(TestSupport::makeDirectory(base + "/plain"));
        QVERIFY(TestSupport::makeDirectory(base + "/repo/.git"));
        QVERIFY(TestSupport::writeFile(base + "/worktree/.git", "gitdir: /elsewhere\n"));
        QVERIFY(TestSupport::makeSymlink(base + "/nowhere", base + "/dangling/.git"));
        QVERIFY(!ProjectItem(base + "/plain").hasGitRepository());
        QVERIFY(ProjectItem(base + "/repo").hasGitRepository());
        QVERIFY(ProjectItem(base + "/worktree").hasGitRepository());
        QVERIFY(!ProjectItem(base + "/dangling").hasGitRepository());
    }

    void saveIntoFreshAccountWritesSortedPrettyArray() {
        QTemporaryDir dir;
        const QString file = dir.filePath("data/Corvala/projects.json");
        ProjectStore store(file);
        const QList<ProjectItem> projects = {ProjectItem(QStringLiteral("/Users/u/code/app")),
                                             ProjectItem(QStringLiteral("/srv/项目 \"quoted\""))};
        store.save(projects);

        const QByteArray bytes = TestSupport::readFile(file);
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        QVERIFY(document.isArray());
        QCOMPARE(document.array().size(), 2);
        // Pretty-printed with one key per line, keys in name order.
        const qsizetype id = bytes.indexOf("\"id\"");
        const qsizetype name = bytes.indexOf("\"name\"");
        const qsizetype path = bytes.indexOf("\"path\"");
        QVERIFY(id >= 0 && id < name && name < path);
        QVERIFY(bytes.mid(id, path - id).count('\n') == 2);
        QCOMPARE(document.array().at(0).toObject().keys(), (QStringList{"id", "name", "path"}));

        QCOMPARE(store.load(), projects);
        QCOMPARE(ProjectStore(file).load(), projects);

        store.save({});
        QCOMPARE(QJsonDocument::fromJson(TestSupport::readFile(file)).array(), QJsonArray());
        QVERIFY(store.load().isEmpty());
    }

    void corruptFilesAreReportedAndNeverOverwritten_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("projects: [app]\n");
        QTest::newRow("truncated") << QByteArray("[{\"id\":\"/a\",\"name\":\"a\",");
        QTest::newRow("object instead of array") << QByteArray("{\"id\":\"/a\",\"name\":\"a\",\"path\":\"/a\"}");
        QTest::newRow("missing name") << QByteArray(
            "[{\"id\":\"/a\",\"name\":\"a\",\"path\":\"/a\"},{\"id\":\"/b\",\"path\":\"/b\"}]");
        QTest::newRow("number instead of text") << QByteArray("[{\"id\":\"/a\",\"name\":7,\"path\":\"/a\"}]");
        QTest::newRow("element not an object") << QByteArray("[\"/a\"]");
        QTest::newRow("not UTF-8") << QByteArray("\xff\xfe[\x00]\x00", 6);
    }
    // A list that cannot be read is the user's to fix: it is reported with its path, and a save refuses rather
    // than replace it with what this run happens to hold.
    void corruptFilesAreReportedAndNeverOverwritten() {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString file = dir.filePath("Corvala/projects.json");
        QVERIFY(TestSupport::writeFile(file, content));
        const QStringList before = TestSupport::snapshotTree(dir.path());
        const ProjectStore store(file);
        try {
            store.load();
            QFAIL("a corrupt list loaded");
        } catch (const CorvalaError& error) {
            QVERIFY2(error.description().contains(file), qPrintable(error.description()));
        }
        QVERIFY_THROWS_EXCEPTION(CorvalaError, store.save({ProjectItem(QStringLiteral("/srv/app"))}));
        QVERIFY_THROWS_EXCEPTION(CorvalaError, store.save({}));
        QCOMPARE(TestSupport::snapshotTree(dir.path()), before);
    }

    void unreadableFileIsReportedAndKept() {
        if (::geteuid() == 0)
            QSKIP("root reads every file; the non-regular rows in tst_filesystem cover unreadable files as root");
        QTemporaryDir dir;
        const QString file = dir.filePath("projects.json");
        QVERIFY(TestSupport::writeFile(file, "[]"));
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0) == 0);
        const ProjectStore store(file);
        QVERIFY_THROWS_EXCEPTION(CorvalaError, store.load());
        QVERIFY_THROWS_EXCEPTION(CorvalaError, store.save({ProjectItem(QStringLiteral("/srv/app"))}));
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0600) == 0);
        QCOMPARE(TestSupport::readFile(file), QByteArray("[]"));
    }

    void loadOfMissingFileReadsEmpty() {
        QTemporaryDir dir;
        QVERIFY(ProjectStore(dir.filePath("none/projects.json")).load().isEmpty());
        QVERIFY(TestSupport::writeFile(dir.filePath("file"), "x"));
        QVERIFY(ProjectStore(dir.filePath("file/projects.json")).load().isEmpty());
        // A dangling link is a list not written yet; the first save creates the file it names.
        QVERIFY(TestSupport::makeSymlink("../real/projects.json", dir.filePath("linked/projects.json")));
        QVERIFY(TestSupport::makeDirectory(dir.filePath("real")));
        const ProjectStore linked(dir.filePath("linked/projects.json"));
        QVERIFY(linked.load().isEmpty());
        linked.save({ProjectItem(QStringLiteral("/srv/app"))});
        QCOMPARE(ProjectStore(dir.filePath("real/projects.json")).load(),
                 QList{ProjectItem(QStringLiteral("/srv/app"))});
        QCOMPARE(FileSystem::entryType(dir.filePath("linked/projects.json")), FileSystem::FileType::symlink);
    }

    void saveFailureReportsFileSystemErrorAndKeepsOldFile() {
        QTemporaryDir dir;
        // The folder cannot be created where a file stands.
        QVERIFY(TestSupport::writeFile(dir.filePath("blocked"), "file"));
        ProjectStore blocked(dir.filePath("blocked/Corvala/projects.json"));
        QVERIFY_THROWS_EXCEPTION(FileSystemError, blocked.save({ProjectItem(QStringLiteral("/a"))}));
        QCOMPARE(TestSupport::readFile(dir.filePath("blocked")), QByteArray("file"));

        // The destination is a directory: it cannot be read as a list, and it is left as it was.
        QVERIFY(TestSupport::makeDirectory(dir.filePath("Corvala/projects.json")));
        const QStringList before = TestSupport::snapshotTree(dir.path());
        QVERIFY_THROWS_EXCEPTION(
            CorvalaError,
            ProjectStore(dir.filePath("Corvala/projects.json")).save({ProjectItem(QStringLiteral("/a"))}));
        QCOMPARE(TestSupport::snapshotTree(dir.path()), before);
    }

    void defaultLocationFollowsXdgDataHome() {
        FakeHome home;
        QVERIFY(home.isValid());
        QCOMPARE(ProjectStore().storageURL(), home.path() + "/.local/share/Corvala/projects.json");
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/data"));
        QCOMPARE(ProjectStore().storageURL(), home.path() + "/data/Corvala/projects.json");
    }
};

QTEST_GUILESS_MAIN(TestProjectStore)
#include "tst_projectstore.moc"
