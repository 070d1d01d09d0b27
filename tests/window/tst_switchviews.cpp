#include "store/SwitchModel.h"
#include "tests/store/StoreFixture.h"
#include "window/shared/ErrorAlert.h"
#include "window/shared/ToggleSwitch.h"
#include "window/shell/WindowState.h"
#include "window/skills/LinkRowView.h"
#include "window/skills/SkillDetailView.h"
#include "window/skills/SkillListView.h"
#include "window/skills/SkillRowDelegate.h"

#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

// Skill docs/pdf linked into the folder Codex, Gemini CLI and others share; some agents shown.
class SwitchFixture : public StoreFixture {
public:
    QString source = addSkill("docs", "pdf", "pdf", "Reads PDFs");

    SkillsStore& showAgents(const QStringList& shown, const QStringList& links = {".agents/skills"}) {
        for (const QString& folder : links) {
            TestSupport::makeDirectory(path(folder));
            TestSupport::makeSymlink(source, path(folder + "/pdf"));
        }
        QSet<QString> hidden{"claude", "codex", "pi", "agents", "opencode", "gemini", "copilot", "workbuddy", "qoder"};
        for (const QString& id : shown)
            hidden.remove(id);
        settingsStore.setDisabledAgentIDs(hidden);
        SkillsStore& made = make();
        state = std::make_unique<WindowState>(&made);
        state->setSelectedSkillID(QStringLiteral("docs/pdf"));
        return made;
    }

    SkillDetailView& showDetail() {
        detail = std::make_unique<SkillDetailView>(store.get(), state.get());
        detail->resize(600, 900);
        detail->show();
        if (!QTest::qWaitForWindowExposed(detail.get()))
            qWarning("detail view not exposed");
        return *detail;
    }

    ~SwitchFixture() {
        detail.reset();
        state.reset();
    }

    std::unique_ptr<WindowState> state;
    std::unique_ptr<SkillDetailView> detail;
};

const SkillRowDelegate::Control* badgeOf(const QList<SkillRowDelegate::Control>& controls, const QString& agent) {
    for (const SkillRowDelegate::Control& control : controls) {
        if (control.targetID == agent)
            return &control;
    }
    return nullptr;
}

} // namespace

class TestSwitchViews : public QObject {
    Q_OBJECT

private slots:
    // "在此智能体中关闭" writes the agent's own file; the line says so and the button turns it back on, leaving the
    // file as it was. The badge of that agent goes to its own look, the others stay loaded.
    void detailSwitchAndBadge() {
        SwitchFixture fixture;
        QVERIFY(TestSupport::makeDirectory(fixture.path(".gemini")));
        const QByteArray settings = "{\n  \"ui\": {\"theme\": \"dark\"}\n}\n";
        QVERIFY(TestSupport::writeFile(fixture.path(".gemini/settings.json"), settings));
        SkillsStore& store = fixture.showAgents({"codex", "gemini", "pi"});
        SkillDetailView& view = fixture.showDetail();

        auto* button = view.findChild<QPushButton*>("switchButton:gemini");
        QVERIFY(button);
        QVERIFY(view.findChild<QWidget*>("switchLine:gemini")->isVisible());
        QCOMPARE(button->text(), QString("在此智能体中关闭"));
        // Pi has no switch of its own: no line.
        QVERIFY(!view.findChild<QWidget*>("switchLine:pi"));
        // Claude Code's "只保留名称" belongs to Claude Code only.
        QVERIFY(!view.findChild<QPushButton*>("nameOnlyButton:gemini"));

        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(button->text(), QString("在此智能体中打开"));
        QVERIFY(view.findChild<QLabel*>("switchState:gemini")->text().startsWith("在 Gemini CLI 中关闭"));
        QVERIFY(TestSupport::readFile(fixture.path(".gemini/settings.json")).contains("\"disabled\": [\"pdf\"]"));

        QListView list;
        SkillRowDelegate delegate(&store, fixture.state.get(), &list);
        const QList<SkillRowDelegate::Control> controls = delegate.trailingControls(store.skills().first());
        QVERIFY(badgeOf(controls, "gemini")->switchedOff);
        QCOMPARE(badgeOf(controls, "gemini")->tone, SkillRowDelegate::Tone::neutral);
        QVERIFY(badgeOf(controls, "gemini")->toolTip.contains("已链接，在 Gemini CLI 中关闭"));
        QVERIFY(badgeOf(controls, "gemini")->toolTip.contains("skills.disabled"));
        QVERIFY(!badgeOf(controls, "codex")->switchedOff);
        QVERIFY(badgeOf(controls, "codex")->loadedElsewhere);

        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(button->text(), QString("在此智能体中关闭"));
        QCOMPARE(TestSupport::readFile(fixture.path(".gemini/settings.json")), settings);
        QVERIFY(!badgeOf(delegate.trailingControls(store.skills().first()), "gemini")->switchedOff);
    }

