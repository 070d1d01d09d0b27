#include "tests/store/StoreFixture.h"
#include "window/environment/AddCustomAgentDialog.h"
#include "window/environment/AgentDetailView.h"
#include "window/environment/AgentTargetListModel.h"
#include "window/environment/EnvironmentDetailView.h"
#include "window/environment/EnvironmentListView.h"
#include "window/shared/ToggleSwitch.h"
#include "window/shell/WindowState.h"
#include "window/skills/LinkRowView.h"
#include "window/skills/ProjectToolbarBanner.h"
#include "window/skills/SkillDetailView.h"
#include "window/skills/SkillListView.h"
#include "window/skills/SkillRowDelegate.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// A store showing some of the built-in agents, with skill g/x and links to it in the given folders below the home.
class EffectiveFixture : public StoreFixture {
public:
    QString source = addSkill("g", "x", "X");

    void link(const QStringList& folders) const {
        for (const QString& folder : folders) {
            TestSupport::makeDirectory(path(folder));
            TestSupport::makeSymlink(source, path(folder + "/x"));
        }
    }
    void copy(const QStringList& folders) const {
        for (const QString& folder : folders)
            TestSupport::writeFile(path(folder + "/x/SKILL.md"), "---\nname: x\n---\nanother\n");
    }

    SkillsStore& showAgents(const QStringList& shown) {
        QSet<QString> hidden{"claude", "codex", "pi", "agents", "opencode", "gemini", "copilot", "workbuddy", "qoder"};
        for (const QString& id : shown)
            hidden.remove(id);
        settingsStore.setDisabledAgentIDs(hidden);
        return make();
    }

    SkillDetailView& showDetail(const QStringList& shown) {
        showAgents(shown);
        state = std::make_unique<WindowState>(store.get());
        detail = std::make_unique<SkillDetailView>(store.get(), state.get());
        detail->resize(560, 900);
        detail->show();
        if (!QTest::qWaitForWindowExposed(detail.get()))
            qWarning("detail view not exposed");
        return *detail;
    }

    ~EffectiveFixture() {
        detail.reset();
        state.reset();
    }

    std::unique_ptr<WindowState> state;
    std::unique_ptr<SkillDetailView> detail;
};

// The alert the window opens before a link would make an agent load a skill twice, once it is there.
QMessageBox* waitForQuestion(QWidget* parent) {
    QMessageBox* question = nullptr;
    (void)QTest::qWaitFor(
        [&] { return (question = parent->findChild<QMessageBox*>("enableTwiceConfirmation")) != nullptr; }, 20000);
    return question;
}

} // namespace

class TestEffectiveViews : public QObject {
    Q_OBJECT

private slots:
    void detailLineUnderTheAgentsLinkRow_data() {
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QStringList>("copies");
        QTest::addColumn<QString>("text"); // empty: no line
        QTest::addColumn<bool>("warning");
        QTest::newRow("own folder only") << QStringList{".codex/skills"} << QStringList() << "" << false;
        QTest::newRow("through the shared folder")
            << QStringList{".agents/skills"} << QStringList() << "已通过 ~/.agents/skills 加载" << false;
        // Codex keeps one skill per real path: both links lead to one folder, so it loads it once.
        QTest::newRow("own and shared link to one folder") << QStringList{".codex/skills", ".agents/skills"}
                                                           << QStringList() << "" << false;
        // But a different folder of its name is a second skill to Codex: both load.
        QTest::newRow("a different copy beside it") << QStringList{".codex/skills"} << QStringList{".agents/skills"}
                                                    << "会加载两次：~/.codex/skills、~/.agents/skills" << true;
    }
    void detailLineUnderTheAgentsLinkRow() {
        QFETCH(QStringList, links);
        QFETCH(QStringList, copies);
        QFETCH(QString, text);
        QFETCH(bool, warning);
        EffectiveFixture fixture;
        fixture.link(links);
        fixture.copy(copies);
        SkillDetailView& view = fixture.showDetail({"claude", "codex"});
        auto* line = view.findChild<QLabel*>("loadLine:codex");
        QVERIFY(line);
        QCOMPARE(!line->isHidden(), !text.isEmpty());
        if (!text.isEmpty()) {
            QCOMPARE(line->text(), text);
            QCOMPARE(line->property("warning").toBool(), warning);
        }
        // Claude Code reads none of those folders.
        QVERIFY(view.findChild<QLabel*>("loadLine:claude")->isHidden());
    }

