#include "StoreFixture.h"

#include <QSignalSpy>
#include <QTest>

// Records, at the moment the busy flag drops, what the other fields already hold.
struct BusyWatch {
    bool sawBusy = false;
    std::optional<GitStatusSnapshot> statusWhenDone;
    std::optional<QString> commitMessageWhenDone;
    int doneCount = 0;

    void attach(SkillsStore& store) {
        QObject::connect(&store, &SkillsStore::isGitBusyChanged, &store, [this, &store] {
            if (store.isGitBusy()) {
                sawBusy = true;
                return;
            }
            ++doneCount;
            statusWhenDone = store.gitStatus();
            commitMessageWhenDone = store.commitMessage();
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
        store.setCommitMessage("Add the fresh skill");

        store.commitAllChanges();
        QVERIFY(store.isGitBusy());
        // Edits after the start do not change what is committed.
        store.setCommitMessage("Add the fresh skill, edited");
        QTRY_VERIFY_WITH_TIMEOUT(!store.isGitBusy(), 60000);

        QVERIFY(!store.lastErrorMessage());
        QCOMPARE(watch.doneCount, 1);
        QVERIFY(watch.statusWhenDone->changedFiles.isEmpty());
        QVERIFY(watch.statusWhenDone->isGitRepository);
        QCOMPARE(watch.commitMessageWhenDone, std::optional<QString>(""));
        QVERIFY(store.gitStatus().lastCommitSummary->endsWith("Add the fresh skill"));
    }

    void failedActionsKeepSnapshotAndMessage_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("commitMessage");
        QTest::newRow("push without a remote") << "push"
                                               << "kept";
        QTest::newRow("blank commit message") << "commit"
                                              << "   ";
        QTest::newRow("nothing to commit") << "commit-clean"
                                           << "Nothing";
    }
    void failedActionsKeepSnapshotAndMessage() {
        QFETCH(QString, action);
        QFETCH(QString, commitMessage);
        StoreFixture fixture;
        QVERIFY(makeRepository(fixture));
        if (action == "commit-clean") {
            QVERIFY(StoreFixture::git(fixture.root(), {"add", "-A"}));
            QVERIFY(StoreFixture::git(fixture.root(), {"commit", "-q", "-m", "second"}));
        }
        SkillsStore& store = fixture.make();
        QVERIFY(fixture.settle());
        const GitStatusSnapshot before = store.gitStatus();
        store.setCommitMessage(commitMessage);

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
        // A change the store has not inspected yet, so a refresh after the failure would show. (A clean tree
        // must stay clean for its own failure.)
        if (action != "commit-clean")
            fixture.addSkill("tools", "later");
        BusyWatch watch;
        watch.attach(store);

        if (action == "push")
            store.pushRepository();
        else
            store.commitAllChanges();
        QTRY_VERIFY_WITH_TIMEOUT(!store.isGitBusy(), 60000);

        QVERIFY(watch.sawBusy);
        QCOMPARE(store.lastErrorMessage(), std::optional<QString>(expected));
        QCOMPARE(store.gitStatus(), before);
        QCOMPARE(store.commitMessage(), commitMessage);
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

        store.pushRepository();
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

        store.initializeGitRepository();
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
        store.setCommitMessage("Before the switch");

        store.commitAllChanges();
        store.updateSkillsRoot(fixture.path("other"));
        QTRY_VERIFY_WITH_TIMEOUT(!store.isGitBusy(), 60000);

        QVERIFY(!store.lastErrorMessage());
        QVERIFY(!QFileInfo(fixture.path("other/.git")).exists());
        QCOMPARE(output(fixture.path("skills"), {"log", "-1", "--format=%s"}), QByteArray("Before the switch"));
    }

    void actionOutlivingTheStoreWritesNothing() {
        StoreFixture fixture;
        QVERIFY(makeRepository(fixture));
        SkillsStore& store = fixture.make();
        store.setCommitMessage("Orphaned");
        QSignalSpy destroyed(&store, &QObject::destroyed);

        store.commitAllChanges();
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
