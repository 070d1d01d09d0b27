#include "store/GitModel.h"
#include "tests/store/StoreFixture.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <functional>

// What an action answered its caller.
struct Answer {
    std::optional<ActionResult<>> result;

    GitModel::Finished keep() {
        return [this](const ActionResult<>& answer) { result = answer; };
    }
    // The failure's text; empty for a success or no answer yet.
    QString error() const { return result ? result->error() : QString("no answer"); }
};

// Records, at the moment the busy flag drops, what the other fields already hold. `commitMessage` stands for the
// message field of a screen, which a commit that worked empties.
struct BusyWatch {
    bool sawBusy = false;
    std::optional<GitStatusSnapshot> statusWhenDone;
    QString commitMessage;
    std::optional<QString> commitMessageWhenDone;
    std::optional<ActionResult<>> answerWhenDone;
    std::optional<ActionResult<>> answer;
    int doneCount = 0;

    // As the screen answers a commit: a success empties the message.
    GitModel::Finished emptyMessage() {
        return [this](const ActionResult<>& result) {
            answer = result;
            if (result)
                commitMessage.clear();
        };
    }

    void attach(GitModel& git) {
        QObject::connect(&git, &GitModel::isBusyChanged, &git, [this, &git](bool busy) {
            QCOMPARE(busy, git.isBusy());
            if (busy) {
                sawBusy = true;
                return;
            }
            ++doneCount;
            statusWhenDone = git.status();
            commitMessageWhenDone = commitMessage;
            answerWhenDone = answer;
        });
    }
};

class TestSkillsStoreGit : public QObject {
    Q_OBJECT

private:
    // A repository root with one committed skill and one new, uncommitted one.
    static bool makeRepository(StoreFixture& fixture) {
        fixture.addSkill("tools", "committed");
        return StoreFixture::git(fixture.root(), {"init", "-q"}) && StoreFixture::configureIdentity(fixture.root()) &&
               StoreFixture::git(fixture.root(), {"add", "-A"}) &&
               StoreFixture::git(fixture.root(), {"commit", "-q", "-m", "first"}) &&
               !fixture.addSkill("tools", "fresh").isEmpty();
    }

    static QByteArray output(const QString& repository, const QStringList& arguments) {
        QProcess git;
        git.start("/usr/bin/git", QStringList{"-C", repository} + arguments);
        git.waitForFinished();
        return git.readAllStandardOutput().trimmed();
    }

private slots:
    void commitEmptiesTheMessageAfterTheNewSnapshot() {
        StoreFixture fixture;
        QVERIFY(makeRepository(fixture));
        SkillsStore& store = fixture.make();
        GitModel& git = GitModel::of(store);
        QVERIFY(fixture.settle());
        QCOMPARE(git.status().changedFiles.size(), 1);
        BusyWatch watch;
        watch.attach(git);
        watch.commitMessage = "Add the fresh skill";

        git.commitAllChanges(watch.commitMessage, watch.emptyMessage());
        QVERIFY(git.isBusy());
        // Edits after the start do not change what is committed.
        watch.commitMessage = "Add the fresh skill, edited";
        QTRY_VERIFY_WITH_TIMEOUT(!git.isBusy(), 60000);

        QVERIFY(watch.answerWhenDone);
        QVERIFY2(watch.answerWhenDone->succeeded(), qPrintable(watch.answerWhenDone->error()));
        QCOMPARE(watch.doneCount, 1);
        QVERIFY(watch.statusWhenDone->changedFiles.isEmpty());
        QVERIFY(watch.statusWhenDone->isGitRepository);
        QCOMPARE(watch.commitMessageWhenDone, std::optional<QString>(""));
        QVERIFY(git.status().lastCommitSummary->endsWith("Add the fresh skill"));
    }

