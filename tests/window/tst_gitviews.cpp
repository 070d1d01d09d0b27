#include "tests/store/StoreFixture.h"
#include "window/shared/ErrorAlert.h"

#include "store/GitModel.h"
#include "window/git/GitActionsDetailView.h"
#include "window/git/GitChangedFilesModel.h"
#include "window/git/GitChangesListView.h"
#include "window/shared/ActivitySpinner.h"
#include "window/shared/EmptyStatePanel.h"
#include "window/shared/IconLabel.h"
#include "window/shell/WindowState.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QScopeGuard>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <algorithm>

namespace {

// How the repository looks before the screen opens.
enum class Repository {
    none,          // a plain folder with a skill
    empty,         // `git init`, nothing in it, no commit: git cannot name the branch
    unborn,        // `git init`, a skill, no commit
    clean,         // one commit on "main"
    changed,       // a commit, then an edit, a new file, a deletion and a staged rename
    cleanRemote,   // a commit and a remote
    changedRemote, // changes and a remote
};

bool git(const QString& directory, const QStringList& arguments) {
    return StoreFixture::git(directory, arguments);
}

bool prepare(StoreFixture& fixture, Repository kind) {
    const QString root = fixture.root();
    if (!TestSupport::makeDirectory(root))
        return false;
    if (kind != Repository::empty)
        fixture.addSkill("tools", "pdf", "PDF");
    if (kind == Repository::none)
        return true;
    if (!git(root, {"init", "-q", "-b", "main"}) || !StoreFixture::configureIdentity(root))
        return false;
    if (kind == Repository::empty || kind == Repository::unborn)
        return true;
    fixture.addSkill("tools", "gone", "Gone");
    fixture.addSkill("tools", "old", "Old");
    if (!git(root, {"add", "-A"}) || !git(root, {"commit", "-q", "-m", "first skills"}))
        return false;
    if (kind == Repository::cleanRemote || kind == Repository::changedRemote) {
        const QString remote = fixture.path("remote.git");
        if (!git(fixture.home.path(), {"init", "-q", "--bare", remote}) ||
            !git(root, {"remote", "add", "origin", remote}))
            return false;
    }
    if (kind == Repository::changed || kind == Repository::changedRemote) {
        TestSupport::writeFile(root + "/tools/pdf/SKILL.md", "---\nname: PDF\n---\nchanged\n");
        fixture.addSkill("tools", "new", "New");
        QFile::remove(root + "/tools/gone/SKILL.md");
        if (!git(root, {"mv", "tools/old", "tools/renamed"}))
            return false;
    }
    return true;
}

// The store inspects git in the background; the screen is looked at once its answer is in.
bool waitForInspection(SkillsStore& store, const QString& root) {
    const GitStatusSnapshot expected = GitRepositoryManager(root).inspectStatus();
    return QTest::qWaitFor([&] { return GitModel::of(store).status() == expected; }, 20000);
}

QStringList rows(const QAbstractItemModel* model) {
    QStringList result;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        result.append(index.data(GitChangedFilesModel::StatusCodeRole).toString() + " " + index.data().toString());
    }
    return result;
}

} // namespace

Q_DECLARE_METATYPE(Repository)

class TestGitViews : public QObject {
    Q_OBJECT

private slots:
    void changesListShowsOneOfThreeStates_data() {
        QTest::addColumn<Repository>("repository");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QStringList>("rows");

        QTest::newRow("not a repository") << Repository::none << "notRepositoryPanel"
                                          << "~/skills/ 当前不是 Git 仓库" << QStringList();
        QTest::newRow("clean on a branch") << Repository::clean << "cleanPanel"
                                           << "当前分支 main 没有未提交的变更" << QStringList();
        QTest::newRow("clean, branch unreadable") << Repository::empty << "cleanPanel"
                                                  << "当前分支 HEAD 没有未提交的变更" << QStringList();
        // git's order and git's text: the rename keeps its arrow, quoted exactly as printed.
        QTest::newRow("changes") << Repository::changed << "changesList" << QString()
                                 << QStringList{"D tools/gone/SKILL.md", "M tools/pdf/SKILL.md",
                                                "R tools/old/SKILL.md -> tools/renamed/SKILL.md", "?? tools/new/"};
    }