    // What an agent's skill-list budget does to a skill shows on its badge (a bar at the foot, the words in the
    // tooltip) and under its row in the detail. Codex measured against a tiny window leaves the skill out; Claude
    // Code's default window lists it whole; an agent without a known budget never marks.
    void budgetCutsMarkTheBadgeAndTheDetail_data() {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<qint64>("window"); // 0: the agent's default
        QTest::addColumn<QString>("words"); // empty: no mark
        QTest::newRow("Codex, a window of 100 tokens") << "codex" << qint64(100) << "超出预算，不会列出";
        QTest::newRow("Codex, its fallback budget") << "codex" << qint64(0) << "";
        QTest::newRow("Claude Code, its default window") << "claude" << qint64(0) << "";
        QTest::newRow("Gemini, budget unknown") << "gemini" << qint64(0) << "";
    }
    void budgetCutsMarkTheBadgeAndTheDetail() {
        QFETCH(QString, agent);
        QFETCH(qint64, window);
        QFETCH(QString, words);
        EffectiveFixture fixture;
        TestSupport::writeFile(fixture.source + "/SKILL.md",
                               "---\nname: x\ndescription: " + QByteArray(300, 'd') + "\n---\nbody\n");
        fixture.link({".claude/skills", ".codex/skills", ".gemini/skills"});
        if (window > 0)
            fixture.settingsStore.setContextWindow(agent, window);
        SkillDetailView& view = fixture.showDetail({"claude", "codex", "gemini"});
        SkillsStore& store = *fixture.store;

        QListView list;
        SkillRowDelegate delegate(&store, fixture.state.get(), &list);
        const QList<SkillRowDelegate::Control> controls = delegate.trailingControls(store.skills().first());
        const auto badge = std::find_if(controls.cbegin(), controls.cend(),
                                        [&](const auto& control) { return control.targetID == agent; });
        QVERIFY(badge != controls.cend());
        QCOMPARE(badge->listCut, words);
        QCOMPARE(badge->toolTip.contains(words), true);

        auto* line = view.findChild<QLabel*>("budgetLine:" + agent);
        QVERIFY(line);
        QCOMPARE(!line->isHidden(), !words.isEmpty());
        if (!words.isEmpty())
            QCOMPARE(line->text(), "Skill 列表预算：" + words);
    }

    void badgeOfAnAgentLoadingThroughAnotherFolder_data() {
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QString>("agent");
        QTest::addColumn<int>("tone");
        QTest::addColumn<bool>("marked");
        QTest::addColumn<QString>("remark");
        using Tone = SkillRowDelegate::Tone;
        QTest::newRow("shared folder, Gemini") << QStringList{".agents/skills"} << "gemini" << int(Tone::accentTint)
                                               << true << "已通过 ~/.agents/skills 加载";
        QTest::newRow("shared folder, Antigravity's own")
            << QStringList{".agents/skills"} << "agents" << int(Tone::accent) << false << "";
        QTest::newRow("Claude's folder, Copilot") << QStringList{".claude/skills"} << "copilot" << int(Tone::accentTint)
                                                  << true << "已通过 ~/.claude/skills 加载";
        QTest::newRow("twice, Gemini") << QStringList{".gemini/skills", ".agents/skills"} << "gemini"
                                       << int(Tone::warning) << false << "会加载两次";
        QTest::newRow("not loaded anywhere") << QStringList() << "gemini" << int(Tone::neutral) << false << "";
    }
    void badgeOfAnAgentLoadingThroughAnotherFolder() {
        QFETCH(QStringList, links);
        QFETCH(QString, agent);
        QFETCH(int, tone);
        QFETCH(bool, marked);
        QFETCH(QString, remark);
        EffectiveFixture fixture;
        fixture.link(links);
        SkillsStore& store = fixture.showAgents({"claude", "agents", "gemini", "copilot"});
        WindowState state(&store);
        QListView list;
        SkillRowDelegate delegate(&store, &state, &list);
        const QList<SkillRowDelegate::Control> controls = delegate.trailingControls(store.skills().first());
        const auto badge = std::find_if(controls.cbegin(), controls.cend(),
                                        [&](const auto& control) { return control.targetID == agent; });
        QVERIFY(badge != controls.cend());
        QCOMPARE(int(badge->tone), tone);
        QCOMPARE(badge->loadedElsewhere, marked);
        if (!remark.isEmpty())
            QVERIFY2(badge->toolTip.contains(remark), qPrintable(badge->toolTip));
    }

