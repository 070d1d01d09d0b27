#include "tests/store/StoreFixture.h"
#include "tests/window/ShellTestSupport.h"
#include "window/shared/ErrorAlert.h"
#include "window/shared/IconTheme.h"
#include "window/shell/MenuBarContentView.h"
#include "window/shell/WindowState.h"

#include <QApplication>
#include <QTest>

#include <functional>

using ShellTestSupport::menuLines;
using Setup = std::function<void(StoreFixture&)>;
Q_DECLARE_METATYPE(Setup)

namespace {

const QStringList footer{"---", "打开主窗口", "刷新状态", "---", "退出 Corvala"};

// Only Claude Code and Codex shown, to keep the expected menus short.
void twoAgents(StoreFixture& f) {
    QSet<QString> hidden;
    for (const AgentTarget& target : f.builtIns()) {
        if (target.id != "claude" && target.id != "codex")
            hidden.insert(target.id);
    }
    f.settingsStore.setDisabledAgentIDs(hidden);
}

// A repository with one skill in each link state for Claude Code.
void linkStates(StoreFixture& f) {
    twoAgents(f);
    f.addSkill("tools", "linked", "Linked");
    f.addSkill("tools", "foreign", "Foreign");
    f.addSkill("writing", "blocked", "Blocked");
    f.addSkill("writing", "free", "Free");
    TestSupport::makeSymlink(f.root() + "/tools/linked", f.path(".claude/skills/linked"));
    TestSupport::makeDirectory(f.path("elsewhere/foreign"));
    TestSupport::makeSymlink(f.path("elsewhere/foreign"), f.path(".claude/skills/foreign"));
    TestSupport::writeFile(f.path(".claude/skills/blocked/SKILL.md"), "a real folder");
}

struct Menu {
    explicit Menu(const Setup& setup) {
        setup(fixture);
        store = &fixture.make();
        state = std::make_unique<WindowState>(store);
        menu = std::make_unique<MenuBarContentView>(store, state.get(), [this] { ++openedMainWindow; });
    }

    // Opens the menu the way a user does, so it is rebuilt from the store.
    QStringList open() {
        menu->popup(QPoint(0, 0));
        const QStringList lines = menuLines(menu.get());
        menu->hide();
        return lines;
    }
    QAction* action(const QString& objectName) const { return menu->findChild<QAction*>(objectName); }

    StoreFixture fixture;
    SkillsStore* store = nullptr;
    std::unique_ptr<WindowState> state;
    std::unique_ptr<MenuBarContentView> menu;
    int openedMainWindow = 0;
};

} // namespace

class MenuBarTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { IconTheme::install(QApplication::palette().color(QPalette::Text)); }

    void menuItems_data();
    void menuItems();
    void choosingSkillTogglesLink_data();
    void choosingSkillTogglesLink();
    void choosingPluginSwitchesIt();
    void choosingProjectOpensWindowOnIt();
    void refreshPicksUpOutsideLinks();
    void longListsAreGroupedByRepositoryGroup_data();
    void longListsAreGroupedByRepositoryGroup();
};

void MenuBarTest::menuItems_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("no agents, plugins or projects") << Setup([](StoreFixture& f) {
        f.settingsStore.setDisabledAgentIDs(
            {"claude", "codex", "pi", "agents", "opencode", "gemini", "copilot", "workbuddy", "qoder"});
        f.addSkill("tools", "a");
    }) << (QStringList{"Corvala · 1 个 Skill", "---"} + footer);
    QTest::newRow("every link state")
        << Setup(linkStates)
        << (QStringList{"Corvala · 4 个 Skill", "---", "Claude Code（已启用 1） >", "    Foreign (tools)",
                        "    ✓ Linked (tools)", "    Blocked (writing)", "    Free (writing)", "Codex（已启用 0） >",
                        "    Foreign (tools)", "    Linked (tools)", "    Blocked (writing)", "    Free (writing)"} +
            footer);
    QTest::newRow("plugins and projects")
        << Setup([](StoreFixture& f) {
               twoAgents(f);
               f.addSkill("tools", "a", "A");
               TestSupport::writeFile(f.path(".codex/config.toml"), "[plugins.\"github@openai\"]\nenabled = true\n"
                                                                    "[plugins.\"linear@openai\"]\nenabled = false\n");
               TestSupport::writeFile(f.path(".claude/settings.json"),
                                      R"({"enabledPlugins": {"review@official": true}})");
               TestSupport::makeDirectory(f.path("work/app"));
               TestSupport::makeDirectory(f.path("work/site"));
               ProjectStore(f.projectsFile()).save({ProjectItem(f.path("work/app")), ProjectItem(f.path("work/site"))});
               TestSupport::makeSymlink(f.root() + "/tools/a", f.path("work/site/.agents/skills/a"));
           })
        << (QStringList{"Corvala · 1 个 Skill", "---", "Claude Code（已启用 0） >", "    A (tools)",
                        "Codex（已启用 0） >", "    A (tools)", "---", "官方插件（2/3） >", "    ✓ Codex: github",
                        "    Codex: linear", "    ✓ Claude Code: review", "---", "我的项目（2） >",
                        "    app（0 个已挂载）", "    site（1 个已挂载）"} +
            footer);
}

