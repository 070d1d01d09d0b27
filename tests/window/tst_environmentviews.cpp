#include "tests/store/StoreFixture.h"

#include "store/ArchivePrompt.h"
#include "store/GitModel.h"
#include "window/environment/AddCustomAgentDialog.h"
#include "window/environment/AgentTargetListModel.h"
#include "window/environment/AgentTargetRowDelegate.h"
#include "window/environment/CloneRepositoryDialog.h"
#include "window/environment/EnvironmentDetailView.h"
#include "window/environment/EnvironmentListView.h"
#include "window/shared/ElidedPathLabel.h"
#include "window/shared/ErrorAlert.h"
#include "window/shared/IconTheme.h"
#include "window/shared/Style.h"
#include "window/shell/MainSplitView.h"
#include "window/shell/WindowState.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

using Control = AgentTargetRowDelegate::Control;

namespace {

template <typename T> T* child(QWidget* parent, const QString& name) {
    T* found = parent->findChild<T*>(name);
    if (!found)
        qWarning() << "no child named" << name;
    return found;
}

QString labelText(QWidget* parent, const QString& name) {
    // A path label shows a shortened text when narrow; its whole text is what it stands for.
    if (auto* path = child<ElidedPathLabel>(parent, name))
        return path->fullText();
    QLabel* label = child<QLabel>(parent, name);
    return label ? label->text() : QString();
}

QString captionText(QWidget* parent, const QString& name) {
    QLabel* label = child<QLabel>(parent, name);
    return label ? label->text() : QString();
}

bool shows(QWidget* parent, const QString& name) {
    QWidget* widget = child<QWidget>(parent, name);
    return widget && widget->isVisibleTo(parent);
}

} // namespace

class TestEnvironmentViews : public QObject {
    Q_OBJECT

    std::unique_ptr<StoreFixture> fixture;

    // A list on screen, so that rows have their places.
    struct ShownList {
        explicit ShownList(SkillsStore* store)
            : view(store)
            , tester(view.agentModel(), QAbstractItemModelTester::FailureReportingMode::QtTest) {
            view.resize(420, 900);
            view.show();
        }
        EnvironmentListView view;
        QAbstractItemModelTester tester;
    };

    QString home(const QString& text) const { return QString(text).replace(fixture->home.path(), "~"); }

    // One line per agent row: check box, detection, badge, name, tag, directory, the control's help texts.
    QStringList describeAgents(EnvironmentListView& view) const {
        QStringList rows;
        const AgentTargetListModel* model = view.agentModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row);
            const QRect rect = view.agentList()->visualRect(index);
            AgentTargetRowDelegate* delegate = view.agentDelegate();
            const QRect check = delegate->controlRect(Control::checkBox, rect, index, view.agentList());
            const QRect remove = delegate->controlRect(Control::removeButton, rect, index, view.agentList());
            QString text = index.data(AgentTargetListModel::IsShownRole).toBool() ? "[x] " : "[ ] ";
            text += index.data(AgentTargetListModel::IsDetectedRole).toBool() ? "found " : "missing ";
            text += index.data(AgentTargetListModel::ShortLabelRole).toString() + " " + index.data().toString();
            if (index.data(AgentTargetListModel::IsCustomRole).toBool())
                text += " 自定义";
            text += " " + home(index.data(AgentTargetListModel::PathRole).toString());
            text += " | " + delegate->toolTip(check.center(), rect, index, view.agentList());
            if (remove.isValid())
                text += " | " + delegate->toolTip(remove.center(), rect, index, view.agentList());
            rows << text;
        }
        return rows;
    }

    void clickAgentControl(EnvironmentListView& view, const QString& targetID, Control control) {
        const QModelIndex index = view.agentModel()->indexOfTarget(targetID);
        QVERIFY(index.isValid());
        const QRect rect =
            view.agentDelegate()->controlRect(control, view.agentList()->visualRect(index), index, view.agentList());
        QVERIFY(rect.isValid());
        QTest::mouseClick(view.agentList()->viewport(), Qt::LeftButton, {}, rect.center());
        // The click is answered through the event loop, after the view has finished with it.
        QCoreApplication::processEvents();
    }

    // Claude Code's directory exists, Codex's path is a regular file, Qoder is hidden, and one custom agent.
    void prepareAgents() {
        QVERIFY(TestSupport::makeDirectory(fixture->path(".claude/skills")));
        QVERIFY(TestSupport::writeFile(fixture->path(".codex/skills"), "not a directory"));
        fixture->settingsStore.setAgentEnabled(false, "qoder");
        fixture->settingsStore.addCustomAgent("Cursor", "Cu", fixture->path(".cursor/skills"), {".system", ".cache"});
    }

    QString customAgentID() const {
        for (const AgentTarget& target : fixture->settingsStore.customAgents())
            return target.id;
        return {};
    }

    AddCustomAgentDialog* openAddAgentDialog(EnvironmentListView& view) {
        QTest::mouseClick(child<QPushButton>(&view, "addCustomAgentButton"), Qt::LeftButton);
        return view.addAgentDialog();
    }

    // A repository with one committed skill, to clone from.
    QString makeRemoteRepository() {
        const QString remote = fixture->path("remote");
        if (!TestSupport::writeFile(remote + "/cloned/first/SKILL.md", "---\nname: first\n---\n# first\n"))
            return {};
        if (!StoreFixture::git(remote, {"init", "-q"}) || !StoreFixture::configureIdentity(remote) ||
            !StoreFixture::git(remote, {"add", "-A"}) || !StoreFixture::git(remote, {"commit", "-q", "-m", "first"}))
            return {};
        return remote;
    }