    // Enabling stays one link in the agent's own folder, but only after the user agreed to load the skill twice.
    void enablingWhatASharedFolderGivesAsksFirst() {
        EffectiveFixture fixture;
        fixture.link({".agents/skills"});
        SkillDetailView& view = fixture.showDetail({"claude", "pi", "codex"});
        const QString own = fixture.path(".pi/agent/skills/x");
        LinkRowView* row = view.findChild<LinkRowView*>("agentRow:pi");

        QTest::mouseClick(row->toggleSwitch(), Qt::LeftButton);
        QMessageBox* question = waitForQuestion(&view);
        QVERIFY(question);
        QVERIFY(question->text().contains(fixture.path(".agents/skills")));
        QVERIFY(question->informativeText().contains("~/.agents/skills"));
        QVERIFY(question->informativeText().contains("~/.pi/agent/skills"));
        // Nothing is linked while the question is open, and the switch shows what is on disk.
        QVERIFY(!row->toggleSwitch()->isChecked());
        QCOMPARE(FileSystem::entryType(own), FileSystem::FileType::notFound);
        question->findChild<QPushButton*>("enableTwiceCancelButton")->click();
        QCOMPARE(FileSystem::entryType(own), FileSystem::FileType::notFound);

        QTest::mouseClick(row->toggleSwitch(), Qt::LeftButton);
        question = waitForQuestion(&view);
        QVERIFY(question);
        question->findChild<QPushButton*>("enableTwiceConfirmButton")->click();
        QCOMPARE(FileSystem::symlinkTarget(own), fixture.source);
        QTRY_VERIFY(view.findChild<LinkRowView*>("agentRow:pi")->toggleSwitch()->isChecked());
        QTRY_COMPARE(view.findChild<QLabel*>("loadLine:pi")->text(),
                     QString("会加载两次：~/.pi/agent/skills、~/.agents/skills"));

        // Codex knows a skill by its real path: a second link to the same folder is the same skill, no question.
        QTest::mouseClick(view.findChild<LinkRowView*>("agentRow:codex")->toggleSwitch(), Qt::LeftButton);
        QCOMPARE(FileSystem::symlinkTarget(fixture.path(".codex/skills/x")), fixture.source);
        QVERIFY(!view.findChild<QMessageBox*>("enableTwiceConfirmation") ||
                !view.findChild<QMessageBox*>("enableTwiceConfirmation")->isVisible());

        // Claude Code does not read the shared folder: no question.
        QTest::mouseClick(view.findChild<LinkRowView*>("agentRow:claude")->toggleSwitch(), Qt::LeftButton);
        QCOMPARE(FileSystem::symlinkTarget(fixture.path(".claude/skills/x")), fixture.source);
        QVERIFY(!view.findChild<QMessageBox*>("enableTwiceConfirmation") ||
                !view.findChild<QMessageBox*>("enableTwiceConfirmation")->isVisible());
    }

    void badgeClickAsksTheSameQuestion() {
        EffectiveFixture fixture;
        fixture.link({".agents/skills"});
        SkillsStore& store = fixture.showAgents({"pi"});
        WindowState state(&store);
        QListView list;
        list.show();
        SkillRowDelegate delegate(&store, &state, &list);
        const SkillItem skill = store.skills().first();
        delegate.activate(delegate.trailingControls(skill).first(), skill);
        QMessageBox* question = waitForQuestion(&list);
        QVERIFY(question);
        QCOMPARE(FileSystem::entryType(fixture.path(".pi/agent/skills/x")), FileSystem::FileType::notFound);
        question->findChild<QPushButton*>("enableTwiceConfirmButton")->click();
        QCOMPARE(FileSystem::symlinkTarget(fixture.path(".pi/agent/skills/x")), fixture.source);
    }