    void failedActionsRefreshTheSnapshotAndKeepTheMessage_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("commitMessage");
        QTest::addColumn<int>("failure"); // GitCommandError::Kind
        QTest::newRow("push without a remote") << "push"
                                               << "kept" << int(GitCommandError::Kind::commandFailed);
        QTest::newRow("blank commit message") << "commit"
                                              << "   " << int(GitCommandError::Kind::commandFailed);
        QTest::newRow("nothing to commit") << "commit-clean"
                                           << "Nothing" << int(GitCommandError::Kind::commandFailed);
        QTest::newRow("unresolved conflict") << "commit-conflict"
                                             << "Merge" << int(GitCommandError::Kind::unresolvedConflicts);
    }
    void failedActionsRefreshTheSnapshotAndKeepTheMessage() {
        QFETCH(QString, action);
        QFETCH(QString, commitMessage);
        QFETCH(int, failure);
        StoreFixture fixture;
        QVERIFY(makeRepository(fixture));
        if (action == "commit-clean" || action == "commit-conflict") {
            QVERIFY(StoreFixture::git(fixture.root(), {"add", "-A"}));
            QVERIFY(StoreFixture::git(fixture.root(), {"commit", "-q", "-m", "second"}));
        }
        if (action == "commit-conflict") {
            const QString file = fixture.root() + "/tools/fresh/SKILL.md";
            QVERIFY(StoreFixture::git(fixture.root(), {"checkout", "-q", "-b", "side"}));
            QVERIFY(TestSupport::writeFile(file, "side\n"));
            QVERIFY(StoreFixture::git(fixture.root(), {"commit", "-q", "-am", "side"}));
            QVERIFY(StoreFixture::git(fixture.root(), {"checkout", "-q", "-"}));
            QVERIFY(TestSupport::writeFile(file, "main\n"));
            QVERIFY(StoreFixture::git(fixture.root(), {"commit", "-q", "-am", "main"}));
            QVERIFY(!StoreFixture::git(fixture.root(), {"merge", "-q", "side"}));
        }
        SkillsStore& store = fixture.make();
        GitModel& git = GitModel::of(store);
        QVERIFY(fixture.settle());
        const GitStatusSnapshot before = git.status();

        // The same call straight on the manager gives the text the user must see.
        QString expected;
        try {
            if (action == "push")
                git.manager().push();
            else
                git.manager().commitAll(commitMessage);
        } catch (const CorvalaError& error) {
            expected = error.description();
        }
        QVERIFY(!expected.isEmpty());
        // A change the store has not inspected yet, which the refresh after the failure must show. (A clean tree
        // must stay clean for its own failure.)
        const bool changesLater = action != "commit-clean";
        if (changesLater)
            fixture.addSkill("tools", "later");
        BusyWatch watch;
        watch.attach(git);
        watch.commitMessage = commitMessage;

        if (action == "push")
            git.pushRepository(watch.emptyMessage());
        else
            git.commitAllChanges(watch.commitMessage, watch.emptyMessage());
        QTRY_VERIFY_WITH_TIMEOUT(!git.isBusy(), 60000);

        QVERIFY(watch.sawBusy);
        QVERIFY(watch.answerWhenDone);
        QCOMPARE(watch.answerWhenDone->errorIfAny(), std::optional<QString>(expected));
        QCOMPARE(git.lastFailure(), std::optional<GitCommandError::Kind>(GitCommandError::Kind(failure)));
        QCOMPARE(watch.statusWhenDone, std::optional<GitStatusSnapshot>(git.status()));
        QCOMPARE(git.status(), GitRepositoryManager(fixture.root()).inspectStatus());
        QCOMPARE(git.status() != before, changesLater);
        QCOMPARE(watch.commitMessage, commitMessage);
    }

    void missingIdentityIsSetFromTheScreenAndTheCommitThenWorks() {
        StoreFixture fixture;
        fixture.addSkill("tools", "fresh");
        QVERIFY(StoreFixture::git(fixture.root(), {"init", "-q"}));
        // Nothing on this machine may supply an identity, and git may not guess one from the host name.
        const QList<QByteArray> names{
            "GIT_AUTHOR_NAME",     "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL", "EMAIL",
            "GIT_CONFIG_NOSYSTEM", "GIT_CONFIG_COUNT", "GIT_CONFIG_KEY_0",   "GIT_CONFIG_VALUE_0"};
        QList<std::optional<QByteArray>> saved;
        for (const QByteArray& name : names)
            saved.append(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        auto restore = qScopeGuard([&] {
            for (qsizetype i = 0; i < names.size(); ++i) {
                if (saved.at(i))
                    qputenv(names.at(i), *saved.at(i));
                else
                    qunsetenv(names.at(i));
            }
        });
        for (const QByteArray& name : names)
            qunsetenv(name);
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
        qputenv("GIT_CONFIG_COUNT", "1");
        qputenv("GIT_CONFIG_KEY_0", "user.useConfigOnly");
        qputenv("GIT_CONFIG_VALUE_0", "true");
        SkillsStore& store = fixture.make();
        GitModel& git = GitModel::of(store);
        QVERIFY(fixture.settle());
        const QString message = "First";

        Answer commit;
        git.commitAllChanges(message, commit.keep());
        QTRY_VERIFY_WITH_TIMEOUT(!git.isBusy(), 60000);
        QCOMPARE(git.lastFailure(), std::optional(GitCommandError::Kind::missingIdentity));
        QCOMPARE(commit.error(), GitCommandError::missingIdentity().description());
        QCOMPARE(output(fixture.root(), {"rev-list", "--all"}), QByteArray());

        Answer identity;
        git.setGitIdentity(" 测试者 ", "tester@example.invalid", identity.keep());
        QTRY_VERIFY_WITH_TIMEOUT(!git.isBusy(), 60000);
        QCOMPARE(identity.error(), QString());
        QCOMPARE(git.lastFailure(), std::nullopt);
        QCOMPARE(output(fixture.root(), {"config", "--local", "user.name"}), QString("测试者").toUtf8());
        git.commitAllChanges(message);
        QTRY_VERIFY_WITH_TIMEOUT(!git.isBusy(), 60000);
        QCOMPARE(git.lastFailure(), std::nullopt);
        QCOMPARE(output(fixture.root(), {"log", "-1", "--format=%an <%ae> %s"}),
                 QString("测试者 <tester@example.invalid> First").toUtf8());
    }

    void firstPushWithoutUpstreamIsExplainedAndSetsTheUpstream() {
        StoreFixture fixture;
        QVERIFY(makeRepository(fixture));
        const QString remote = fixture.path("remote.git");
        QVERIFY(StoreFixture::git(fixture.home.path(), {"init", "-q", "--bare", remote}));
        QVERIFY(StoreFixture::git(fixture.root(), {"remote", "add", "origin", remote}));
        QVERIFY(StoreFixture::git(fixture.root(), {"checkout", "-q", "-b", "新分支"}));
        SkillsStore& store = fixture.make();
        GitModel& git = GitModel::of(store);
        QVERIFY(fixture.settle());

        Answer push;
        git.pushRepository(push.keep());
        QTRY_VERIFY_WITH_TIMEOUT(!git.isBusy(), 60000);
        QCOMPARE(git.lastFailure(), std::optional(GitCommandError::Kind::noUpstream));
        QCOMPARE(push.error(), GitCommandError::noUpstream("新分支").description());

        Answer upstream;
        git.pushRepositorySettingUpstream(upstream.keep());
        QTRY_VERIFY_WITH_TIMEOUT(!git.isBusy(), 60000);
        QVERIFY2(!git.lastFailure(), qPrintable(upstream.error()));
        QCOMPARE(upstream.error(), QString());
        QCOMPARE(output(remote, {"rev-parse", "新分支"}), output(fixture.root(), {"rev-parse", "HEAD"}));
        QCOMPARE(output(fixture.root(), {"rev-parse", "--abbrev-ref", "@{upstream}"}),
                 QString("origin/新分支").toUtf8());
    }

    // A reload's inspection and a commit started together: the commit waits instead of meeting the index lock.
    void inspectionAndCommitStartedTogether() {
        StoreFixture fixture;
        QVERIFY(makeRepository(fixture));
        SkillsStore& store = fixture.make();
        GitModel& git = GitModel::of(store);
        QVERIFY(fixture.settle());
        for (int round = 0; round < 12; ++round) {
            // New files and touched ones make the inspection want to refresh the index.
            fixture.addSkill("tools", QString("round-%1").arg(round));
            QVERIFY(TestSupport::writeFile(fixture.root() + "/tools/committed/notes.md", QByteArray::number(round)));
            git.refreshStatus();
            Answer commit;
            git.commitAllChanges(QString("Round %1").arg(round), commit.keep());
            git.refreshStatus();
            QTRY_VERIFY_WITH_TIMEOUT(!git.isBusy(), 60000);
            QCOMPARE(commit.error(), QString());
            QCOMPARE(output(fixture.root(), {"log", "-1", "--format=%s"}), QString("Round %1").arg(round).toUtf8());
        }
        SkillsStore::waitForBackgroundWork();
        QTRY_COMPARE(git.status().changedFiles, QList<GitChangedFile>());
    }

    void pushToARemote() {
        StoreFixture fixture;
        QVERIFY(makeRepository(fixture));
        const QString remote = fixture.path("remote.git");
        QVERIFY(StoreFixture::git(fixture.home.path(), {"init", "-q", "--bare", remote}));
        QVERIFY(StoreFixture::git(fixture.root(), {"remote", "add", "origin", remote}));
        QVERIFY(StoreFixture::git(fixture.root(), {"push", "-q", "-u", "origin", "HEAD"}));
        QVERIFY(StoreFixture::git(fixture.root(), {"add", "-A"}));
        QVERIFY(StoreFixture::git(fixture.root(), {"commit", "-q", "-m", "second"}));
        GitModel& git = GitModel::of(fixture.make());

        Answer push;
        git.pushRepository(push.keep());
        QTRY_VERIFY_WITH_TIMEOUT(!git.isBusy(), 60000);

        QCOMPARE(push.error(), QString());
        QVERIFY(git.status().hasRemote);
        QCOMPARE(output(remote, {"rev-parse", "HEAD"}), output(fixture.root(), {"rev-parse", "HEAD"}));
    }

    void initialiseTurnsTheRepositoryOnWithTheBusyFlag() {
        StoreFixture fixture;
        fixture.addSkill("tools", "x");
        SkillsStore& store = fixture.make();
        GitModel& git = GitModel::of(store);
        QVERIFY(fixture.settle());
        QVERIFY(!git.status().isGitRepository);
        BusyWatch watch;
        watch.attach(git);

        git.initializeGitRepository();
        QTRY_VERIFY_WITH_TIMEOUT(!git.isBusy(), 60000);

        QCOMPARE(watch.doneCount, 1);
        QVERIFY(watch.statusWhenDone->isGitRepository);
        QVERIFY(QFileInfo(fixture.root() + "/.git").isDir());
    }

    void actionUsesTheRootOfItsStart() {
        StoreFixture fixture;
        QVERIFY(makeRepository(fixture));
        QVERIFY(TestSupport::makeDirectory(fixture.path("other")));
        SkillsStore& store = fixture.make();
        GitModel& git = GitModel::of(store);

        Answer commit;
        git.commitAllChanges("Before the switch", commit.keep());
        store.environmentActions().updateSkillsRoot(fixture.path("other"));
        QCOMPARE(git.manager().repositoryURL(), fixture.path("other"));
        QTRY_VERIFY_WITH_TIMEOUT(!git.isBusy(), 60000);

        QCOMPARE(commit.error(), QString());
        QVERIFY(!QFileInfo(fixture.path("other/.git")).exists());
        QCOMPARE(output(fixture.path("skills"), {"log", "-1", "--format=%s"}), QByteArray("Before the switch"));
    }

    // A reload inspects the repository only for a store whose scope shows git state (the command line's other
    // commands run none); an explicit refresh always does, and so does each action.
    void reloadInspectsGitOnlyWhenItsScopeAsks_data() {
        QTest::addColumn<bool>("gitState");
        QTest::newRow("scope with git state") << true;
        QTest::newRow("scope without git state") << false;
    }
    void reloadInspectsGitOnlyWhenItsScopeAsks() {
        QFETCH(bool, gitState);
        StoreFixture fixture;
        QVERIFY(makeRepository(fixture));
        ReloadScope scope;
        scope.gitState = gitState;
        SkillsStore store(&fixture.settingsStore, SymlinkManager(), ProjectStore(fixture.projectsFile()),
                          PluginConfigManager(fixture.home.path()), fixture.builtIns(), false, &fixture.platform,
                          nullptr, scope);
        const auto settled = [&store] {
            SkillsStore::waitForBackgroundWork();
            return QTest::qWaitFor([&store] { return store.findChildren<QFutureWatcherBase*>().isEmpty(); }, 20000);
        };
        GitModel& git = GitModel::of(store);
        QVERIFY(settled());
        QCOMPARE(git.status().isGitRepository, gitState);

        git.refreshStatus();
        QVERIFY(settled());
        QVERIFY(git.status().isGitRepository);
        QCOMPARE(git.status().changedFiles.size(), 1);

        fixture.addSkill("tools", "later");
        store.reload();
        QVERIFY(settled());
        QCOMPARE(git.status().changedFiles.size(), gitState ? 2 : 1);
    }

    void actionOutlivingTheStoreWritesNothing() {
        StoreFixture fixture;
        QVERIFY(makeRepository(fixture));
        SkillsStore& store = fixture.make();
        QSignalSpy destroyed(&store, &QObject::destroyed);

        bool answered = false;
        GitModel::of(store).commitAllChanges("Orphaned", [&answered](const ActionResult<>&) { answered = true; });
        fixture.store.reset();
        SkillsStore::waitForBackgroundWork();
        QCoreApplication::processEvents();

        QCOMPARE(destroyed.count(), 1);
        QVERIFY(!answered);
        // The work itself ran to its end; only its result had nowhere to go.
        QCOMPARE(output(fixture.root(), {"log", "-1", "--format=%s"}), QByteArray("Orphaned"));
    }
};

QTEST_GUILESS_MAIN(TestSkillsStoreGit)
#include "tst_skillsstore_git.moc"