    // Claude Code also offers "只保留名称"; a file it cannot edit safely is left alone and the error shown.
    void claudeNameOnlyAndRefusal() {
        SwitchFixture fixture;
        QVERIFY(TestSupport::makeDirectory(fixture.path(".claude")));
        QVERIFY(TestSupport::writeFile(fixture.path(".claude/settings.json"), "{\"model\": \"opus\"}"));
        SkillsStore& store = fixture.showAgents({"claude"}, {".claude/skills"});
        SkillDetailView& view = fixture.showDetail();
        auto* nameOnly = view.findChild<QPushButton*>("nameOnlyButton:claude");
        QVERIFY(nameOnly);
        QTest::mouseClick(nameOnly, Qt::LeftButton);
        QCOMPARE(TestSupport::readFile(fixture.path(".claude/settings.json")),
                 QByteArray("{\"model\": \"opus\", \"skillOverrides\": {\"pdf\": \"name-only\"}}"));
        QTRY_VERIFY(view.findChild<QLabel*>("switchState:claude")->text().startsWith("在 Claude Code 中只保留名称"));
        QVERIFY(nameOnly->isHidden());

        const QByteArray broken = "{\"model\": \"opus\",}";
        QVERIFY(TestSupport::writeFile(fixture.path(".claude/settings.json"), broken));
        store.reload();
        QTest::mouseClick(view.findChild<QPushButton*>("switchButton:claude"), Qt::LeftButton);
        QVERIFY(ErrorAlert::of(store).message().has_value());
        QCOMPARE(TestSupport::readFile(fixture.path(".claude/settings.json")), broken);
    }

    // Enabling a link where the agent's own switch is off asks with both choices.
    void enableAsksAboutTheSwitch_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("switchOn");
        QTest::newRow("both") << "enableAndSwitchOnButton" << true;
        QTest::newRow("link only") << "enableLinkOnlyButton" << false;
    }
    void enableAsksAboutTheSwitch() {
        QFETCH(QString, choice);
        QFETCH(bool, switchOn);
        SwitchFixture fixture;
        QVERIFY(TestSupport::makeDirectory(fixture.path(".claude")));
        QVERIFY(
            TestSupport::writeFile(fixture.path(".claude/settings.json"), "{\"skillOverrides\": {\"pdf\": \"off\"}}"));
        SkillsStore& store = fixture.showAgents({"claude"}, {});
        SkillDetailView& view = fixture.showDetail();
        QTest::mouseClick(view.findChild<LinkRowView*>("agentRow:claude")->toggleSwitch(), Qt::LeftButton);
        QMessageBox* question = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (question = view.findChild<QMessageBox*>("enableSwitchedOffQuestion")) != nullptr; }));
        question->findChild<QPushButton*>(choice)->click();
        QTRY_COMPARE(FileSystem::symlinkTarget(fixture.path(".claude/skills/pdf")), fixture.source);
        const SkillItem skill = store.skills().first();
        QCOMPARE(!SwitchModel::of(store).restriction(skill, fixture.builtIn("claude")), switchOn);
    }

    // The batch menu offers to switch the listed skills off in an agent that reads them through a shared folder.
    void batchMenuSwitchesOffInSharedFolder() {
        SwitchFixture fixture;
        QVERIFY(TestSupport::makeDirectory(fixture.path(".codex")));
        SkillsStore& store = fixture.showAgents({"codex", "claude"});
        SkillListView view(&store, fixture.state.get());
        view.show();
        auto* batch = view.findChild<QToolButton*>("agentBatchButton");
        QVERIFY(batch && batch->menu());
        QAction* action = batch->menu()->findChild<QAction*>("switchOffSelected:codex");
        QVERIFY(action);
        QCOMPARE(action->text(), QString("在 Codex 中关闭所选"));
        QVERIFY(!batch->menu()->findChild<QAction*>("switchOffSelected:claude"));
        action->trigger();
        QTRY_VERIFY(SwitchModel::of(store).restriction(store.skills().first(), fixture.builtIn("codex")));
        QVERIFY(TestSupport::readFile(fixture.path(".codex/config.toml")).contains("[[skills.config]]"));
    }
};

QTEST_MAIN(TestSwitchViews)
#include "tst_switchviews.moc"