private slots:
    void initTestCase() { IconTheme::install(QApplication::palette().color(QPalette::Text)); }
    void init() { fixture = std::make_unique<StoreFixture>(); }
    void cleanup() { fixture.reset(); }

    void repositorySection_data() {
        QTest::addColumn<QString>("root"); // relative to home
        QTest::addColumn<int>("skills");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("resetShown");
        QTest::addColumn<bool>("createShown");
        QTest::newRow("default root missing") << "skills" << -1 << "未找到目录"
                                              << "dialog-warning" << false << true;
        QTest::newRow("default root with skills") << "skills" << 2 << "已就绪"
                                                  << "emblem-ok-symbolic" << false << false;
        QTest::newRow("root elsewhere") << "work/repo" << 1 << "已就绪"
                                        << "emblem-ok-symbolic" << true << false;
        QTest::newRow("root elsewhere, missing") << "work/gone" << -1 << "未找到目录"
                                                 << "dialog-warning" << true << true;
    }

    void repositorySection() {
        QFETCH(QString, root);
        QFETCH(int, skills);
        QFETCH(QString, status);
        QFETCH(QString, icon);
        QFETCH(bool, resetShown);
        QFETCH(bool, createShown);
        if (root != "skills")
            fixture->settingsStore.setSkillsRootURL(fixture->path(root));
        for (int i = 0; i < skills; ++i)
            fixture->addSkill("group", QString("skill-%1").arg(i));
        SkillsStore& store = fixture->make();
        ShownList shown(&store);
        EnvironmentListView& view = shown.view;

        QCOMPARE(view.windowTitle(), QString("环境与设置"));
        QCOMPARE(labelText(&view, "repositorySectionHeader"), QString("统一 Skill 源仓库"));
        QCOMPARE(labelText(&view, "repositoryStatus"), status);
        QCOMPARE(child<QLabel>(&view, "repositoryStatusIcon")->property("iconName").toString(), icon);
        const QColor expectedColour = skills < 0 ? Style::orange(view.palette()) : Style::green(view.palette());
        QCOMPARE(child<QLabel>(&view, "repositoryStatus")->palette().color(QPalette::WindowText), expectedColour);
        QCOMPARE(labelText(&view, "repositorySkillCount"), QString("%1 个 Skill").arg(qMax(skills, 0)));
        QCOMPARE(labelText(&view, "repositoryPath"), fixture->path(root));
        QVERIFY(shows(&view, "changeRootButton"));
        QCOMPARE(shows(&view, "resetRootButton"), resetShown);
        QCOMPARE(shows(&view, "createRepositoryButton"), createShown);
    }

    // A dark theme arriving while the screen is open: dimmed texts and the status colour follow it.
    void coloursFollowThePalette() {
        SkillsStore& store = fixture->make();
        ShownList shown(&store);
        EnvironmentListView& view = shown.view;
        QPalette dark = view.palette();
        dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
        dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
        view.setPalette(dark);

        QCOMPARE(child<QLabel>(&view, "repositoryPath")->palette().color(QPalette::WindowText), Style::secondary(dark));
        QCOMPARE(child<QLabel>(&view, "agentsSectionHeader")->palette().color(QPalette::WindowText),
                 Style::secondary(dark));
        QCOMPARE(child<QLabel>(&view, "repositoryStatus")->palette().color(QPalette::WindowText), Style::orange(dark));
        QVERIFY(Style::orange(dark) != Style::orange(QPalette()));
    }

    void repositoryButtonsActAndRedraw() {
        fixture->settingsStore.setSkillsRootURL(fixture->path("work/repo"));
        fixture->addSkill("group", "only");
        QVERIFY(TestSupport::makeDirectory(fixture->path("elsewhere")));
        SkillsStore& store = fixture->make();
        ShownList shown(&store);
        EnvironmentListView& view = shown.view;

        // Back to the default root, which does not exist yet: the starter repository can be created.
        QTest::mouseClick(child<QPushButton>(&view, "resetRootButton"), Qt::LeftButton);
        QCOMPARE(labelText(&view, "repositoryPath"), fixture->path("skills"));
        QCOMPARE(labelText(&view, "repositoryStatus"), QString("未找到目录"));
        QVERIFY(!shows(&view, "resetRootButton"));
        QTest::mouseClick(child<QPushButton>(&view, "createRepositoryButton"), Qt::LeftButton);
        QCOMPARE(labelText(&view, "repositoryStatus"), QString("已就绪"));
        QCOMPARE(labelText(&view, "repositorySkillCount"), QString("1 个 Skill"));
        QVERIFY(!shows(&view, "createRepositoryButton"));

        fixture->platform.chooserAnswers.append(fixture->path("elsewhere"));
        QTest::mouseClick(child<QPushButton>(&view, "changeRootButton"), Qt::LeftButton);
        QCOMPARE(fixture->platform.chooserRequests.last().title, QString("选择统一 Skill 源目录"));
        QCOMPARE(labelText(&view, "repositoryPath"), fixture->path("elsewhere"));
        QCOMPARE(labelText(&view, "repositorySkillCount"), QString("0 个 Skill"));
        QVERIFY(shows(&view, "resetRootButton"));
    }

    void agentRowsListEveryTarget() {
        prepareAgents();
        SkillsStore& store = fixture->make();
        ShownList shown(&store);
        EnvironmentListView& view = shown.view;

        QCOMPARE(labelText(&view, "agentsSectionHeader"), QString("全局智能体目标目录（已启用 9/10）"));
        QCOMPARE(describeAgents(view),
                 QStringList({
                     "[x] found C Claude Code ~/.claude/skills | 在列表中隐藏 Claude Code",
                     // A regular file where the directory should be is not a detected agent.
                     "[x] missing X Codex ~/.codex/skills | 在列表中隐藏 Codex",
                     "[x] missing P Pi Agent ~/.pi/agent/skills | 在列表中隐藏 Pi Agent",
                     "[x] missing A Antigravity ~/.agents/skills | 在列表中隐藏 Antigravity",
                     "[x] missing OC OpenCode ~/.config/opencode/skills | 在列表中隐藏 OpenCode",
                     "[x] missing G Gemini CLI ~/.gemini/skills | 在列表中隐藏 Gemini CLI",
                     "[x] missing CP GitHub Copilot ~/.copilot/skills | 在列表中隐藏 GitHub Copilot",
                     "[x] missing WB WorkBuddy ~/.workbuddy/skills | 在列表中隐藏 WorkBuddy",
                     // Hidden from the lists, still listed here.
                     "[ ] missing Q Qoder ~/.qoder/skills | 在列表中显示 Qoder",
                     "[x] missing Cu Cursor 自定义 ~/.cursor/skills | 在列表中隐藏 Cursor | 删除自定义 Agent",
                 }));
    }

    void agentControlsAct_data() {
        QTest::addColumn<QString>("targetID"); // "custom" for the custom agent
        QTest::addColumn<int>("control");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("row"); // the clicked target's row afterwards, or "" when it is gone
        QTest::addColumn<QStringList>("revealed");

        QTest::newRow("show a hidden agent")
            << "qoder" << int(Control::checkBox) << "10/10"
            << "[x] missing Q Qoder ~/.qoder/skills | 在列表中隐藏 Qoder" << QStringList();
        QTest::newRow("hide a shown agent")
            << "claude" << int(Control::checkBox) << "8/10"
            << "[ ] found C Claude Code ~/.claude/skills | 在列表中显示 Claude Code" << QStringList();
        QTest::newRow("file manager on a detected agent")
            << "claude" << int(Control::actionButton) << "9/10"
            << "[x] found C Claude Code ~/.claude/skills | 在列表中隐藏 Claude Code" << QStringList{".claude/skills"};
        QTest::newRow("initialise a missing directory")
            << "gemini" << int(Control::actionButton) << "9/10"
            << "[x] found G Gemini CLI ~/.gemini/skills | 在列表中隐藏 Gemini CLI" << QStringList();
        QTest::newRow("initialise a hidden agent's directory")
            << "qoder" << int(Control::actionButton) << "9/10"
            << "[ ] found Q Qoder ~/.qoder/skills | 在列表中显示 Qoder" << QStringList();
        QTest::newRow("delete the custom agent")
            << "custom" << int(Control::removeButton) << "8/9" << QString() << QStringList();
    }

    void agentControlsAct() {
        QFETCH(QString, targetID);
        QFETCH(int, control);
        QFETCH(QString, header);
        QFETCH(QString, row);
        QFETCH(QStringList, revealed);
        prepareAgents();
        if (targetID == "custom")
            targetID = customAgentID();
        SkillsStore& store = fixture->make();
        ShownList shown(&store);
        EnvironmentListView& view = shown.view;
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        clickAgentControl(view, targetID, Control(control));

        QCOMPARE(labelText(&view, "agentsSectionHeader"), "全局智能体目标目录（已启用 " + header + "）");
        const QModelIndex index = view.agentModel()->indexOfTarget(targetID);
        if (row.isEmpty()) {
            QVERIFY(!index.isValid());
            QVERIFY(fixture->settingsStore.customAgents().isEmpty());
        } else {
            QCOMPARE(describeAgents(view).at(index.row()), row);
        }
        QList<QStringList> expectedReveals;
        for (const QString& path : revealed)
            expectedReveals.append({fixture->path(path)});
        QCOMPARE(fixture->platform.revealedPaths, expectedReveals);
        QVERIFY(!ErrorAlert::of(store).message());
    }

    // The bulk buttons: all shown, or only the agents whose folder (or its parent) exists on this machine.
    void bulkVisibilityButtons() {
        prepareAgents();
        QVERIFY(TestSupport::makeDirectory(fixture->path(".gemini")));
        SkillsStore& store = fixture->make();
        ShownList shown(&store);
        EnvironmentListView& view = shown.view;

        QTest::mouseClick(child<QPushButton>(&view, "enableDetectedAgentsButton"), Qt::LeftButton);
        QCOMPARE(labelText(&view, "agentsSectionHeader"), QString("全局智能体目标目录（已启用 3/10）"));
        QStringList shownNames;
        for (int row = 0; row < view.agentModel()->rowCount(); ++row) {
            const QModelIndex index = view.agentModel()->index(row);
            if (index.data(AgentTargetListModel::IsShownRole).toBool())
                shownNames << index.data().toString();
        }
        QCOMPARE(shownNames, QStringList({"Claude Code", "Codex", "Gemini CLI"}));

        QTest::mouseClick(child<QPushButton>(&view, "enableAllAgentsButton"), Qt::LeftButton);
        QCOMPARE(labelText(&view, "agentsSectionHeader"), QString("全局智能体目标目录（已启用 10/10）"));
    }

    void configFileRows() {
        QVERIFY(TestSupport::writeFile(fixture->path(".codex/config.toml"), "model = \"o3\"\n"));
        SkillsStore& store = fixture->make();
        ShownList shown(&store);
        EnvironmentListView& view = shown.view;

        QCOMPARE(labelText(&view, "configFilesSectionHeader"), QString("官方插件配置文件"));
        auto* codex = child<QWidget>(&view, "codexConfigRow");
        auto* claude = child<QWidget>(&view, "claudeSettingsRow");
        QCOMPARE(labelText(codex, "configFileTitle"), QString("Codex (config.toml)"));
        QCOMPARE(child<ElidedPathLabel>(codex, "configFilePath")->fullText(), fixture->path(".codex/config.toml"));
        QCOMPARE(child<QLabel>(codex, "configFileIcon")->property("iconName").toString(),
                 QString("emblem-ok-symbolic"));
        QVERIFY(shows(codex, "configFileRevealButton"));
        QVERIFY(!shows(codex, "configFileNotInstalled"));

        QCOMPARE(labelText(claude, "configFileTitle"), QString("Claude Code (settings.json)"));
        QCOMPARE(child<ElidedPathLabel>(claude, "configFilePath")->fullText(), fixture->path(".claude/settings.json"));
        QCOMPARE(child<QLabel>(claude, "configFileIcon")->property("iconName").toString(), QString("list-remove"));
        QVERIFY(!shows(claude, "configFileRevealButton"));
        QCOMPARE(labelText(claude, "configFileNotInstalled"), QString("未安装"));
        QVERIFY(shows(claude, "configFileNotInstalled"));

        QTest::mouseClick(child<QPushButton>(codex, "configFileRevealButton"), Qt::LeftButton);
        QCOMPARE(fixture->platform.revealedPaths, QList<QStringList>{{fixture->path(".codex/config.toml")}});

        // "重新检测" looks again.
        QVERIFY(TestSupport::writeFile(fixture->path(".claude/settings.json"), "{}"));
        QTest::mouseClick(child<QPushButton>(&view, "redetectButton"), Qt::LeftButton);
        QVERIFY(shows(claude, "configFileRevealButton"));
        QVERIFY(!shows(claude, "configFileNotInstalled"));
    }

    // A known agent installed here and not in the list is offered under the agent buttons; its offer opens the
    // add-agent dialog filled from the catalogue, and once added the offer goes. One already added (by its folder)
    // is never offered.
    void knownAgentsFoundHereAreOfferedAndAdded() {
        QVERIFY(TestSupport::makeDirectory(fixture->path(".kiro")));
        QVERIFY(TestSupport::makeDirectory(fixture->path(".config/goose")));
        QVERIFY(TestSupport::makeDirectory(fixture->path(".cursor")));
        fixture->settingsStore.addCustomAgent("My Cursor", "MC", fixture->path(".cursor/skills"), {});
        SkillsStore& store = fixture->make();
        ShownList list(&store);
        EnvironmentListView& view = list.view;
        const auto offers = [&] {
            QStringList ids;
            for (auto* offer : view.findChildren<QPushButton*>("addFoundAgentButton")) {
                if (offer->isVisibleTo(&view))
                    ids.append(offer->property("catalogueID").toString());
            }
            return ids;
        };
        QCOMPARE(offers(), QStringList({"goose", "kiro"}));
        QVERIFY(shows(&view, "foundAgentsCaption"));

        for (auto* offer : view.findChildren<QPushButton*>("addFoundAgentButton")) {
            if (offer->property("catalogueID").toString() == "goose")
                QTest::mouseClick(offer, Qt::LeftButton);
        }
        AddCustomAgentDialog* dialog = view.addAgentDialog();
        QVERIFY(dialog);
        QCOMPARE(child<QLineEdit>(dialog, "displayNameField")->text(), "Goose");
        QCOMPARE(child<QLineEdit>(dialog, "shortLabelField")->text(), "Go");
        QCOMPARE(child<QLineEdit>(dialog, "directoryPathField")->text(), fixture->path(".config/goose/skills"));
        QCOMPARE(child<QLineEdit>(dialog, "extraFoldersField")->text(),
                 fixture->path(".claude/skills") + ", " + fixture->path(".config/agents/skills"));
        QTest::mouseClick(child<QPushButton>(dialog, "addButton"), Qt::LeftButton);

        const QList<AgentTarget> custom = fixture->settingsStore.customAgents();
        QCOMPARE(custom.size(), 2);
        QCOMPARE(custom.last().displayName, "Goose");
        QCOMPARE(custom.last().readDirectoryURLs(),
                 QStringList({fixture->path(".config/goose/skills"), fixture->path(".claude/skills"),
                              fixture->path(".config/agents/skills")}));
        QTRY_COMPARE(offers(), QStringList({"kiro"}));
    }

    // The blank dialog lists the catalogue, the agents found here first; picking one fills every field.
    void addAgentDialogFillsFromAPickedKnownAgent() {
        QVERIFY(TestSupport::makeDirectory(fixture->path(".qwen")));
        SkillsStore& store = fixture->make();
        AddCustomAgentDialog dialog(&store);
        auto* picker = child<QComboBox>(&dialog, "knownAgentPicker");
        QVERIFY(picker);
        QCOMPARE(picker->itemText(1), "Qwen Code（已检测到）");
        QCOMPARE(child<QLineEdit>(&dialog, "displayNameField")->text(), "");
        picker->setFocus();
        QTest::keyClick(picker, Qt::Key_Down);
        QCOMPARE(child<QLineEdit>(&dialog, "displayNameField")->text(), "Qwen Code");
        QCOMPARE(child<QLineEdit>(&dialog, "directoryPathField")->text(), fixture->path(".qwen/skills"));
        QVERIFY(child<QPushButton>(&dialog, "addButton")->isEnabled());
    }

    // A bar per shown agent: how much of its budget its skills take, the skills it cuts behind "明细" in its own
    // order, and the context window it is measured against, changed right there. Codex measured against 1,000
    // tokens (20 for its list) leaves skills out; a window of 300,000 holds them all. An agent whose budget is not
    // known says so and has no bar.
    void budgetSectionShowsEachShownAgent() {
        for (const QString& name : {QString("alpha"), QString("beta"), QString("gamma")}) {
            const QString source = fixture->addSkill("g", name, name, QString(200, 'd'));
            QVERIFY(TestSupport::makeDirectory(fixture->path(".codex/skills")));
            QVERIFY(TestSupport::makeSymlink(source, fixture->path(".codex/skills/" + name)));
        }
        fixture->settingsStore.setContextWindow("codex", 1000);
        fixture->settingsStore.setDisabledAgentIDs({"pi", "agents", "opencode", "copilot", "workbuddy", "qoder"});
        SkillsStore& store = fixture->make();
        ShownList list(&store);
        EnvironmentListView& view = list.view;

        QWidget* codex = view.findChild<QWidget*>("budgetRow:codex");
        QVERIFY(codex);
        QVERIFY(child<QWidget>(codex, "budgetBar")->property("over").toBool());
        QVERIFY2(captionText(codex, "budgetSummary").startsWith("已用 "),
                 qPrintable(captionText(codex, "budgetSummary")));
        QVERIFY2(captionText(codex, "budgetSummary").contains("tokens") &&
                     captionText(codex, "budgetSummary").contains("；超出预算："),
                 qPrintable(captionText(codex, "budgetSummary")));
        QVERIFY(!shows(codex, "budgetList"));
        QTest::mouseClick(child<QToolButton>(codex, "budgetDetailsButton"), Qt::LeftButton);
        QVERIFY(shows(codex, "budgetList"));
        QVERIFY2(captionText(codex, "budgetList").contains("g/alpha："), qPrintable(captionText(codex, "budgetList")));

        QWidget* gemini = view.findChild<QWidget*>("budgetRow:gemini");
        QVERIFY(gemini);
        QCOMPARE(captionText(gemini, "budgetSummary"), "Skill 列表预算未知");
        QVERIFY(!gemini->findChild<QWidget*>("budgetBar"));
        QWidget* claude = view.findChild<QWidget*>("budgetRow:claude");
        QVERIFY(claude);
        QCOMPARE(child<QSpinBox>(claude, "contextWindowField")->value(), 0);

        auto* field = child<QSpinBox>(codex, "contextWindowField");
        QCOMPARE(field->value(), 1000);
        field->setValue(300000);
        emit field->editingFinished();
        QCOMPARE(fixture->settingsStore.contextWindow("codex"), std::optional<qint64>(300000));
        QTRY_VERIFY(!captionText(view.findChild<QWidget*>("budgetRow:codex"), "budgetSummary").contains("超出预算"));
        QVERIFY(
            !view.findChild<QWidget*>("budgetRow:codex")->findChild<QWidget*>("budgetBar")->property("over").toBool());
    }

    // Claude Code over its budget: "只保留名称" lists the skills whose descriptions it still carries; picking one
    // writes its own name-only switch, and the list is measured again without that description.
    void budgetNameOnlyFixWritesClaudeCodesSwitch() {
        for (const QString& name : {QString("alpha"), QString("beta"), QString("gamma")}) {
            const QString source = fixture->addSkill("g", name, name, QString(200, 'd'));
            QVERIFY(TestSupport::makeDirectory(fixture->path(".claude/skills")));
            QVERIFY(TestSupport::makeSymlink(source, fixture->path(".claude/skills/" + name)));
        }
        fixture->settingsStore.setContextWindow("claude", 10000);
        fixture->settingsStore.setDisabledAgentIDs({"pi", "agents", "opencode", "copilot", "workbuddy", "qoder"});
        SkillsStore& store = fixture->make();
        ShownList list(&store);
        EnvironmentListView& view = list.view;

        const auto offered = [&view] {
            QStringList texts;
            QWidget* row = view.findChild<QWidget*>("budgetRow:claude");
            auto* fix = row ? row->findChild<QToolButton*>("budgetNameOnlyButton") : nullptr;
            if (fix) {
                for (QAction* action : fix->menu()->actions())
                    texts.append(action->text());
            }
            return texts;
        };
        QWidget* claude = view.findChild<QWidget*>("budgetRow:claude");
        QVERIFY(claude);
        QVERIFY(child<QWidget>(claude, "budgetBar")->property("over").toBool());
        auto* fix = child<QToolButton>(claude, "budgetNameOnlyButton");
        QCOMPARE(fix->text(), "只保留名称");
        QCOMPARE(offered(), QStringList({"g/alpha", "g/beta", "g/gamma"}));
        fix->menu()->actions().first()->trigger();
        const QByteArray settings = TestSupport::readFile(fixture->path(".claude/settings.json"));
        QVERIFY2(settings.contains("\"skillOverrides\"") && settings.contains("\"alpha\": \"name-only\""),
                 settings.constData());
        QTRY_COMPARE(offered(), QStringList({"g/beta", "g/gamma"}));
        // Codex has no such switch: no fix offered on its row.
        QVERIFY(!view.findChild<QWidget*>("budgetRow:codex")->findChild<QToolButton*>("budgetNameOnlyButton"));
    }

    void addAgentDialogRules_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("ignored");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("storedDirectory"); // "~" for the fake home
        QTest::addColumn<QStringList>("storedIgnored");

        QTest::newRow("home-relative path, messy ignored names")
            << "Cursor"
            << "Cu"
            << " ~/tools/skills "
            << " .system, ,cache " << true << "~/tools/skills" << QStringList{".system", "cache"};
        QTest::newRow("absolute path standardised, no ignored names")
            << "Windsurf"
            << "W"
            << "/opt/../opt/agent//skills/\n"
            << "" << true << "/opt/agent/skills" << QStringList{};
        QTest::newRow("the home itself") << "Home"
                                         << "H"
                                         << "~"
                                         << ",," << true << "~" << QStringList{};
        QTest::newRow("name with spaces kept as typed") << " Kiro "
                                                        << "K "
                                                        << "~/.kiro/skills"
                                                        << "a,a" << true << "~/.kiro/skills" << QStringList{"a"};
        QTest::newRow("blank name") << " \t"
                                    << "Cu"
                                    << "~/x"
                                    << "" << false << "" << QStringList{};
        QTest::newRow("blank badge") << "Cursor"
                                     << "  "
                                     << "~/x"
                                     << "" << false << "" << QStringList{};
        QTest::newRow("blank directory") << "Cursor"
                                         << "Cu"
                                         << " \n "
                                         << ".system" << false << "" << QStringList{};
    }

    void addAgentDialogRules() {
        QFETCH(QString, name);
        QFETCH(QString, badge);
        QFETCH(QString, directory);
        QFETCH(QString, ignored);
        QFETCH(bool, enabled);
        QFETCH(QString, storedDirectory);
        QFETCH(QStringList, storedIgnored);
        SkillsStore& store = fixture->make();
        ShownList shown(&store);
        AddCustomAgentDialog* dialog = openAddAgentDialog(shown.view);
        QVERIFY(dialog);
        QVERIFY(shown.view.isShowingAddAgentDialog());
        auto* add = child<QPushButton>(dialog, "addButton");
        QVERIFY(!add->isEnabled());

        child<QLineEdit>(dialog, "displayNameField")->setText(name);
        child<QLineEdit>(dialog, "shortLabelField")->setText(badge);
        child<QLineEdit>(dialog, "directoryPathField")->setText(directory);
        child<QLineEdit>(dialog, "ignoredEntriesField")->setText(ignored);
        QCOMPARE(add->isEnabled(), enabled);
        if (!enabled)
            return;

        QTest::mouseClick(add, Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        QTRY_VERIFY(!shown.view.isShowingAddAgentDialog());
        const QList<AgentTarget> custom = fixture->settingsStore.customAgents();
        QCOMPARE(custom.size(), 1);
        QCOMPARE(custom.first().displayName, name.trimmed());
        QCOMPARE(custom.first().shortLabel, badge.trimmed());
        QCOMPARE(custom.first().skillsDirectoryURL, QString(storedDirectory).replace("~", fixture->home.path()));
        QStringList names(custom.first().ignoredEntryNames.cbegin(), custom.first().ignoredEntryNames.cend());
        names.sort();
        QCOMPARE(names, storedIgnored);
        // The list shows it at once.
        QCOMPARE(store.allAgentTargets().last().id, custom.first().id);
        QCOMPARE(shown.view.agentModel()->rowCount(), 10);
    }

    void badgeIsCutWhileTyping_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("three letters") << "Cur"
                                       << "Cu";
        QTest::newRow("two letters stay") << "Cu"
                                          << "Cu";
        QTest::newRow("one letter stays") << "C"
                                          << "C";
        QTest::newRow("emoji count as one") << "😀😀😀"
                                            << "😀😀";
        QTest::newRow("combining accent stays with its letter") << "e\u0301xy"
                                                                << "e\u0301x";
        QTest::newRow("Chinese") << "光标器"
                                 << "光标";
    }

    void badgeIsCutWhileTyping() {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        SkillsStore& store = fixture->make();
        AddCustomAgentDialog dialog(&store);
        auto* badge = child<QLineEdit>(&dialog, "shortLabelField");
        dialog.show();
        badge->setFocus();
        // Keys for plain letters; text outside Latin-1 arrives as an input method would hand it over.
        bool latin1 = true;
        for (const QChar c : typed)
            latin1 = latin1 && c.unicode() < 0x100;
        if (latin1)
            QTest::keyClicks(badge, typed);
        else
            badge->insert(typed);
        QCOMPARE(badge->text(), kept);
    }

    void addAgentDialogChoosesAndCancels() {
        SkillsStore& store = fixture->make();
        ShownList shown(&store);
        AddCustomAgentDialog* dialog = openAddAgentDialog(shown.view);
        auto* path = child<QLineEdit>(dialog, "directoryPathField");
        path->setText("typed");

        fixture->platform.chooserAnswers.append(std::nullopt);
        QTest::mouseClick(child<QPushButton>(dialog, "chooseDirectoryButton"), Qt::LeftButton);
        QCOMPARE(path->text(), QString("typed"));
        fixture->platform.chooserAnswers.append(fixture->path("picked/./skills/"));
        QTest::mouseClick(child<QPushButton>(dialog, "chooseDirectoryButton"), Qt::LeftButton);
        QCOMPARE(path->text(), fixture->path("picked/skills"));
        QCOMPARE(fixture->platform.chooserRequests.last().message, QString("选择自定义 Agent 的全局 skills 目录"));
        QVERIFY(fixture->platform.chooserRequests.last().canCreateDirectories);

        child<QLineEdit>(dialog, "displayNameField")->setText("Cursor");
        QTest::mouseClick(child<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
        QTRY_VERIFY(!shown.view.isShowingAddAgentDialog());
        QVERIFY(fixture->settingsStore.customAgents().isEmpty());

        // A new dialog starts empty.
        QTRY_VERIFY(!shown.view.addAgentDialog());
        dialog = openAddAgentDialog(shown.view);
        QVERIFY(dialog);
        for (const char* field : {"displayNameField", "shortLabelField", "directoryPathField", "ignoredEntriesField"})
            QCOMPARE(child<QLineEdit>(dialog, field)->text(), QString());
    }

    void cloneButtonRules_data() {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("no address") << "" << false << false;
        QTest::newRow("only white space and line breaks") << " \n\t " << false << false;
        QTest::newRow("address") << "git@github.com:me/my-skills.git" << false << true;
        QTest::newRow("address while git is busy") << "git@github.com:me/my-skills.git" << true << false;
    }

    void cloneButtonRules() {
        QFETCH(QString, remote);
        QFETCH(bool, busy);
        QFETCH(bool, enabled);
        SkillsStore& store = fixture->make();
        WindowState state(&store);
        CloneRepositoryDialog dialog(&store, &state);
        child<QLineEdit>(&dialog, "remoteURLField")->setText(remote);
        // Busy with a real clone, one that fails: the flag holds until its answer is delivered.
        GitModel& git = GitModel::of(store);
        if (busy)
            git.cloneRepository(fixture->path("no-such-repository"), fixture->path("clones/skills"));
        QCOMPARE(git.isBusy(), busy);
        QCOMPARE(child<QPushButton>(&dialog, "startCloneButton")->isEnabled(), enabled);
        QTRY_VERIFY_WITH_TIMEOUT(!git.isBusy(), 60000);
        QCOMPARE(child<QPushButton>(&dialog, "startCloneButton")->isEnabled(), !remote.trimmed().isEmpty());
    }

    void cloneDestination_data() {
        QTest::addColumn<QString>("typed"); // null: keep what the dialog filled in
        QTest::addColumn<QString>("expected");
        QTest::newRow("prefilled current root") << QString() << "work/current";
        QTest::newRow("empty means the default root, not the current one") << ""
                                                                           << "skills";
        QTest::newRow("white space means the default root") << "  \n"
                                                            << "skills";
        QTest::newRow("home-relative") << " ~/cloned/ "
                                       << "cloned";
    }

    void cloneDestination() {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QVERIFY(TestSupport::makeDirectory(fixture->path("work/current")));
        fixture->settingsStore.setSkillsRootURL(fixture->path("work/current"));
        SkillsStore& store = fixture->make();
        WindowState state(&store);
        CloneRepositoryDialog dialog(&store, &state);
        auto* destination = child<QLineEdit>(&dialog, "destinationPathField");
        QCOMPARE(destination->placeholderText(), fixture->path("skills"));
        QCOMPARE(destination->text(), QString());
        dialog.show();
        QCOMPARE(destination->text(), fixture->path("work/current"));
        if (!typed.isNull())
            destination->setText(typed);
        QCOMPARE(dialog.destination(), fixture->path(expected));
    }

    // Through the window's hook: the dialog comes with the store's flag, clones into the default root when no
    // destination is given, and goes once the clone has worked.
    void cloneIntoDefaultRootClosesTheDialog() {
        const QString remote = makeRemoteRepository();
        QVERIFY(!remote.isEmpty());
        QVERIFY(TestSupport::makeDirectory(fixture->path("work/current")));
        fixture->settingsStore.setSkillsRootURL(fixture->path("work/current"));
        SkillsStore& store = fixture->make();
        WindowState state(&store);
        state.setSelectedSidebarItem(SidebarSelection::environment());
        MainSplitView window(&store, &state);
        window.resize(1100, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QTest::mouseClick(child<QPushButton>(window.detailColumn(), "cloneRepositoryButton"), Qt::LeftButton);
        QVERIFY(state.isShowingCloneDialog());
        auto* dialog = qobject_cast<CloneRepositoryDialog*>(window.cloneDialog());
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        child<QLineEdit>(dialog, "remoteURLField")->setText(remote);
        child<QLineEdit>(dialog, "destinationPathField")->clear();
        QTest::mouseClick(child<QPushButton>(dialog, "startCloneButton"), Qt::LeftButton);
        QVERIFY(GitModel::of(store).isBusy());
        QVERIFY(!child<QPushButton>(dialog, "startCloneButton")->isEnabled());

        QTRY_VERIFY_WITH_TIMEOUT(!GitModel::of(store).isBusy(), 60000);
        QVERIFY(!ErrorAlert::of(store).message());
        QVERIFY(!state.isShowingCloneDialog());
        QTRY_VERIFY(!window.cloneDialog());
        QCOMPARE(store.skillsRootURL(), fixture->path("skills"));
        QVERIFY(QFile::exists(fixture->path("skills/cloned/first/SKILL.md")));
        QCOMPARE(labelText(window.middleColumn(), "repositoryPath"), fixture->path("skills"));
        QCOMPARE(labelText(window.middleColumn(), "repositorySkillCount"), QString("1 个 Skill"));
    }

    void failedCloneKeepsTheDialogAndCancelCloses() {
        SkillsStore& store = fixture->make();
        WindowState state(&store);
        state.setSelectedSidebarItem(SidebarSelection::environment());
        MainSplitView window(&store, &state);
        window.resize(1100, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        state.setIsShowingCloneDialog(true);
        auto* dialog = qobject_cast<CloneRepositoryDialog*>(window.cloneDialog());
        QVERIFY(dialog);
        child<QLineEdit>(dialog, "remoteURLField")->setText(fixture->path("no-such-repository"));
        QTest::mouseClick(child<QPushButton>(dialog, "startCloneButton"), Qt::LeftButton);

        QTRY_VERIFY_WITH_TIMEOUT(!GitModel::of(store).isBusy(), 60000);
        QVERIFY(ErrorAlert::of(store).message());
        QVERIFY(state.isShowingCloneDialog());
        QVERIFY(dialog->isVisible());
        QCOMPARE(child<QLineEdit>(dialog, "remoteURLField")->text(), fixture->path("no-such-repository"));
        QCOMPARE(store.skillsRootURL(), fixture->path("skills"));

        QTest::mouseClick(child<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
        QVERIFY(!state.isShowingCloneDialog());
        QTRY_VERIFY(!window.cloneDialog());
    }

    void guideTextsAndButtons_data() {
        QTest::addColumn<bool>("rootExists");
        QTest::newRow("no repository yet") << false;
        QTest::newRow("repository present") << true;
    }

    void guideTextsAndButtons() {
        QFETCH(bool, rootExists);
        if (rootExists)
            QVERIFY(TestSupport::makeDirectory(fixture->root()));
        SkillsStore& store = fixture->make();
        WindowState state(&store);
        EnvironmentDetailView view(&store, &state);

        QCOMPARE(view.windowTitle(), QString("环境说明"));
        QCOMPARE(labelText(&view, "guideTitle"), QString("新机器开箱与环境说明"));
        QCOMPARE(
            labelText(&view, "guideIntroduction"),
            QString("Corvala 采用无状态架构：所有启用状态直接由文件系统软链接决定，配置偏好仅保存源仓库路径与常用项"
                    "目路径，可随时在多台电脑之间迁移。"));
        QCOMPARE(labelText(&view, "quickStartHeading"), QString("快速初始化"));
        QCOMPARE(labelText(&view, "migrationHeading"), QString("旧 Skill 手工归档与多机迁移操作说明"));
        const QStringList steps = {
            "1. 统一仓库目录结构为 ~/skills/<group>/<skill_name>/SKILL.md（其中 <group> 可按 claude、codex、lark "
            "等自行分类）。",
            "2. 若此前已在 ~/.claude/skills、~/.codex/skills 等目录中存在实体 Skill 文件夹，请先将其移动到 "
            "~/skills/<group>/ "
            "下（注意保留 ~/.codex/skills/.system/），再在 Corvala 中打开对应智能体开关即可生成软链接。",
            "3. 若切换开关时提示「实体目录冲突」，说明目标位置仍保留有未迁移的实体文件夹（App "
            "不会自动删除），请点击「在文件管理器中打开」核对并移走后再启用。",
            "4. 多机同步：可将 ~/skills/ 托管到私有 Git 仓库；在新电脑上点击「从 Git 克隆」拉取仓库即可恢复。",
        };
        for (int i = 0; i < steps.size(); ++i)
            QCOMPARE(labelText(&view, QString("migrationStep%1").arg(i + 1)), steps.at(i));
        QCOMPARE(labelText(&view, "promptHeading"), QString("借助 AI Agent 自动归档（推荐 Prompt）"));
        QCOMPARE(labelText(&view, "promptCaption"),
                 QString("可将下方 Prompt 直接发送给 Claude Code / Codex / "
                         "Antigravity，让智能体安全完成扫描、分类归档与软链接替换："));

        auto* bootstrap = child<QPushButton>(&view, "bootstrapRepositoryButton");
        QCOMPARE(bootstrap->text(), QString("创建默认仓库（含示例）"));
        QCOMPARE(bootstrap->isEnabled(), !rootExists);
        if (!rootExists) {
            QTest::mouseClick(bootstrap, Qt::LeftButton);
            QVERIFY(QFile::exists(fixture->path("skills/agents/hello-skill/SKILL.md")));
            QVERIFY(!bootstrap->isEnabled());
        }

        QTest::mouseClick(child<QPushButton>(&view, "pickRootButton"), Qt::LeftButton);
        QCOMPARE(fixture->platform.chooserRequests.size(), 1);
        QCOMPARE(fixture->platform.chooserRequests.first().confirmButtonText, QString("设为源目录"));
        QTest::mouseClick(child<QPushButton>(&view, "cloneRepositoryButton"), Qt::LeftButton);
        QVERIFY(state.isShowingCloneDialog());
    }

    // Every button of the guide is at least as wide as it asks to be, shown at once and after the font changed
    // under it (a button measured before its new font arrived kept its old, narrower width).
    void guideButtonsShowTheirWholeText_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("changeFont");
        QTest::newRow("wide") << 900 << false;
        QTest::newRow("narrow, buttons wrap") << 260 << false;
        QTest::newRow("wide, larger font afterwards") << 900 << true;
    }

    void guideButtonsShowTheirWholeText() {
        QFETCH(int, width);
        QFETCH(bool, changeFont);
        SkillsStore& store = fixture->make();
        WindowState state(&store);
        EnvironmentDetailView view(&store, &state);
        view.resize(width, 900);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        if (changeFont) {
            QFont larger = view.font();
            larger.setPointSizeF(larger.pointSizeF() * 1.5);
            view.setFont(larger);
        }
        QCoreApplication::processEvents();
        const auto buttons = view.findChildren<QPushButton*>();
        QVERIFY(!buttons.isEmpty());
        for (QPushButton* button : buttons) {
            if (!button->isVisibleTo(&view))
                continue;
            QVERIFY2(button->width() >= button->sizeHint().width(),
                     qPrintable(QString("%1: %2 < %3").arg(button->text()).arg(button->width())
                                    .arg(button->sizeHint().width())));
        }
    }

    // The text is the one builder's (its wording is pinned where it is built), for every target: the hidden
    // built-in among them and the custom agent last.
    void archivePromptIsExactAndCopied() {
        prepareAgents();
        SkillsStore& store = fixture->make();
        WindowState state(&store);
        EnvironmentDetailView view(&store, &state);
        const QString expected =
            archivePromptText(fixture->path("skills"), fixture->builtIns() + fixture->settingsStore.customAgents());
        QVERIFY(expected.contains("   - `" + fixture->path(".qoder/skills") + "`\n"));
        QCOMPARE(labelText(&view, "archivePrompt"), expected);

        auto* copy = child<QPushButton>(&view, "copyPromptButton");
        QCOMPARE(copy->text(), QString("复制 Prompt"));
        QApplication::clipboard()->setText("something else");
        QTest::mouseClick(copy, Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), expected);
        QVERIFY(view.isPromptCopied());
        QCOMPARE(copy->text(), QString("已复制 Prompt"));
        QTRY_VERIFY_WITH_TIMEOUT(!view.isPromptCopied(), 10000);
        QCOMPARE(copy->text(), QString("复制 Prompt"));

        // The prompt follows the root and the targets.
        QVERIFY(TestSupport::makeDirectory(fixture->path("elsewhere")));
        store.environmentActions().updateSkillsRoot(fixture->path("elsewhere"));
        QVERIFY(labelText(&view, "archivePrompt")
                    .startsWith("请帮我把本机散落在各 AI 智能体目录中的 Skills 归档到统一仓库 `" +
                                fixture->path("elsewhere") + "`"));
        store.environmentActions().removeCustomAgent(store.allAgentTargets().last());
        QVERIFY(!labelText(&view, "archivePrompt").contains(".cursor/skills`（"));
    }
};

QTEST_MAIN(TestEnvironmentViews)
#include "tst_environmentviews.moc"