    // A batch into an agent that already loads some of the skills through a shared folder asks once for the whole
    // batch, naming those skills: all of them, the others only, or nothing.
    void batchEnableAsksOnceAboutLoadingTwice_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("linksX"); // x is already loaded through ~/.agents/skills
        QTest::addColumn<bool>("linksY");
        QTest::newRow("enable all") << "enableTwiceConfirmButton" << true << true;
        QTest::newRow("skip those") << "enableTwiceSkipButton" << false << true;
        QTest::newRow("cancel") << "enableTwiceCancelButton" << false << false;
    }
    void batchEnableAsksOnceAboutLoadingTwice() {
        QFETCH(QString, button);
        QFETCH(bool, linksX);
        QFETCH(bool, linksY);
        EffectiveFixture fixture;
        fixture.addSkill("g", "y", "Y");
        fixture.link({".agents/skills"});
        SkillsStore& store = fixture.showAgents({"pi"});
        WindowState state(&store);
        state.setSelectedSidebarItem(SidebarSelection::group("g"));
        SkillListView view(&store, &state);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        auto* batch = view.findChild<QToolButton*>("agentBatchButton");
        QVERIFY(batch && batch->menu());
        QAction* enable = nullptr;
        for (QAction* action : batch->menu()->actions()) {
            if (action->text().startsWith("启用 2 个 Skill 到"))
                enable = action;
        }
        QVERIFY(enable);
        enable->trigger();
        QMessageBox* question = waitForQuestion(&view);
        QVERIFY(question);
        QVERIFY2(question->informativeText().contains("X：已加载自 ~/.agents/skills"),
                 qPrintable(question->informativeText()));
        QVERIFY(!question->informativeText().contains("Y"));
        QCOMPARE(FileSystem::entryType(fixture.path(".pi/agent/skills/x")), FileSystem::FileType::notFound);
        question->findChild<QPushButton*>(button)->click();

        QCOMPARE(FileSystem::entryType(fixture.path(".pi/agent/skills/x")) == FileSystem::FileType::symlink, linksX);
        QCOMPARE(FileSystem::entryType(fixture.path(".pi/agent/skills/y")) == FileSystem::FileType::symlink, linksY);
    }

    // A click on an agent's row on the environment screen opens its page: the folders it reads, its budget alone,
    // every skill it loads with where from and why, and what else its folders hold; the back button returns.
    void agentPageShowsWhatTheAgentLoads() {
        EffectiveFixture fixture;
        fixture.addSkill("g", "y", "Y");
        fixture.link({".agents/skills"});
        QVERIFY(TestSupport::writeFile(fixture.path(".agents/skills/z/SKILL.md"), "---\nname: z\n---\n"));
        SkillsStore& store = fixture.showAgents({"claude", "pi"});
        WindowState state(&store);
        state.setSelectedSidebarItem(SidebarSelection::environment());
        EnvironmentListView list(&store, &state);
        EnvironmentDetailView detail(&store, &state);
        list.resize(420, 900);
        detail.resize(640, 900);
        list.show();
        detail.show();
        QVERIFY(QTest::qWaitForWindowExposed(&detail));

        const QModelIndexList pi = list.agentModel()->match(list.agentModel()->index(0, 0),
                                                            AgentTargetListModel::TargetIDRole, "pi", 1,
                                                            Qt::MatchExactly);
        QVERIFY(!pi.isEmpty());
        const QRect row = list.agentList()->visualRect(pi.first());
        QTest::mouseClick(list.agentList()->viewport(), Qt::LeftButton, {}, row.center());
        QCOMPARE(state.selectedAgentID(), std::optional<QString>("pi"));

        auto* page = detail.findChild<AgentDetailView*>();
        QVERIFY(page);
        QTRY_VERIFY(page->isVisible());
        QVERIFY(!detail.findChild<QWidget*>("environmentGuideScrollArea")->isVisible());
        QCOMPARE(page->findChild<QLabel*>("agentTitle")->text(), fixture.builtIn("pi").displayName);
        QStringList budgetRows;
        for (QWidget* widget : page->findChildren<QWidget*>()) {
            if (widget->objectName().startsWith("budgetRow:"))
                budgetRows << widget->objectName();
        }
        QCOMPARE(budgetRows, QStringList{"budgetRow:pi"});
        QTreeWidget* loads = page->loadsTable();
        QTRY_COMPARE(loads->topLevelItemCount(), 1);
        QCOMPARE(loads->topLevelItem(0)->text(0), "X");
        QCOMPARE(loads->topLevelItem(0)->text(1), fixture.path(".agents/skills"));
        QCOMPARE(loads->topLevelItem(0)->text(2), "经由其他目录");
        QVERIFY(page->findChild<QLabel*>("otherEntries")->text().contains(fixture.path(".agents/skills/z")));

        // Linking y for Pi adds it to the page.
        store.linkActions().setEnabled(true, store.skills().at(1), fixture.builtIn("pi"));
        QTRY_COMPARE(loads->topLevelItemCount(), 2);

        page->findChild<QPushButton*>("backToGuideButton")->click();
        QCOMPARE(state.selectedAgentID(), std::nullopt);
        QTRY_VERIFY(detail.findChild<QWidget*>("environmentGuideScrollArea")->isVisible());
    }

    // The add-agent dialog takes the other folders a custom agent reads; "~" is the home, blanks and repeats go.
    void addAgentDialogKeepsTheExtraFolders() {
        EffectiveFixture fixture;
        SkillsStore& store = fixture.showAgents({"claude"});
        AddCustomAgentDialog dialog(&store);
        dialog.findChild<QLineEdit*>("displayNameField")->setText("Kiro");
        dialog.findChild<QLineEdit*>("shortLabelField")->setText("K");
        dialog.findChild<QLineEdit*>("directoryPathField")->setText("~/.kiro/skills");
        dialog.findChild<QLineEdit*>("extraFoldersField")
            ->setText(" ~/.agents/skills, ,~/team/skills,~/.agents/skills");
        dialog.findChild<QPushButton*>("addButton")->click();
        const QList<AgentTarget> custom = fixture.settingsStore.customAgents();
        QCOMPARE(custom.size(), 1);
        QCOMPARE(
            custom.first().readDirectoryURLs(),
            (QStringList{fixture.path(".kiro/skills"), fixture.path(".agents/skills"), fixture.path("team/skills")}));
    }

    void projectBannerSaysOnceWhoLoadsMountsTwice_data() {
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("compatibilityLink");
        QTest::addColumn<QString>("text"); // empty: hidden
        QTest::newRow("OpenCode and Copilot shown") << QStringList{"claude", "opencode", "copilot"} << true
                                                    << "OpenCode、GitHub Copilot 会把挂载的每个 Skill 加载两次";
        QTest::newRow("only agents reading one of the two") << QStringList{"claude", "gemini", "codex"} << true << "";
        QTest::newRow("no compatibility link") << QStringList{"opencode"} << false << "";
    }
    void projectBannerSaysOnceWhoLoadsMountsTwice() {
        QFETCH(QStringList, shown);
        QFETCH(bool, compatibilityLink);
        QFETCH(QString, text);
        EffectiveFixture fixture;
        const QString project = fixture.path("work/app");
        QVERIFY(TestSupport::makeDirectory(project + "/.agents/skills"));
        if (compatibilityLink)
            QVERIFY(TestSupport::makeSymlink("../.agents/skills", project + "/.claude/skills"));
        SkillsStore& store = fixture.showAgents(shown);
        store.projectActions().addProject(project);
        ProjectToolbarBanner banner(&store);
        banner.setProject(store.projects().first());
        auto* label = banner.findChild<QLabel*>("mountedTwiceLabel");
        QVERIFY(label);
        QCOMPARE(!label->isHidden(), !text.isEmpty());
        if (!text.isEmpty())
            QCOMPARE(label->text(), text);
    }
};

QTEST_MAIN(TestEffectiveViews)
#include "tst_effectiveviews.moc"
