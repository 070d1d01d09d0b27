#include "tests/store/StoreFixture.h"
#include "window/shared/ErrorAlert.h"

#include "store/RegistryModel.h"
#include "store/SourceModel.h"
#include "window/registry/RegistrySkillListModel.h"
#include "window/registry/SkillRegistryListView.h"
#include "window/shell/WindowState.h"
#include "window/skills/SkillDetailView.h"
#include "window/skills/SkillListView.h"
#include "window/skills/SkillRowDelegate.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

const QByteArray version1 = "---\nname: pdf\n---\nv1\n";
const QByteArray version2 = "---\nname: pdf\n---\nv2\n";

// First among the bases: the store's endpoints are built from it.
struct RepositoryFolder {
    QTemporaryDir repositories;
};

// A store over a repository whose team/pdf was installed from owner/repo, a bare repository reached through a
// file:// code-host origin; `publish` moves the source on.
class SourceViewsFixture : public RepositoryFolder, public StoreFixture {
public:
    SourceViewsFixture()
        : StoreFixture(endpointsFor(repositories.path())) {}

    static RegistryEndpoints endpointsFor(const QString& folder) {
        RegistryEndpoints result = unreachableEndpoints();
        result.codeHostWebOrigin = QUrl::fromLocalFile(folder).toString() + "/";
        return result;
    }

    QString work() const { return repositories.path() + "/work"; }

    bool publish(const QByteArray& markdown) {
        const bool first = !QFileInfo::exists(work() + "/.git");
        if (!TestSupport::writeFile(work() + "/skills/pdf/SKILL.md", markdown))
            return false;
        if (first && !(git(work(), {"init", "-q"}) && configureIdentity(work())))
            return false;
        if (!git(work(), {"add", "-A"}) || !git(work(), {"commit", "-q", "-m", "publish"}))
            return false;
        if (first)
            return git(repositories.path(), {"clone", "-q", "--bare", work(), "owner/repo.git"}) &&
                   git(work(), {"remote", "add", "origin", repositories.path() + "/owner/repo.git"});
        return git(work(), {"push", "-q", "origin", "HEAD"});
    }

    QString install() {
        return SkillInstaller::install(endpointsFor(repositories.path()),
                                       RegistrySkillItem(std::nullopt, "owner/repo", "pdf", "PDF", 1, false), root(),
                                       "team");
    }

    // Installed at version 1, the source at version 2, the store made and the check done.
    bool prepareUpdate(bool editLocally) {
        if (!publish(version1))
            return false;
        const QString folder = install();
        if (!publish(version2))
            return false;
        if (editLocally && !TestSupport::writeFile(folder + "/mine.txt", "mine"))
            return false;
        make();
        SourceModel::of(*store).checkForUpdates();
        return QTest::qWaitFor([this] { return !SourceModel::of(*store).isChecking(); }, 60000);
    }
};

template <typename T> T* child(QWidget* root, const QString& name) {
    return root->findChild<T*>(name);
}

QString labelText(QWidget* root, const QString& name) {
    const auto* label = child<QLabel>(root, name);
    return label ? label->text() : QStringLiteral("missing");
}

} // namespace

