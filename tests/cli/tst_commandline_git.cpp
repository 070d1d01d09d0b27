// git status/init/commit/push and clone against real repositories made with /usr/bin/git.

#include "core/git/GitStatus.h"
#include "tests/cli/CliFixture.h"

namespace {

// Runs git in `directory` with the fixture's environment; true when it exited with 0.
bool git(CliFixture& fixture, const QString& directory, const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(fixture.environment());
    process.setWorkingDirectory(directory);
    process.start("/usr/bin/git", arguments);
    return process.waitForFinished() && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QStringList changedPaths(const QJsonObject& status) {
    QStringList paths;
    for (const QJsonValue& file : status.value("changedFiles").toArray())
        paths.append(file.toObject().value("statusCode").toString() + " " + file.toObject().value("path").toString());
    return paths;
}

} // namespace

class TestCommandLineGit : public QObject {
    Q_OBJECT

private slots:
    void statusOfADirectoryWithoutGit() {
        CliFixture fixture;
        fixture.addSkill("writing", "poet", "Poet");
        const CliResult json = fixture.run({"git", "status", "--json"});
        RUN_OK(json);
        QCOMPARE(json.object(), QJsonObject({{"isGitRepository", false},
                                             {"branch", QJsonValue()},
                                             {"hasRemote", false},
                                             {"changedFiles", QJsonArray()},
                                             {"lastCommitSummary", QJsonValue()},
                                             {"enclosingRepository", QJsonValue()}}));
        const CliResult text = fixture.run({"git", "status"});
        RUN_OK(text);
        QCOMPARE(text.outText(), "Repository  " + fixture.root() + "\nGit         not a git repository\n");
    }

    void initCommitAndStatus() {
        CliFixture fixture;
        const QString poet = fixture.addSkill("writing", "poet", "Poet");

        const CliResult initialised = fixture.run({"git", "init", "--json"});
        RUN_OK(initialised);
        const QJsonObject afterInit = initialised.object().value("gitStatus").toObject();
        QCOMPARE(afterInit.value("isGitRepository").toBool(), true);
        QCOMPARE(changedPaths(afterInit), QStringList({"?? writing/"}));

        const CliResult committed = fixture.run({"git", "commit", "-m", "First skills", "--json"});
        RUN_OK(committed);
        const QJsonObject afterCommit = committed.object().value("gitStatus").toObject();
        QCOMPARE(changedPaths(afterCommit), QStringList());
        QVERIFY(afterCommit.value("lastCommitSummary").toString().endsWith(" First skills"));

        // Nothing left to commit: git's refusal is the message, and the exit status says it failed.
        const CliResult nothing = fixture.run({"git", "commit", "--message=Again"});
        QCOMPARE(nothing.exitCode, 1);
        QVERIFY2(nothing.errText().contains("nothing to commit"), nothing.describe().constData());

        const CliResult blank = fixture.run({"git", "commit", "-m", "  "});
        QCOMPARE(blank.exitCode, 1);
        QCOMPARE(blank.errText(), "请输入提交说明（Commit Message）\n");

        QVERIFY(TestSupport::writeFile(poet + "/SKILL.md", "---\nname: Poet\n---\nchanged\n"));
        const CliResult status = fixture.run({"git", "status"});
        RUN_OK(status);
        QVERIFY2(status.outText().contains("\nChanges      1\n  M  writing/poet/SKILL.md\n"),
                 status.describe().constData());
        QVERIFY(status.outText().contains("\nLast commit  "));
    }

    void pushToALocalRemote() {
        CliFixture fixture;
        fixture.addSkill("writing", "poet", "Poet");
        const QString remote = fixture.path("remote.git");
        QVERIFY(git(fixture, fixture.home.path(), {"init", "-q", "--bare", remote}));
        RUN_OK(fixture.run({"git", "init"}));
        RUN_OK(fixture.run({"git", "commit", "-m", "Poet"}));
        QVERIFY(git(fixture, fixture.root(), {"remote", "add", "origin", remote}));
        QVERIFY(git(fixture, fixture.root(), {"config", "push.default", "current"}));

        const CliResult pushed = fixture.run({"git", "push", "--json"});
        RUN_OK(pushed);
        QCOMPARE(pushed.object().value("gitStatus").toObject().value("hasRemote").toBool(), true);
        QVERIFY(git(fixture, remote, {"log", "--oneline", "-1"}));

        // A remote that is gone: git's own words, exit status 1.
        QVERIFY(git(fixture, fixture.root(), {"remote", "set-url", "origin", fixture.path("missing.git")}));
        const CliResult failed = fixture.run({"git", "push", "--json"});
        QCOMPARE(failed.exitCode, 1);
        QCOMPARE(failed.object().value("ok").toBool(true), false);
        QVERIFY(!failed.object().value("messages").toArray().isEmpty());
    }