    void changesListShowsOneOfThreeStates() {
        QFETCH(Repository, repository);
        QFETCH(QString, shown);
        QFETCH(QString, description);
        QFETCH(QStringList, rows);

        StoreFixture fixture;
        QVERIFY(prepare(fixture, repository));
        SkillsStore& store = fixture.make();
        QVERIFY(waitForInspection(store, fixture.root()));

        GitChangesListView view(&store);
        view.show();
        auto* list = view.findChild<QListView*>("changesList");
        QVERIFY(list);
        QAbstractItemModelTester tester(list->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);

        for (const QString name : {"notRepositoryPanel", "cleanPanel", "changesList"})
            QCOMPARE(view.findChild<QWidget*>(name)->isVisible(), name == shown);
        if (!description.isEmpty())
            QCOMPARE(view.findChild<EmptyStatePanel*>(shown)->description(), description);
        QCOMPARE(::rows(list->model()), rows);
        // Rows are for reading only.
        QCOMPARE(list->selectionMode(), QAbstractItemView::NoSelection);
        QCOMPARE(view.windowTitle(), QString("仓库 Git"));
    }

    void changesListFollowsTheStore() {
        StoreFixture fixture;
        QVERIFY(prepare(fixture, Repository::clean));
        SkillsStore& store = fixture.make();
        QVERIFY(waitForInspection(store, fixture.root()));
        GitChangesListView view(&store);
        view.show();
        auto* list = view.findChild<QListView*>("changesList");
        QAbstractItemModelTester tester(list->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(view.findChild<QWidget*>("cleanPanel")->isVisible());

        // Nothing watches the repository here: the refresh button is what makes the screen look again.
        fixture.addSkill("tools", "fresh", "Fresh");
        QTest::mouseClick(view.findChild<QToolButton*>("refreshGitButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(::rows(list->model()), QStringList{"?? tools/fresh/"}, 20000);
        QVERIFY(list->isVisible());
        QVERIFY(!view.findChild<QWidget*>("cleanPanel")->isVisible());
    }

    void detailShowsRepositoryStatus_data() {
        QTest::addColumn<Repository>("repository");
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("lastCommitPrefix");

        QTest::newRow("not a repository") << Repository::none << QString() << QString() << QString();
        QTest::newRow("no commit yet") << Repository::unborn << "HEAD"
                                       << "未配置 Remote" << QString();
        QTest::newRow("committed, no remote") << Repository::clean << "main"
                                              << "未配置 Remote"
                                              << "最近提交：";
        QTest::newRow("committed, remote") << Repository::cleanRemote << "main"
                                           << "已配置 Remote"
                                           << "最近提交：";
    }

    void detailShowsRepositoryStatus() {
        QFETCH(Repository, repository);
        QFETCH(QString, branch);
        QFETCH(QString, remote);
        QFETCH(QString, lastCommitPrefix);

        StoreFixture fixture;
        QVERIFY(prepare(fixture, repository));
        SkillsStore& store = fixture.make();
        WindowState state(&store);
        QVERIFY(waitForInspection(store, fixture.root()));
        GitActionsDetailView view(&store, &state);
        view.show();

        QCOMPARE(view.findChild<QLabel*>("statusTitle")->text(), QString("~/skills/ 仓库状态"));
        QCOMPARE(view.windowTitle(), QString("Git 操作"));
        const bool isRepository = !branch.isEmpty();
        QCOMPARE(view.findChild<QLabel*>("notRepositoryLabel")->isVisible(), !isRepository);
        QCOMPARE(view.findChild<QLineEdit*>("commitMessageField")->isVisible(), isRepository);
        QCOMPARE(view.findChild<IconLabel*>("branchLabel")->isVisible(), isRepository);
        if (isRepository) {
            QCOMPARE(view.findChild<IconLabel*>("branchLabel")->text(), branch);
            QCOMPARE(view.findChild<IconLabel*>("remoteLabel")->text(), remote);
        }
        auto* lastCommit = view.findChild<QLabel*>("lastCommitLabel");
        QCOMPARE(lastCommit->isVisible(), !lastCommitPrefix.isEmpty());
        if (!lastCommitPrefix.isEmpty()) {
            QVERIFY(lastCommit->text().startsWith(lastCommitPrefix));
            QVERIFY(lastCommit->text().endsWith(" first skills"));
        }
    }

    void commitAndPushEnableRules_data() {
        QTest::addColumn<Repository>("repository");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("commitEnabled");
        QTest::addColumn<bool>("pushEnabled");

        QTest::newRow("changes, message, no remote") << Repository::changed << "update" << true << false;
        QTest::newRow("changes, no message") << Repository::changed << "" << false << false;
        QTest::newRow("changes, blank message") << Repository::changed << "    " << false << false;
        QTest::newRow("nothing to commit") << Repository::cleanRemote << "update" << false << true;
        QTest::newRow("changes and remote") << Repository::changedRemote << " update " << true << true;
    }

    void commitAndPushEnableRules() {
        QFETCH(Repository, repository);
        QFETCH(QString, message);
        QFETCH(bool, commitEnabled);
        QFETCH(bool, pushEnabled);

        StoreFixture fixture;
        QVERIFY(prepare(fixture, repository));
        SkillsStore& store = fixture.make();
        WindowState state(&store);
        QVERIFY(waitForInspection(store, fixture.root()));
        GitActionsDetailView view(&store, &state);
        view.show();

        auto* field = view.findChild<QLineEdit*>("commitMessageField");
        auto* commit = view.findChild<QPushButton*>("commitButton");
        QTest::keyClicks(field, message);
        QCOMPARE(state.commitMessage(), message);
        QCOMPARE(commit->isEnabled(), commitEnabled);
        QCOMPARE(view.findChild<QPushButton*>("pushButton")->isEnabled(), pushEnabled);
        QVERIFY(!view.findChild<ActivitySpinner*>("gitBusySpinner")->isVisible());

        // The field and the store are one value: a message made blank elsewhere (line breaks included) shows
        // and disables the same way.
        state.setCommitMessage(" \n\t ");
        QCOMPARE(field->text(), state.commitMessage());
        QVERIFY(!commit->isEnabled());
    }

    void commitDisablesEverythingUntilDone() {
        StoreFixture fixture;
        QVERIFY(prepare(fixture, Repository::changedRemote));
        SkillsStore& store = fixture.make();
        WindowState state(&store);
        QVERIFY(waitForInspection(store, fixture.root()));
        GitChangesListView list(&store);
        GitActionsDetailView detail(&store, &state);
        list.show();
        detail.show();
        auto* field = detail.findChild<QLineEdit*>("commitMessageField");
        auto* commit = detail.findChild<QPushButton*>("commitButton");
        auto* push = detail.findChild<QPushButton*>("pushButton");
        auto* spinner = detail.findChild<ActivitySpinner*>("gitBusySpinner");
        QTest::keyClicks(field, "chore: update skills");
        QVERIFY(commit->isEnabled());
        QVERIFY(push->isEnabled());

        QTest::mouseClick(commit, Qt::LeftButton);
        // The commit runs in the background; until its answer is in, no second action can start.
        QVERIFY(GitModel::of(store).isBusy());
        QVERIFY(!commit->isEnabled());
        QVERIFY(!push->isEnabled());
        QVERIFY(spinner->isVisible());
        QVERIFY(list.findChild<QToolButton*>("refreshGitButton")->isEnabled());

        QTRY_VERIFY_WITH_TIMEOUT(!GitModel::of(store).isBusy(), 20000);
        QVERIFY(!spinner->isVisible());
        QCOMPARE(field->text(), QString());
        QVERIFY(list.findChild<QWidget*>("cleanPanel")->isVisible());
        QVERIFY(!commit->isEnabled());
        QVERIFY(push->isEnabled());
        QVERIFY(detail.findChild<QLabel*>("lastCommitLabel")->text().endsWith(" chore: update skills"));
        QVERIFY(!ErrorAlert::of(store).message());
    }

    // Chinese names as written, quoted only where git must; and a folder inside another repository says so.
    void changesListShowsNamesAsWrittenAndTheEnclosingRepository() {
        StoreFixture fixture;
        QVERIFY(prepare(fixture, Repository::clean));
        fixture.addSkill("工具", "实用技能", "实用");
        QVERIFY(TestSupport::writeFile(fixture.root() + "/tools/pdf/说明 文档.md", "x"));
        SkillsStore& store = fixture.make();
        WindowState state(&store);
        QVERIFY(waitForInspection(store, fixture.root()));
        GitChangesListView list(&store);
        GitActionsDetailView detail(&store, &state);
        list.show();
        detail.show();
        QCOMPARE(::rows(list.findChild<QListView*>("changesList")->model()),
                 QStringList({"?? \"tools/pdf/说明 文档.md\"", "?? 工具/"}));
        QVERIFY(!list.findChild<QLabel*>("enclosingRepositoryBanner")->isVisible());
        QVERIFY(!detail.findChild<QLabel*>("enclosingRepositoryLabel")->isVisible());

        // The repository folder's own .git goes; a repository at the home folder now holds it.
        QVERIFY(QDir(fixture.root() + "/.git").removeRecursively());
        QVERIFY(git(fixture.home.path(), {"init", "-q"}));
        QTest::mouseClick(list.findChild<QToolButton*>("refreshGitButton"), Qt::LeftButton);
        QVERIFY(waitForInspection(store, fixture.root()));
        auto* banner = list.findChild<QLabel*>("enclosingRepositoryBanner");
        QVERIFY(banner->isVisible());
        QCOMPARE(banner->text(), "位于另一个仓库中：" + fixture.home.path());
        auto* label = detail.findChild<QLabel*>("enclosingRepositoryLabel");
        QVERIFY(label->isVisible());
        QVERIFY(label->text().startsWith("位于另一个仓库中：" + fixture.home.path() + "\n"));
        QCOMPARE(::rows(list.findChild<QListView*>("changesList")->model()), QStringList({"?? skills/"}));
    }

    // A failed action refreshes the list, and the two failures with a fix offer it on the screen.
    void missingIdentityOffersFieldsThatFixIt() {
        StoreFixture fixture;
        QVERIFY(prepare(fixture, Repository::changed));
        QVERIFY(git(fixture.root(), {"config", "--unset", "user.name"}));
        QVERIFY(git(fixture.root(), {"config", "--unset", "user.email"}));
        // Nothing on this machine may supply an identity, and git may not guess one from the host name.
        const QList<QByteArray> names{"GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL",   "GIT_COMMITTER_NAME",
                                      "GIT_COMMITTER_EMAIL", "GIT_CONFIG_NOSYSTEM", "GIT_CONFIG_COUNT",
                                      "GIT_CONFIG_KEY_0",    "GIT_CONFIG_VALUE_0"};
        QList<std::optional<QByteArray>> saved;
        for (const QByteArray& name : names) {
            saved.append(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
            qunsetenv(name);
        }
        auto restore = qScopeGuard([&] {
            for (qsizetype i = 0; i < names.size(); ++i) {
                if (saved.at(i))
                    qputenv(names.at(i), *saved.at(i));
                else
                    qunsetenv(names.at(i));
            }
        });
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
        qputenv("GIT_CONFIG_COUNT", "1");
        qputenv("GIT_CONFIG_KEY_0", "user.useConfigOnly");
        qputenv("GIT_CONFIG_VALUE_0", "true");
        SkillsStore& store = fixture.make();
        WindowState state(&store);
        QVERIFY(waitForInspection(store, fixture.root()));
        GitChangesListView list(&store);
        GitActionsDetailView detail(&store, &state);
        list.show();
        detail.show();
        auto* identity = detail.findChild<QWidget*>("identityBlock");
        QVERIFY(!identity->isVisible());

        fixture.addSkill("tools", "later", "Later");
        QTest::keyClicks(detail.findChild<QLineEdit*>("commitMessageField"), "needs an author");
        QTest::mouseClick(detail.findChild<QPushButton*>("commitButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!GitModel::of(store).isBusy(), 20000);
        QCOMPARE(ErrorAlert::of(store).message(), std::optional(GitCommandError::missingIdentity().description()));
        QVERIFY(identity->isVisible());
        // The commit was refused before anything was staged: the later skill is listed, still untracked.
        const QStringList listed = ::rows(list.findChild<QListView*>("changesList")->model());
        QVERIFY2(std::any_of(listed.cbegin(), listed.cend(),
                             [](const QString& row) { return row.startsWith("??") && row.contains("tools/later"); }),
                 qPrintable(listed.join('|')));

        auto* save = detail.findChild<QPushButton*>("saveIdentityButton");
        QVERIFY(!save->isEnabled());
        QTest::keyClicks(detail.findChild<QLineEdit*>("identityNameField"), "Ada Tester");
        QVERIFY(!save->isEnabled());
        QTest::keyClicks(detail.findChild<QLineEdit*>("identityEmailField"), "tester@example.invalid");
        QVERIFY(save->isEnabled());
        QTest::mouseClick(save, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!GitModel::of(store).isBusy(), 20000);
        QVERIFY(!identity->isVisible());

        QTest::mouseClick(detail.findChild<QPushButton*>("commitButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!GitModel::of(store).isBusy(), 20000);
        QVERIFY(list.findChild<QWidget*>("cleanPanel")->isVisible());
        QVERIFY(detail.findChild<QLabel*>("lastCommitLabel")->text().endsWith(" needs an author"));
    }

    void firstPushOffersToSetTheUpstream() {
        StoreFixture fixture;
        QVERIFY(prepare(fixture, Repository::cleanRemote));
        SkillsStore& store = fixture.make();
        WindowState state(&store);
        QVERIFY(waitForInspection(store, fixture.root()));
        GitActionsDetailView detail(&store, &state);
        detail.show();
        auto* upstream = detail.findChild<QPushButton*>("pushSettingUpstreamButton");
        QVERIFY(!upstream->isVisible());

        QTest::mouseClick(detail.findChild<QPushButton*>("pushButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!GitModel::of(store).isBusy(), 20000);
        QCOMPARE(ErrorAlert::of(store).message(), std::optional(GitCommandError::noUpstream("main").description()));
        QVERIFY(upstream->isVisible());
        QCOMPARE(upstream->text(), QString("推送并设置上游 (git push -u origin main)"));

        QTest::mouseClick(upstream, Qt::LeftButton);
        QVERIFY(!upstream->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!GitModel::of(store).isBusy(), 20000);
        QVERIFY(!upstream->isVisible());
        QVERIFY(git(fixture.path("remote.git"), {"rev-parse", "--verify", "-q", "main"}));
    }

    void initializeDisabledWhileBusy() {
        StoreFixture fixture;
        QVERIFY(prepare(fixture, Repository::none));
        SkillsStore& store = fixture.make();
        WindowState state(&store);
        GitChangesListView list(&store);
        GitActionsDetailView detail(&store, &state);
        list.show();
        detail.show();
        auto* initialize = list.findChild<QPushButton*>("initializeGitButton");
        QVERIFY(initialize->isVisible());
        QVERIFY(initialize->isEnabled());

        QTest::mouseClick(initialize, Qt::LeftButton);
        QVERIFY(GitModel::of(store).isBusy());
        QVERIFY(!initialize->isEnabled());

        QTRY_VERIFY_WITH_TIMEOUT(!GitModel::of(store).isBusy(), 20000);
        QVERIFY(GitModel::of(store).status().isGitRepository);
        // A new repository without a commit: the skill is untracked and git cannot name the branch yet.
        QCOMPARE(::rows(list.findChild<QListView*>("changesList")->model()), QStringList{"?? tools/"});
        QCOMPARE(detail.findChild<IconLabel*>("branchLabel")->text(), QString("HEAD"));
        QVERIFY(!detail.findChild<QPushButton*>("pushButton")->isEnabled());
    }
};

QTEST_MAIN(TestGitViews)
#include "tst_gitviews.moc"