class TestSourceViews : public QObject {
    Q_OBJECT

private slots:
    void rowShowsCapsuleOnlyForAnUpdate_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("capsule");
        QTest::newRow("update available") << int(SkillUpdateCheck::State::updateAvailable) << true;
        QTest::newRow("up to date") << int(SkillUpdateCheck::State::upToDate) << false;
        QTest::newRow("modified locally") << int(SkillUpdateCheck::State::modifiedLocally) << false;
        QTest::newRow("unknown") << int(SkillUpdateCheck::State::unknown) << false;
    }

    void rowShowsCapsuleOnlyForAnUpdate() {
        QFETCH(int, state);
        QFETCH(bool, capsule);
        StoreFixture fixture;
        fixture.addSkill("team", "pdf", "pdf");
        SkillsStore& store = fixture.make();
        WindowState windowState(&store);
        QListView list;
        list.resize(600, 400);
        SkillRowDelegate delegate(&store, &windowState, &list);
        const SkillItem skill = store.skills().first();
        const QRect row(0, 0, 600, 60);
        QVERIFY(delegate.rowLayout(row, skill).updateRect.isEmpty());

        SkillUpdateCheck check;
        check.folder = skill.id;
        check.state = SkillUpdateCheck::State(state);
        // Staged like the screenshot tool does, without running a check.
        SourceModel::of(store).stageUpdateChecks({{skill.id, check}});
        const SkillRowDelegate::RowLayout layout = delegate.rowLayout(row, skill);
        QCOMPARE(!layout.updateRect.isEmpty(), capsule);
        if (capsule) {
            // After the name and the group, clear of both and of the badges.
            QVERIFY(layout.updateRect.left() > layout.groupRect.right());
            for (const SkillRowDelegate::Control& control : layout.controls)
                QVERIFY(!control.rect.intersects(layout.updateRect));
        }
    }

    void detailPreviewsThenUpdates() {
        SourceViewsFixture fixture;
        QVERIFY(fixture.prepareUpdate(false));
        SkillsStore& store = *fixture.store;
        WindowState state(&store);
        state.setSelectedSkillID(QStringLiteral("team/pdf"));
        SkillDetailView view(&store, &state);
        view.resize(560, 900);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        QTRY_VERIFY(labelText(&view, "sourceState").startsWith("可更新："));
        QVERIFY(child<QPushButton>(&view, "sourcePreviewButton"));
        QVERIFY(!child<QPushButton>(&view, "sourceForceButton"));
        QPushButton* update = child<QPushButton>(&view, "sourceUpdateButton");
        QCOMPARE(update->text(), QString("更新"));
        // The first click only shows what would change.
        QTest::mouseClick(update, Qt::LeftButton);
        QTRY_VERIFY(labelText(&view, "sourceChanges").contains("修改 SKILL.md  +1  −1"));
        QCOMPARE(TestSupport::readFile(fixture.root() + "/team/pdf/SKILL.md"), version1);
        // The changed lines themselves, before anything is replaced.
        auto* diff = child<QPlainTextEdit>(&view, "sourceDiff");
        QVERIFY(diff);
        QCOMPARE(diff->toPlainText(),
                 QString("--- a/SKILL.md\n+++ b/SKILL.md\n@@ -1,4 +1,4 @@\n ---\n name: pdf\n ---\n-v1\n+v2"));

        QTRY_VERIFY(child<QPushButton>(&view, "sourceUpdateButton") &&
                    child<QPushButton>(&view, "sourceUpdateButton")->text() == "确认更新" &&
                    child<QPushButton>(&view, "sourceUpdateButton")->isVisible());
        QTest::mouseClick(child<QPushButton>(&view, "sourceUpdateButton"), Qt::LeftButton);
        QTRY_COMPARE(TestSupport::readFile(fixture.root() + "/team/pdf/SKILL.md"), version2);
        QTRY_COMPARE(labelText(&view, "sourceState"), QString("已是最新"));
        QVERIFY(!ErrorAlert::of(store).message());
    }

    void detailAsksToOverwriteLocalEdits() {
        SourceViewsFixture fixture;
        QVERIFY(fixture.prepareUpdate(true));
        SkillsStore& store = *fixture.store;
        WindowState state(&store);
        state.setSelectedSkillID(QStringLiteral("team/pdf"));
        SkillDetailView view(&store, &state);
        view.resize(560, 900);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        QTRY_VERIFY(labelText(&view, "sourceState").startsWith("有本地修改，来源也有更新"));
        QVERIFY(!child<QPushButton>(&view, "sourceUpdateButton"));
        QTest::mouseClick(child<QPushButton>(&view, "sourceForceButton"), Qt::LeftButton);
        QTRY_VERIFY(labelText(&view, "sourceChanges").contains("本地修改将被丢弃"));
        QTRY_VERIFY(child<QPushButton>(&view, "sourceForceButton") &&
                    child<QPushButton>(&view, "sourceForceButton")->text() == "确认覆盖本地修改" &&
                    child<QPushButton>(&view, "sourceForceButton")->isVisible());
        QTest::mouseClick(child<QPushButton>(&view, "sourceForceButton"), Qt::LeftButton);
        QTRY_VERIFY(!QFileInfo::exists(fixture.root() + "/team/pdf/mine.txt"));
        QCOMPARE(TestSupport::readFile(fixture.root() + "/team/pdf/SKILL.md"), version2);
    }

    void detailAdoptsAnUnrecordedSkill() {
        SourceViewsFixture fixture;
        QVERIFY(fixture.publish(version1));
        QVERIFY(TestSupport::writeFile(fixture.root() + "/team/pdf/SKILL.md", version1));
        SkillsStore& store = fixture.make();
        WindowState state(&store);
        state.setSelectedSkillID(QStringLiteral("team/pdf"));
        SkillDetailView view(&store, &state);
        view.resize(560, 900);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        auto* adopt = child<QPushButton>(&view, "adoptButton");
        QVERIFY(adopt);
        QVERIFY(!adopt->isEnabled());
        QTest::keyClicks(child<QLineEdit>(&view, "adoptSourceField"), "owner/repo");
        QVERIFY(adopt->isEnabled());
        QTest::mouseClick(adopt, Qt::LeftButton);
        QTRY_VERIFY(labelText(&view, "sourceSummary").startsWith("owner/repo · skills/pdf · 提交 "));
        QVERIFY(SourceModel::of(store).record("team/pdf"));
        QVERIFY(!ErrorAlert::of(store).message());
    }

    void listAndRegistryOfferTheCheck() {
        SourceViewsFixture fixture;
        QVERIFY(fixture.prepareUpdate(false));
        SkillsStore& store = *fixture.store;
        WindowState state(&store);

        SkillListView list(&store, &state);
        auto* batch = child<QToolButton>(&list, "agentBatchButton");
        QVERIFY(batch && batch->menu());
        auto* action = batch->menu()->findChild<QAction*>("checkUpdatesAction");
        QVERIFY(action);
        QVERIFY(action->isEnabled());

        SkillRegistryListView registry(&store, &state);
        auto* button = child<QToolButton>(&registry, "checkUpdatesButton");
        QVERIFY(button && button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(SourceModel::of(store).isChecking());
        QVERIFY(!button->isEnabled());
        QTRY_VERIFY(!SourceModel::of(store).isChecking());
        QVERIFY(button->isEnabled());

        // The registry's row for the installed item turns from 已入库 to 可更新.
        RegistryModel::of(store).stageSkills(
            {RegistrySkillItem(std::nullopt, "owner/repo", "pdf", "PDF", 1, false),
             RegistrySkillItem(std::nullopt, "other/repo", "pdf2", "PDF 2", 1, false)});
        RegistrySkillListModel model(&store);
        QCOMPARE(model.index(0).data(RegistrySkillListModel::HasUpdateRole).toBool(), true);
        QCOMPARE(model.index(1).data(RegistrySkillListModel::HasUpdateRole).toBool(), false);
        QVERIFY(model.index(0).data(RegistrySkillListModel::ActionHelpRole).toString().contains("来源有更新"));
    }
};

QTEST_MAIN(TestSourceViews)
#include "tst_sourceviews.moc"