    // The repository folder inside a dotfiles repository at the home folder: the status says so, and a commit
    // takes the folder alone.
    void folderInsideAnotherRepository() {
        CliFixture fixture;
        fixture.addSkill("writing", "poet", "Poet");
        QVERIFY(TestSupport::writeFile(fixture.path(".bashrc"), "alias ll='ls -l'\n"));
        QVERIFY(git(fixture, fixture.home.path(), {"init", "-q"}));
        QVERIFY(git(fixture, fixture.home.path(), {"add", ".bashrc"}));

        const CliResult json = fixture.run({"git", "status", "--json"});
        RUN_OK(json);
        QCOMPARE(json.object().value("enclosingRepository").toString(), fixture.home.path());
        QCOMPARE(changedPaths(json.object()), QStringList({"?? skills/"}));
        const CliResult text = fixture.run({"git", "status"});
        RUN_OK(text);
        QVERIFY2(text.outText().contains("Git          位于另一个仓库中：" + fixture.home.path() + "\n"),
                 text.describe().constData());

        RUN_OK(fixture.run({"git", "commit", "-m", "Skills only"}));
        QProcess show;
        show.setProcessEnvironment(fixture.environment());
        show.start("/usr/bin/git", {"-C", fixture.home.path(), "show", "--name-only", "--format=", "HEAD"});
        QVERIFY(show.waitForFinished());
        QCOMPARE(show.readAllStandardOutput(), QByteArray("skills/writing/poet/SKILL.md\n"));
        // What the user staged outside stays staged, uncommitted.
        QProcess status;
        status.setProcessEnvironment(fixture.environment());
        status.start("/usr/bin/git", {"-C", fixture.home.path(), "status", "--porcelain", "--", ".bashrc"});
        QVERIFY(status.waitForFinished());
        QCOMPARE(status.readAllStandardOutput(), QByteArray("A  .bashrc\n"));
    }

    void firstPushSetsTheUpstreamAndIdentityIsWritten() {
        CliFixture fixture;
        fixture.addSkill("writing", "poet", "Poet");
        const QString remote = fixture.path("remote.git");
        QVERIFY(git(fixture, fixture.home.path(), {"init", "-q", "--bare", remote}));
        RUN_OK(fixture.run({"git", "init"}));
        QVERIFY(git(fixture, fixture.root(), {"checkout", "-q", "-b", "main"}));
        RUN_OK(fixture.run({"git", "commit", "-m", "Poet"}));
        QVERIFY(git(fixture, fixture.root(), {"remote", "add", "origin", remote}));

        const CliResult first = fixture.run({"git", "push"});
        QCOMPARE(first.exitCode, 1);
        QCOMPARE(first.errText(), GitCommandError::noUpstream("main").description() + "\n");
        RUN_OK(fixture.run({"git", "push", "--set-upstream"}));
        QVERIFY(git(fixture, remote, {"rev-parse", "--verify", "-q", "main"}));
        RUN_OK(fixture.run({"git", "push"}));

        RUN_OK(fixture.run({"git", "identity", "--name", "测试者", "--email", "tester@example.invalid"}));
        QProcess config;
        config.start("/usr/bin/git", {"-C", fixture.root(), "config", "--local", "user.name"});
        QVERIFY(config.waitForFinished());
        QCOMPARE(QString::fromUtf8(config.readAllStandardOutput()), QString("测试者\n"));
        QCOMPARE(fixture.run({"git", "identity", "--name", "x"}).exitCode, 2);
    }

    void cloneMakesTheCloneTheRepository() {
        CliFixture fixture;
        const QString source = fixture.path("source");
        QVERIFY(TestSupport::writeFile(source + "/tools/lint/SKILL.md", "---\nname: Lint\n---\n"));
        QVERIFY(git(fixture, source, {"init", "-q"}));
        QVERIFY(git(fixture, source, {"add", "-A"}));
        QVERIFY(git(fixture, source, {"commit", "-q", "-m", "Lint"}));

        const CliResult cloned = fixture.run({"clone", source, "mine", "--json"});
        RUN_OK(cloned);
        QCOMPARE(cloned.object().value("root").toString(), fixture.path("mine"));
        QCOMPARE(cloned.object().value("skillCount").toInt(), 1);
        QCOMPARE(fixture.run({"root", "--json"}).object().value("root").toString(), fixture.path("mine"));
        QCOMPARE(fixture.run({"list", "--json"}).array().at(0).toObject().value("id").toString(), "tools/lint");

        // Without a destination the clone goes to the default root.
        const CliResult toDefault = fixture.run({"clone", source});
        RUN_OK(toDefault);
        QVERIFY(QFileInfo(fixture.root() + "/tools/lint/SKILL.md").isFile());
        QCOMPARE(fixture.run({"root", "--json"}).object().value("root").toString(), fixture.root());

        // A failed clone keeps the repository where it was.
        const CliResult failed = fixture.run({"clone", fixture.path("no-such-repository"), "other"});
        QCOMPARE(failed.exitCode, 1);
        QVERIFY(!failed.err.isEmpty());
        QCOMPARE(fixture.run({"root", "--json"}).object().value("root").toString(), fixture.root());
    }
};

QTEST_GUILESS_MAIN(TestCommandLineGit)
#include "tst_commandline_git.moc"
