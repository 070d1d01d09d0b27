#include "core/base/CorvalaError.h"
#include "core/config/ProjectItem.h"
#include "core/fs/FileSystem.h"
#include "core/links/SymlinkManager.h"
#include "core/skills/SkillItem.h"
#include "tests/support/LockedDirectory.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UnprivilegedRun.h"

#include <QProcess>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A home with a repository skill g/x and an empty project folder "app".
struct Fixture {
    FakeHome home;
    QString root = home.filePath("skills");
    ProjectItem project{home.filePath("work/app")};
    SkillItem skill = makeSkill("x");

    SkillItem makeSkill(const QString& name) {
        const QString source = root + "/g/" + name;
        TestSupport::writeFile(source + "/SKILL.md", "---\nname: " + name.toUtf8() + "\n---\n");
        TestSupport::makeDirectory(project.path);
        return SkillItem("g", name, name, QString(), source, source + "/SKILL.md", QByteArray(), {});
    }

    QString inProject(const QString& relative) const { return project.path + "/" + relative; }
};

// Runs the real git with the fake home's empty configuration.
QString git(const QString& directory, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(directory);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("GIT_CONFIG_NOSYSTEM", "1");
    process.setProcessEnvironment(environment);
    process.start("/usr/bin/git",
                  QStringList{"-c", "user.name=Test", "-c", "user.email=test@example.invalid"} + arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        qWarning() << "git" << arguments << "failed:" << process.readAllStandardError();
    return QString::fromUtf8(process.readAllStandardOutput());
}

ino_t inodeOf(const QString& path) {
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

class TestProjectMounts : public QObject {
    Q_OBJECT

private slots:
    void projectTargetDescribesProjectFolder() {
        const ProjectItem project("/Users/u/app");
        const SymlinkManager manager;
        const AgentTarget target = manager.projectAgentTarget(project);
        QCOMPARE(target.id, QString("project:/Users/u/app"));
        QCOMPARE(target.displayName, QString("app"));
        QCOMPARE(target.shortLabel, QString("P"));
        QCOMPARE(target.skillsDirectoryURL, QString("/Users/u/app/.agents/skills"));
        QVERIFY(target.ignoredEntryNames.isEmpty());
        QVERIFY(!target.isCustom);
        const SkillItem skill("g", "x", "x", {}, "/r/g/x", "/r/g/x/SKILL.md", {}, {});
        QCOMPARE(manager.linkURL(skill, project), QString("/Users/u/app/.agents/skills/x"));
    }

    void mountIntoFreshProject_data() {
        QTest::addColumn<bool>("withCompatibilityLink");
        QTest::newRow("with compatibility link") << true;
        QTest::newRow("without compatibility link") << false;
    }
    void mountIntoFreshProject() {
        QFETCH(bool, withCompatibilityLink);
        Fixture f;
        SymlinkManager manager;

        manager.enable(f.skill, f.project, withCompatibilityLink);

        QCOMPARE(FileSystem::symlinkTarget(f.inProject(".agents/skills/x")), f.skill.sourceURL);
        QCOMPARE(manager.status(f.skill, f.project), SymlinkStatus::linked());
        QCOMPARE(manager.isClaudeCompatibilityLinked(f.project), withCompatibilityLink);
        if (withCompatibilityLink) {
            QCOMPARE(FileSystem::symlinkTarget(f.inProject(".claude/skills")), QString("../.agents/skills"));
            // An agent reading .claude/skills reaches the mounted skill.
            QVERIFY(FileSystem::isRegularFile(f.inProject(".claude/skills/x/SKILL.md")));
        } else {
            QCOMPARE(FileSystem::entryType(f.inProject(".claude")), FileSystem::FileType::notFound);
        }
        // Mounting again changes nothing.
        const QStringList after = TestSupport::snapshotTree(f.project.path);
        manager.enable(f.skill, f.project, withCompatibilityLink);
        QCOMPARE(TestSupport::snapshotTree(f.project.path), after);
    }

    void existingClaudeSkillsEntryIsKept_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("compatible");
        QTest::newRow("real directory with content") << "directory" << false;
        QTest::newRow("regular file") << "file" << false;
        QTest::newRow("link elsewhere") << "link elsewhere" << false;
        QTest::newRow("absolute link to the same place") << "absolute link" << false;
        QTest::newRow("dangling link") << "dangling link" << false;
        QTest::newRow("the relative link") << "relative link" << true;
    }
    void existingClaudeSkillsEntryIsKept() {
        QFETCH(QString, entry);
        QFETCH(bool, compatible);
        Fixture f;
        const QString place = f.inProject(".claude/skills");
        if (entry == "directory")
            QVERIFY(TestSupport::writeFile(place + "/mine/SKILL.md", "hand-written"));
        else if (entry == "file")
            QVERIFY(TestSupport::writeFile(place, "notes"));
        else if (entry == "link elsewhere")
            QVERIFY(TestSupport::makeSymlink(f.home.filePath(".claude/skills"), place));
        else if (entry == "absolute link")
            QVERIFY(TestSupport::makeSymlink(f.inProject(".agents/skills"), place));
        else if (entry == "dangling link")
            QVERIFY(TestSupport::makeSymlink("../gone", place));
        else
            QVERIFY(TestSupport::makeSymlink("../.agents/skills", place));
        const QStringList before = TestSupport::snapshotTree(f.inProject(".claude"));
        SymlinkManager manager;

        manager.enable(f.skill, f.project, true);
        manager.ensureClaudeCompatibilitySymlink(f.project);

        QCOMPARE(TestSupport::snapshotTree(f.inProject(".claude")), before);
        QCOMPARE(manager.isClaudeCompatibilityLinked(f.project), compatible);
        QCOMPARE(manager.status(f.skill, f.project), SymlinkStatus::linked());
    }

    void mountReplacesForeignLinkButNotRealEntries_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("mounts");
        QTest::newRow("foreign link") << "link" << true;
        QTest::newRow("dangling link") << "dangling" << true;
        QTest::newRow("real directory") << "directory" << false;
        QTest::newRow("regular file") << "file" << false;
    }
    void mountReplacesForeignLinkButNotRealEntries() {
        QFETCH(QString, entry);
        QFETCH(bool, mounts);
        Fixture f;
        const QString place = f.inProject(".agents/skills/x");
        if (entry == "link")
            QVERIFY(TestSupport::makeSymlink(f.home.filePath("other/x"), place) &&
                    TestSupport::makeDirectory(f.home.filePath("other/x")));
        else if (entry == "dangling")
            QVERIFY(TestSupport::makeSymlink(f.home.filePath("gone"), place));
        else if (entry == "directory")
            QVERIFY(TestSupport::writeFile(place + "/SKILL.md", "vendored copy"));
        else
            QVERIFY(TestSupport::writeFile(place, "notes"));
        const QStringList before = TestSupport::snapshotTree(f.home.path());
        SymlinkManager manager;

        if (mounts) {
            manager.enable(f.skill, f.project, false);
            QCOMPARE(FileSystem::symlinkTarget(place), f.skill.sourceURL);
            manager.disable(f.skill, f.project);
            QCOMPARE(FileSystem::entryType(place), FileSystem::FileType::notFound);
            return;
        }
        try {
            manager.enable(f.skill, f.project, true);
            QFAIL("mounted over a real entry");
        } catch (const SymlinkError& error) {
            QCOMPARE(error, SymlinkError::conflictEntityExists(place));
        }
        try {
            manager.disable(f.skill, f.project);
            QFAIL("unmounted a real entry");
        } catch (const SymlinkError& error) {
            QCOMPARE(error, SymlinkError::refusingToDeleteNonSymlink(place));
        }
        QCOMPARE(TestSupport::snapshotTree(f.home.path()), before);
    }

    void unmountingLastSkillKeepsFoldersAndCompatibilityLink() {
        Fixture f;
        SymlinkManager manager;
        manager.enable(f.skill, f.project, true);
        QVERIFY(TestSupport::writeFile(f.inProject(".git/info/exclude"), ".agents/skills\n.claude/skills\n"));

        manager.disable(f.skill, f.project);
        manager.disable(f.skill, f.project);

        QCOMPARE(TestSupport::snapshotTree(f.project.path),
                 QStringList({
                     " -> dir",
                     ".agents -> dir",
                     ".agents/skills -> dir",
                     ".claude -> dir",
                     ".claude/skills -> link:../.agents/skills",
                     ".git -> dir",
                     ".git/info -> dir",
                     ".git/info/exclude -> file:" + QByteArray(".agents/skills\n.claude/skills\n").toHex(),
                 }));
        QCOMPARE(manager.status(f.skill, f.project), SymlinkStatus::notLinked());
    }

    void compatibilityLinkFailureKeepsSkillLink() {
        Fixture f;
        QVERIFY(TestSupport::writeFile(f.inProject(".claude"), "a file named like the folder"));
        SymlinkManager manager;
        try {
            manager.enable(f.skill, f.project, true);
            QFAIL("compatibility link reported as made");
        } catch (const SymlinkError& error) {
            QCOMPARE(error.kind(), SymlinkError::Kind::filesystemError);
            QVERIFY2(error.description().startsWith("创建 .claude/skills 兼容软链失败："),
                     qPrintable(error.description()));
            QVERIFY(error.description().size() > QString("创建 .claude/skills 兼容软链失败：").size());
        }
        QCOMPARE(TestSupport::readFile(f.inProject(".claude")), QByteArray("a file named like the folder"));
        QCOMPARE(manager.status(f.skill, f.project), SymlinkStatus::linked());
        QVERIFY(!manager.isClaudeCompatibilityLinked(f.project));
    }

    void gitExcludeAppendsMissingLines_data() {
        QTest::addColumn<QByteArray>("before"); // null: no exclude file
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<bool>("configuredBefore");
        const QByteArray both = ".agents/skills\n.claude/skills\n";
        QTest::newRow("no file") << QByteArray() << both << false;
        QTest::newRow("empty file") << QByteArray("") << both << false;
        QTest::newRow("comment without final line break")
            << QByteArray("# local") << QByteArray("# local\n") + both << false;
        QTest::newRow("git's own template")
            << QByteArray("# git ls-files --others --exclude-from=.git/info/exclude\n*.swp\n")
            << QByteArray("# git ls-files --others --exclude-from=.git/info/exclude\n*.swp\n") + both << false;
        QTest::newRow("one line with spaces around it")
            << QByteArray("build/\n  .claude/skills\t \n")
            << QByteArray("build/\n  .claude/skills\t \n.agents/skills\n") << false;
        QTest::newRow("CRLF line ends") << QByteArray("# mine\r\n.claude/skills\r\n")
                                        << QByteArray("# mine\r\n.claude/skills\r\n.agents/skills\n") << false;
        QTest::newRow("CRLF without final line break")
            << QByteArray("# mine\r\n.claude/skills") << QByteArray("# mine\r\n.claude/skills\n.agents/skills\n")
            << false;
        QTest::newRow("look-alike patterns do not count")
            << QByteArray("/.agents/skills\n.claude/skills/\n")
            << QByteArray("/.agents/skills\n.claude/skills/\n") + both << false;
        QTest::newRow("already configured") << both << both << true;
        QTest::newRow("configured with Unicode separators")
            << QByteArray("x\xe2\x80\xa8.agents/skills\xe2\x80\xa9.claude/skills")
            << QByteArray("x\xe2\x80\xa8.agents/skills\xe2\x80\xa9.claude/skills") << true;
        QTest::newRow("bytes that are not UTF-8 stay as they are")
            << QByteArray("caf\xe9\n.claude/skills\n\xff")
            << QByteArray("caf\xe9\n.claude/skills\n\xff\n.agents/skills\n") << false;
    }
    void gitExcludeAppendsMissingLines() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(bool, configuredBefore);
        Fixture f;
        const QString exclude = f.inProject(".git/info/exclude");
        QVERIFY(TestSupport::makeDirectory(f.inProject(".git")));
        if (!before.isNull())
            QVERIFY(TestSupport::writeFile(exclude, before));
        SymlinkManager manager;
        QCOMPARE(manager.isGitExcludeConfigured(f.project), configuredBefore);

        QVERIFY_THROWS_NO_EXCEPTION(manager.ensureGitExclude(f.project));
        const ino_t written = inodeOf(exclude);
        QVERIFY_THROWS_NO_EXCEPTION(manager.ensureGitExclude(f.project));

        QCOMPARE(TestSupport::readFile(exclude), after);
        QVERIFY(manager.isGitExcludeConfigured(f.project));
        // The file is replaced on every write, so an unchanged inode shows the second run wrote nothing.
        QCOMPARE(inodeOf(exclude), written);
        // No temporary file is left beside it.
        QCOMPARE(TestSupport::snapshotTree(f.inProject(".git/info")),
                 QStringList({" -> dir", "exclude -> file:" + after.toHex()}));
    }

    void gitIgnoresMountedSkillsAfterExclude() {
        Fixture f;
        git(f.project.path, {"init", "-q"});
        QVERIFY(TestSupport::writeFile(f.inProject("README.md"), "hello\n"));
        SymlinkManager manager;
        manager.enable(f.skill, f.project, true);
        QCOMPARE(git(f.project.path, {"status", "--porcelain", "--untracked-files=all"}),
                 QString("?? .agents/skills/x\n?? .claude/skills\n?? README.md\n"));

        manager.ensureGitExclude(f.project);

        QCOMPARE(git(f.project.path, {"status", "--porcelain", "--untracked-files=all"}), QString("?? README.md\n"));
        QVERIFY(manager.isGitExcludeConfigured(f.project));
    }

    void gitExcludeWithoutGitFolderFailsAndWritesNothing() {
        Fixture f;
        const QStringList before = TestSupport::snapshotTree(f.project.path);
        SymlinkManager manager;
        QVERIFY(!manager.isGitExcludeConfigured(f.project));
        try {
            manager.ensureGitExclude(f.project);
            QFAIL("exclusion reported for a folder without git");
        } catch (const SymlinkError& error) {
            QCOMPARE(error, SymlinkError::filesystemError("当前项目不是 Git 仓库（未找到 .git 目录）"));
        }
        QCOMPARE(TestSupport::snapshotTree(f.project.path), before);
    }

    // In a linked work tree .git is a file naming the real git folder. We do not write there: nothing in the
    // project tells us which exclude file git reads for it without running git, so the attempt fails cleanly.
    void gitFileOfLinkedWorkTreeIsLeftAlone() {
        Fixture f;
        const QString main = f.home.filePath("work/main");
        QVERIFY(TestSupport::makeDirectory(main));
        git(main, {"init", "-q"});
        QVERIFY(TestSupport::writeFile(main + "/README.md", "hello\n"));
        git(main, {"add", "README.md"});
        git(main, {"commit", "-q", "-m", "first"});
        FileSystem::removeTree(f.project.path);
        git(main, {"worktree", "add", "-q", f.project.path});
        QCOMPARE(FileSystem::entryType(f.inProject(".git")), FileSystem::FileType::regular);
        QVERIFY(f.project.hasGitRepository());
        const QStringList projectBefore = TestSupport::snapshotTree(f.project.path);
        const QStringList mainBefore = TestSupport::snapshotTree(main + "/.git/info");
        SymlinkManager manager;

        QVERIFY(!manager.isGitExcludeConfigured(f.project));
        QVERIFY_THROWS_EXCEPTION(FileSystemError, manager.ensureGitExclude(f.project));

        QCOMPARE(TestSupport::snapshotTree(f.project.path), projectBefore);
        QCOMPARE(TestSupport::snapshotTree(main + "/.git/info"), mainBefore);
        QVERIFY(!manager.isGitExcludeConfigured(f.project));
    }

    void excludeThatCannotBeReadOrWrittenIsLeftAlone_data() {
        QTest::addColumn<QString>("setup");
        QTest::newRow("info folder locked") << "locked";
        QTest::newRow("exclude is a folder") << "folder";
        QTest::newRow("exclude unreadable") << "unreadable";
    }
    void excludeThatCannotBeReadOrWrittenIsLeftAlone() {
        QFETCH(QString, setup);
        Fixture f;
        std::optional<LockedDirectory> lock;
        if (setup == "locked") {
            QVERIFY(TestSupport::writeFile(f.inProject(".git/info/exclude"), "# mine\n"));
            lock.emplace(f.inProject(".git/info"));
            if (!lock->isLocked())
                QSKIP("this file system cannot lock a directory");
        } else if (setup == "folder") {
            QVERIFY(TestSupport::writeFile(f.inProject(".git/info/exclude/inside"), "kept"));
        } else {
            CORVALA_RERUN_UNPRIVILEGED();
            // Starting from an empty text here would replace the lines we could not read.
            QVERIFY(TestSupport::writeFile(f.inProject(".git/info/exclude"), "# mine\n"));
            QVERIFY(::chmod(QFile::encodeName(f.inProject(".git/info/exclude")).constData(), 0) == 0);
        }
        const QStringList before = TestSupport::snapshotTree(f.project.path);
        QVERIFY_THROWS_EXCEPTION(FileSystemError, SymlinkManager().ensureGitExclude(f.project));
        QCOMPARE(TestSupport::snapshotTree(f.project.path), before);
    }
};

QTEST_GUILESS_MAIN(TestProjectMounts)
#include "tst_projectmounts.moc"
