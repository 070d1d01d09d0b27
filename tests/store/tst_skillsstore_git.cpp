#include "tests/store/StoreFixture.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <functional>

// Records, at the moment the busy flag drops, what the other fields already hold. `commitMessage` stands for the
// message field of a screen, which a commit that worked empties.
struct BusyWatch {
    bool sawBusy = false;
    std::optional<GitStatusSnapshot> statusWhenDone;
    QString commitMessage;
    std::optional<QString> commitMessageWhenDone;
    int doneCount = 0;

    std::function<void()> emptyMessage() {
        return [this] { commitMessage.clear(); };
    }

    void attach(SkillsStore& store) {
        QObject::connect(&store, &SkillsStore::isGitBusyChanged, &store, [this, &store] {
            if (store.isGitBusy()) {
                sawBusy = true;
                return;
            }
            ++doneCount;
            statusWhenDone = store.gitStatus();
            commitMessageWhenDone = commitMessage;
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
        QVERIFY(fixture.settle());
        QCOMPARE(store.gitStatus().changedFiles.size(), 1);
        BusyWatch watch;
        watch.attach(store);
        watch.commitMessage = "Add the fresh skill";

        store.gitActions().commitAllChanges(watch.commitMessage, watch.emptyMessage());
        QVERIFY(store.isGitBusy());
        // Edits after the start do not change what is committed.
        watch.commitMessage = "Add the fresh skill, edited";
        QTRY_VERIFY_WITH_TIMEOUT(!store.isGitBusy(), 60000);

        QVERIFY(!store.lastErrorMessage());
        QCOMPARE(watch.doneCount, 1);
        QVERIFY(watch.statusWhenDone->changedFiles.isEmpty());
        QVERIFY(watch.statusWhenDone->isGitRepository);
        QCOMPARE(watch.commitMessageWhenDone, std::optional<QString>(""));
        QVERIFY(store.gitStatus().lastCommitSummary->endsWith("Add the fresh skill"));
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
        QVERIFY(fixture.settle());
        const GitStatusSnapshot before = store.gitStatus();

        // The same call straight on the manager gives the text the user must see.
        QString expected;
        try {
            if (action == "push")
                store.gitManager().push();
            else
                store.gitManager().commitAll(commitMessage);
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
        watch.attach(store);
        watch.commitMessage = commitMessage;

        if (action == "push")
            store.gitActions().pushRepository();
        else
            store.gitActions().commitAllChanges(watch.commitMessage, watch.emptyMessage());
        QTRY_VERIFY_WITH_TIMEOUT(!store.isGitBusy(), 60000);

        QVERIFY(watch.sawBusy);
        QCOMPARE(store.lastErrorMessage(), std::optional<QString>(expected));
        QCOMPARE(store.lastGitFailure(), std::optional<GitCommandError::Kind>(GitCommandError::Kind(failure)));
        QCOMPARE(watch.statusWhenDone, std::optional<GitStatusSnapshot>(store.gitStatus()));
        QCOMPARE(store.gitStatus(), GitRepositoryManager(fixture.root()).inspectStatus());
        QCOMPARE(store.gitStatus() != before, changesLater);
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
        QVERIFY(fixture.settle());
        const QString message = "First";

        store.gitActions().commitAllChanges(message);
        QTRY_VERIFY_WITH_TIMEOUT(!store.isGitBusy(), 60000);
        QCOMPARE(store.lastGitFailure(), std::optional(GitCommandError::Kind::missingIdentity));
        QCOMPARE(store.lastErrorMessage(), std::optional(GitCommandError::missingIdentity().description()));
        QCOMPARE(output(fixture.root(), {"rev-list", "--all"}), QByteArray());

        store.gitActions().setGitIdentity(" 测试者 ", "tester@example.invalid");
        QTRY_VERIFY_WITH_TIMEOUT(!store.isGitBusy(), 60000);
        QCOMPARE(store.lastGitFailure(), std::nullopt);
        QCOMPARE(output(fixture.root(), {"config", "--local", "user.name"}), QString("测试者").toUtf8());
        store.gitActions().commitAllChanges(message);
        QTRY_VERIFY_WITH_TIMEOUT(!store.isGitBusy(), 60000);
        QCOMPARE(store.lastGitFailure(), std::nullopt);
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
        QVERIFY(fixture.settle());

        store.gitActions().pushRepository();
        QTRY_VERIFY_WITH_TIMEOUT(!store.isGitBusy(), 60000);
        QCOMPARE(store.lastGitFailure(), std::optional(GitCommandError::Kind::noUpstream));
        QCOMPARE(store.lastErrorMessage(), std::optional(GitCommandError::noUpstream("新分支").description()));

        store.gitActions().pushRepositorySettingUpstream();
        QTRY_VERIFY_WITH_TIMEOUT(!store.isGitBusy(), 60000);
        QVERIFY2(!store.lastGitFailure(), qPrintable(store.lastErrorMessage().value_or("")));
        QCOMPARE(output(remote, {"rev-parse", "新分支"}), output(fixture.root(), {"rev-parse", "HEAD"}));
        QCOMPARE(output(fixture.root(), {"rev-parse", "--abbrev-ref", "@{upstream}"}),
                 QString("origin/新分支").toUtf8());
    }

    // A reload's inspection and a commit started together: the commit waits instead of meeting the index lock.
    void inspectionAndCommitStartedTogether() {
        StoreFixture fixture;
        QVERIFY(makeRepository(fixture));
        SkillsStore& store = fixture.make();
        QVERIFY(fixture.settle());
        for (int round = 0; round < 12; ++round) {
            // New files and touched ones make the inspection want to refresh the index.
            fixture.addSkill("tools", QString("round-%1").arg(round));
            QVERIFY(TestSupport::writeFile(fixture.root() + "/tools/committed/notes.md", QByteArray::number(round)));
            store.refreshGitStatus();
            store.gitActions().commitAllChanges(QString("Round %1").arg(round));
            store.refreshGitStatus();
            QTRY_VERIFY_WITH_TIMEOUT(!store.isGitBusy(), 60000);
            QVERIFY2(!store.lastErrorMessage(), qPrintable(store.lastErrorMessage().value_or("")));
            QCOMPARE(output(fixture.root(), {"log", "-1", "--format=%s"}), QString("Round %1").arg(round).toUtf8());
        }
        SkillsStore::waitForBackgroundWork();
        QTRY_COMPARE(store.gitStatus().changedFiles, QList<GitChangedFile>());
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
        SkillsStore& store = fixture.make();

        store.gitActions().pushRepository();
        QTRY_VERIFY_WITH_TIMEOUT(!store.isGitBusy(), 60000);

        QVERIFY2(!store.lastErrorMessage(), qPrintable(store.lastErrorMessage().value_or("")));
        QVERIFY(store.gitStatus().hasRemote);
        QCOMPARE(output(remote, {"rev-parse", "HEAD"}), output(fixture.root(), {"rev-parse", "HEAD"}));
    }

    void initialiseTurnsTheRepositoryOnWithTheBusyFlag() {
        StoreFixture fixture;
        fixture.addSkill("tools", "x");
        SkillsStore& store = fixture.make();
        QVERIFY(fixture.settle());
        QVERIFY(!store.gitStatus().isGitRepository);
        BusyWatch watch;
        watch.attach(store);

        store.gitActions().initializeGitRepository();
        QTRY_VERIFY_WITH_TIMEOUT(!store.isGitBusy(), 60000);

        QCOMPARE(watch.doneCount, 1);
        QVERIFY(watch.statusWhenDone->isGitRepository);
        QVERIFY(QFileInfo(fixture.root() + "/.git").isDir());
    }

    void actionUsesTheRootOfItsStart() {
        StoreFixture fixture;
        QVERIFY(makeRepository(fixture));
        QVERIFY(TestSupport::makeDirectory(fixture.path("other")));
        SkillsStore& store = fixture.make();

        store.gitActions().commitAllChanges("Before the switch");
        store.environmentActions().updateSkillsRoot(fixture.path("other"));
        QTRY_VERIFY_WITH_TIMEOUT(!store.isGitBusy(), 60000);

        QVERIFY(!store.lastErrorMessage());
        QVERIFY(!QFileInfo(fixture.path("other/.git")).exists());
        QCOMPARE(output(fixture.path("skills"), {"log", "-1", "--format=%s"}), QByteArray("Before the switch"));
    }

    void actionOutlivingTheStoreWritesNothing() {
        StoreFixture fixture;
        QVERIFY(makeRepository(fixture));
        SkillsStore& store = fixture.make();
        QSignalSpy destroyed(&store, &QObject::destroyed);

        store.gitActions().commitAllChanges("Orphaned");
        fixture.store.reset();
        SkillsStore::waitForBackgroundWork();
        QCoreApplication::processEvents();

        QCOMPARE(destroyed.count(), 1);
        // The work itself ran to its end; only its result had nowhere to go.
        QCOMPARE(output(fixture.root(), {"log", "-1", "--format=%s"}), QByteArray("Orphaned"));
    }
};

QTEST_GUILESS_MAIN(TestSkillsStoreGit)
#include "tst_skillsstore_git.moc"
