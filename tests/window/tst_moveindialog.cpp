// The environment screen's "收编" and "在这台电脑上恢复" dialogs: the plan first, the change on confirmation.

#include "tests/store/StoreFixture.h"

#include "store/MachineActions.h"
#include "window/environment/EnvironmentDetailView.h"
#include "window/environment/MoveInDialog.h"
#include "window/shell/WindowState.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace {

QStringList rows(QWidget* dialog) {
    QStringList lines;
    auto* list = dialog->findChild<QListWidget*>("planList");
    for (int row = 0; list && row < list->count(); ++row)
        lines.append(list->item(row)->text());
    return lines;
}

MoveInDialog* openDialog(EnvironmentDetailView& view, const QString& button, const QString& dialogName) {
    QTest::mouseClick(view.findChild<QPushButton*>(button), Qt::LeftButton);
    return view.findChild<MoveInDialog*>(dialogName);
}

} // namespace

class TestMoveInDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<StoreFixture> fixture;

private slots:
    void init() { fixture = std::make_unique<StoreFixture>(); }
    void cleanup() { fixture.reset(); }

    void moveInShowsThePlanThenMoves() {
        fixture->addSkill("team", "kept", "kept");
        QVERIFY(TestSupport::writeFile(fixture->path(".claude/skills/alpha/SKILL.md"), "---\nname: alpha\n---\n# A\n"));
        QVERIFY(TestSupport::makeSymlink(fixture->path("nowhere"), fixture->path(".codex/skills/gone")));
        SkillsStore& store = fixture->make();
        WindowState state(&store);
        EnvironmentDetailView view(&store, &state);
        MoveInDialog* dialog = openDialog(view, "moveInButton", "moveInDialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QString("收编"));
        const QStringList plan = rows(dialog);
        QCOMPARE(plan.size(), 2);
        QCOMPARE(plan.at(0), QString("移入  alpha → adopted/alpha（claude）"));
        QVERIFY(plan.at(1).startsWith("询问  gone（codex）："));
        // Nothing moved while the plan is on screen.
        QVERIFY(!QFileInfo(fixture->path(".claude/skills/alpha")).isSymLink());

        auto* confirm = dialog->findChild<QPushButton*>("confirmButton");
        QCOMPARE(confirm->text(), QString("收编"));
        QTest::mouseClick(confirm, Qt::LeftButton);
        QCOMPARE(QFileInfo(fixture->path(".claude/skills/alpha")).symLinkTarget(), fixture->root() + "/adopted/alpha");
        QVERIFY(QFileInfo(fixture->root() + "/adopted/alpha/SKILL.md").isFile());
        QVERIFY(QFileInfo(fixture->path(".codex/skills/gone")).isSymLink());
        QCOMPARE(dialog->findChild<QLabel*>("summaryLabel")->text(), QString("收编完成。"));
        QVERIFY(rows(dialog).at(0).startsWith("完成  移入  alpha"));
        QVERIFY(!confirm->isEnabled());
        QVERIFY(store.skillsMatching(QString("adopted"), {}).size() == 1);
    }

    void restoreShowsTheManifestsChangesThenLinks() {
        fixture->addSkill("team", "a", "a");
        QVERIFY(TestSupport::makeDirectory(fixture->path(".claude/skills")));
        const QString manifest = fixture->root() + "/.corvala/machines/" + MachineActions::hostName() + ".json";
        QVERIFY(TestSupport::writeFile(manifest, R"({"format":"corvala-machine","version":1,"name":"x",
            "agents":[{"id":"claude","folder":"~/.claude/skills","skills":["team/a"]}],"projects":[]})"));
        SkillsStore& store = fixture->make();
        WindowState state(&store);
        EnvironmentDetailView view(&store, &state);
        MoveInDialog* dialog = openDialog(view, "restoreButton", "restoreDialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QComboBox*>("manifestChoice")->currentText(), MachineActions::hostName());
        QCOMPARE(rows(dialog), QStringList({"链接  team/a @ claude"}));
        QVERIFY(!QFileInfo(fixture->path(".claude/skills/a")).isSymLink());
        QTest::mouseClick(dialog->findChild<QPushButton*>("confirmButton"), Qt::LeftButton);
        QCOMPARE(QFileInfo(fixture->path(".claude/skills/a")).symLinkTarget(), fixture->root() + "/team/a");
        QCOMPARE(dialog->findChild<QLabel*>("summaryLabel")->text(), QString("已恢复。"));
    }
};

QTEST_MAIN(TestMoveInDialog)
#include "tst_moveindialog.moc"
