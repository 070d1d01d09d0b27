#include "tests/store/StoreFixture.h"
#include "window/shared/ErrorAlert.h"
#include "window/shell/MainSplitView.h"
#include "window/shell/WindowState.h"

#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

class TestErrorAlert : public QObject {
    Q_OBJECT

private slots:
    // What the store could not read before there was a window is the first thing the window says: the repository
    // before the project list, since a list of skills that is not there misleads more.
    void startProblemShowsWhenTheWindowAppears_data() {
        QTest::addColumn<bool>("brokenProjects");
        QTest::addColumn<bool>("unreadableRoot");
        QTest::newRow("nothing wrong") << false << false;
        QTest::newRow("project list") << true << false;
        QTest::newRow("repository") << false << true;
        QTest::newRow("both") << true << true;
    }
    void startProblemShowsWhenTheWindowAppears() {
        QFETCH(bool, brokenProjects);
        QFETCH(bool, unreadableRoot);
        StoreFixture fixture;
        if (brokenProjects)
            QVERIFY(TestSupport::writeFile(fixture.projectsFile(), "{ not json"));
        if (unreadableRoot)
            QVERIFY(TestSupport::writeFile(fixture.root(), "a file where the repository should be"));
        SkillsStore& store = fixture.make();
        QCOMPARE(store.projectListError().has_value(), brokenProjects);
        QCOMPARE(store.scanError().has_value(), unreadableRoot);
        if (unreadableRoot)
            QVERIFY2(store.scanError()->startsWith("扫描 Skill 仓库失败："), qPrintable(*store.scanError()));
        const std::optional<QString> expected = unreadableRoot ? store.scanError() : store.projectListError();

        WindowState state(&store);
        MainSplitView window(&store, &state);
        QVERIFY(!window.errorAlert());
        window.resize(1000, 640);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QCOMPARE(ErrorAlert::of(store).message(), expected);
        QCOMPARE(window.errorAlert() != nullptr, expected.has_value());
        if (expected)
            QCOMPARE(window.errorAlert()->text(), expected->section('\n', 0, 0));
    }

    // Every view hands over the answer it got; only a failure, of the whole action or of some of its items,
    // becomes the alert, worded by the answer itself.
    void reportTakesOnlyFailures_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("done") << "done" << std::optional<QString>();
        QTest::newRow("failed") << "failed" << std::optional<QString>("所选路径不是有效目录：/nowhere");
        QTest::newRow("every link made") << "links made" << std::optional<QString>();
        QTest::newRow("a link refused") << "link refused"
                                        << std::optional<QString>("1 个成功，1 个失败\nSecond: 目标位置存在实体目录");
        QTest::newRow("project saved") << "project saved" << std::optional<QString>();
        QTest::newRow("project shown, not saved")
            << "project not saved" << std::optional<QString>("保存项目列表失败：磁盘已满");
    }
    void reportTakesOnlyFailures() {
        QFETCH(QString, answer);
        QFETCH(std::optional<QString>, expected);
        StoreFixture fixture;
        ErrorAlert& alert = ErrorAlert::of(fixture.make());
        QSignalSpy changes(&alert, &ErrorAlert::messageChanged);
        const auto link = [](const QString& name, std::optional<QString> error) {
            LinkResult result;
            result.skill.name = name;
            result.error = std::move(error);
            return result;
        };
        const ProjectItem project(fixture.path("code/app"));

        if (answer == "done")
            alert.report(ActionResult<>(ActionDone{}));
        else if (answer == "failed")
            alert.report(ActionResult<>::failure("所选路径不是有效目录：/nowhere"));
        else if (answer == "links made")
            alert.report(ActionResult<LinkReport>(
                LinkReport{LinkReport::Form::batch, {link("First", std::nullopt), link("Second", std::nullopt)}}));
        else if (answer == "link refused")
            alert.report(ActionResult<LinkReport>(
                LinkReport{LinkReport::Form::batch,
                           {link("First", std::nullopt), link("Second", QString("目标位置存在实体目录"))}}));
        else if (answer == "project saved")
            alert.report(ActionResult<AddedProject>(AddedProject{project, std::nullopt}));
        else
            alert.report(ActionResult<AddedProject>(AddedProject{project, QString("保存项目列表失败：磁盘已满")}));

        QCOMPARE(alert.message(), expected);
        QCOMPARE(changes.count(), expected ? 1 : 0);

        // The same failure again changes nothing on screen; once seen, the alert is empty until the next one.
        if (!expected)
            return;
        alert.report(*expected);
        QCOMPARE(changes.count(), 1);
        alert.dismiss();
        QCOMPARE(alert.message(), std::nullopt);
        alert.report(*expected);
        QCOMPARE(alert.message(), expected);
    }
};

QTEST_MAIN(TestErrorAlert)
#include "tst_erroralert.moc"