void MenuBarTest::menuItems() {
    QFETCH(Setup, setup);
    QFETCH(QStringList, expected);
    Menu m(setup);
    QCOMPARE(m.open(), expected);
    QVERIFY(!m.action("headerAction")->isEnabled());
}

void MenuBarTest::choosingSkillTogglesLink_data() {
    QTest::addColumn<QString>("skill");
    QTest::addColumn<QString>("title");    // the Claude Code submenu's title afterwards
    QTest::addColumn<QString>("item");     // the skill's line afterwards
    QTest::addColumn<QString>("pointsAt"); // where the link points afterwards; empty when there is none
    QTest::addColumn<bool>("failed");

    QTest::newRow("not linked: enabled") << "free"
                                         << "Claude Code（已启用 2） >"
                                         << "    ✓ Free (writing)"
                                         << "writing/free" << false;
    QTest::newRow("linked: disabled") << "linked"
                                      << "Claude Code（已启用 0） >"
                                      << "    Linked (tools)"
                                      << "" << false;
    // A link the user made to a folder outside the repository is theirs: the menu never replaces it, it says why.
    QTest::newRow("user's own link elsewhere: kept") << "foreign"
                                                     << "Claude Code（已启用 1） >"
                                                     << "    Foreign (tools)"
                                                     << "~/elsewhere/foreign" << true;
    QTest::newRow("real folder in the way: refused") << "blocked"
                                                     << "Claude Code（已启用 1） >"
                                                     << "    Blocked (writing)"
                                                     << "" << true;
}

void MenuBarTest::choosingSkillTogglesLink() {
    QFETCH(QString, skill);
    QFETCH(QString, title);
    QFETCH(QString, item);
    QFETCH(QString, pointsAt);
    QFETCH(bool, failed);
    Menu m(linkStates);
    const QStringList before = TestSupport::snapshotTree(m.fixture.path(".claude/skills/blocked"));

    m.open();
    const QString id = (skill == "free" || skill == "blocked" ? "writing/" : "tools/") + skill;
    QMenu* claude = m.menu->findChild<QMenu*>("agentMenu:claude");
    QVERIFY(claude);
    claude->findChild<QAction*>("skill:" + id)->trigger();

    const QString linkPath = m.fixture.path(".claude/skills/" + skill);
    if (pointsAt.isEmpty())
        QVERIFY(FileSystem::entryType(linkPath) != FileSystem::FileType::symlink);
    else if (pointsAt.startsWith("~/"))
        QCOMPARE(FileSystem::symlinkTarget(linkPath), m.fixture.path(pointsAt.mid(2)));
    else
        QCOMPARE(FileSystem::symlinkTarget(linkPath), m.fixture.root() + "/" + pointsAt);
    QCOMPARE(ErrorAlert::of(*m.store).message().has_value(), failed);
    // Nothing of a real folder is ever touched.
    QCOMPARE(TestSupport::snapshotTree(m.fixture.path(".claude/skills/blocked")), before);

    // Reopened, the menu shows the new state without any reload.
    const QStringList lines = m.open();
    QVERIFY2(lines.contains(title), qPrintable(lines.join('\n')));
    QVERIFY2(lines.contains(item), qPrintable(lines.join('\n')));
}

void MenuBarTest::choosingPluginSwitchesIt() {
    Menu m([](StoreFixture& f) {
        twoAgents(f);
        TestSupport::writeFile(f.path(".codex/config.toml"), "# mine\n[plugins.\"github@openai\"]\nenabled = false\n");
    });
    QVERIFY(m.open().contains("官方插件（0/1） >"));
    m.action("plugin:codex:github@openai")->trigger();
    QCOMPARE(TestSupport::readFile(m.fixture.path(".codex/config.toml")),
             "# mine\n[plugins.\"github@openai\"]\nenabled = true\n");
    const QStringList lines = m.open();
    QVERIFY(lines.contains("官方插件（1/1） >"));
    QVERIFY(lines.contains("    ✓ Codex: github"));
}

void MenuBarTest::choosingProjectOpensWindowOnIt() {
    Menu m([](StoreFixture& f) {
        TestSupport::makeDirectory(f.path("work/app"));
        ProjectStore(f.projectsFile()).save({ProjectItem(f.path("work/app"))});
    });
    m.open();
    const ProjectItem project = m.store->projects().value(0);
    m.action("project:" + project.id)->trigger();
    QCOMPARE(m.state->selectedSidebarItem(), std::optional(SidebarSelection::project(project.id)));
    QCOMPARE(m.openedMainWindow, 1);

    m.action("openMainWindowAction")->trigger();
    QCOMPARE(m.openedMainWindow, 2);
    QCOMPARE(m.state->selectedSidebarItem(), std::optional(SidebarSelection::project(project.id)));
}

void MenuBarTest::refreshPicksUpOutsideLinks() {
    Menu m(linkStates);
    QVERIFY(m.open().contains("Codex（已启用 0） >"));
    TestSupport::makeSymlink(m.fixture.root() + "/writing/free", m.fixture.path(".codex/skills/free"));
    // The store has not looked yet: the menu still shows what it knew.
    QVERIFY(m.open().contains("Codex（已启用 0） >"));

    m.action("refreshAction")->trigger();
    const QStringList lines = m.open();
    QVERIFY(lines.contains("Codex（已启用 1） >"));
    QCOMPARE(
        lines.mid(lines.indexOf("Codex（已启用 1） >") + 1, 4),
        (QStringList{"    Foreign (tools)", "    Linked (tools)", "    Blocked (writing)", "    ✓ Free (writing)"}));
}

QTEST_MAIN(MenuBarTest)
#include "tst_menubar.moc"

void MenuBarTest::longListsAreGroupedByRepositoryGroup_data() {
    QTest::addColumn<int>("skillCount");
    QTest::addColumn<QStringList>("expected"); // Claude Code's submenu, first and last lines

    QTest::newRow("thirty: one item per skill")
        << 30 << QStringList{"✓ s01 (alpha)", "s02 (alpha)", "s29 (beta)", "s30 (beta)"};
    QTest::newRow("thirty-one: a submenu per group")
        << 31 << QStringList{"alpha（1/3） >", "    ✓ s01", "    s29", "    s30"};
}

void MenuBarTest::longListsAreGroupedByRepositoryGroup() {
    QFETCH(int, skillCount);
    QFETCH(QStringList, expected);
    Menu m([&](StoreFixture& f) {
        twoAgents(f);
        // s01, s02 and s31 in "alpha", the rest in "beta".
        for (int i = 1; i <= skillCount; ++i) {
            const QString name = QString("s%1").arg(i, 2, 10, QChar('0'));
            f.addSkill(i <= 2 || i == 31 ? "alpha" : "beta", name, name);
        }
        TestSupport::makeSymlink(f.root() + "/alpha/s01", f.path(".claude/skills/s01"));
    });
    m.open();
    QMenu* claude = m.menu->findChild<QMenu*>("agentMenu:claude");
    QVERIFY(claude);
    const QStringList lines = menuLines(claude);
    const QStringList ends = lines.mid(0, 2) + lines.mid(lines.size() - 2);
    QVERIFY2(ends == expected, qPrintable(lines.join('\n')));
    QCOMPARE(lines.size(), skillCount > MenuBarContentView::maximumUngroupedSkills ? skillCount + 2 : skillCount);

    // An item inside a group's submenu still switches the link.
    claude->findChild<QAction*>("skill:beta/s10")->trigger();
    QCOMPARE(FileSystem::symlinkTarget(m.fixture.path(".claude/skills/s10")), m.fixture.root() + "/beta/s10");
    m.open();
    const QStringList after = menuLines(m.menu->findChild<QMenu*>("agentMenu:claude"));
    QVERIFY2(after.contains(skillCount > 30 ? "    ✓ s10" : "✓ s10 (beta)"), qPrintable(after.join('\n')));
}
