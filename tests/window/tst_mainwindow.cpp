#include "tests/store/StoreFixture.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/window/ShellTestSupport.h"
#include "window/shared/ErrorAlert.h"
#include "window/shared/IconTheme.h"
#include "window/shell/MainSplitView.h"
#include "window/shell/MainWindow.h"
#include "window/shell/SidebarModel.h"
#include "window/shell/SidebarView.h"
#include "window/shell/WindowState.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolButton>

#include <functional>

using ShellTestSupport::screenName;
using ShellTestSupport::sidebarRows;
using Setup = std::function<void(StoreFixture&)>;
Q_DECLARE_METATYPE(Setup)
using Selection = std::function<void(WindowState*)>;
Q_DECLARE_METATYPE(Selection)

namespace {

// A store on a fake home and the real window on it, shown.
struct Window {
    explicit Window(const Setup& setup = {}) {
        if (setup)
            setup(fixture);
        store = &fixture.make();
        window = std::make_unique<MainWindow>(store);
        state = window->state();
        window->show();
        QApplication::setActiveWindow(window.get());
    }
    ~Window() { window.reset(); }

    SidebarView* sidebar() const { return window->splitView()->sidebar(); }
    QListView* list() const { return sidebar()->listView(); }
    // The list showing that row: the scrolling one or the system section pinned below it.
    QListView* list(const QString& title) const { return sidebar()->listViewShowing(row(title)); }
    // The highlighted row's title, whichever list shows it; empty unless exactly one row is highlighted.
    QString highlighted() const {
        QModelIndexList selected = list()->selectionModel()->selectedIndexes();
        selected += sidebar()->pinnedListView()->selectionModel()->selectedIndexes();
        return selected.size() == 1 ? selected.first().data().toString() : QString();
    }
    QModelIndex row(const QString& title) const {
        const QModelIndexList found =
            sidebar()->model()->match(sidebar()->model()->index(0, 0), Qt::DisplayRole, title, 1, Qt::MatchExactly);
        return found.value(0);
    }
    void click(const QString& title) const {
        const QModelIndex index = row(title);
        QVERIFY2(index.isValid(), qPrintable(title));
        QListView* shown = list(title);
        shown->scrollTo(index);
        QTest::mouseClick(shown->viewport(), Qt::LeftButton, {}, shown->visualRect(index).center());
    }

    StoreFixture fixture;
    SkillsStore* store = nullptr;
    WindowState* state = nullptr;
    std::unique_ptr<MainWindow> window;
};

void makeProject(StoreFixture& fixture, const QString& name) {
    TestSupport::makeDirectory(fixture.path("work/" + name));
    QList<ProjectItem> projects = ProjectStore(fixture.projectsFile()).load();
    projects.append(ProjectItem(fixture.path("work/" + name)));
    ProjectStore(fixture.projectsFile()).save(projects);
}

QByteArray leaderboard(int count) {
    QByteArray skills;
    for (int index = 0; index < count; ++index) {
        if (index)
            skills += ",";
        skills += R"({"source": "owner/repo", "skillId": "s)" + QByteArray::number(index) + R"(", "name": "S)" +
                  QByteArray::number(index) + R"(", "installs": 10})";
    }
    return R"({"skills": [)" + skills + "]}";
}

std::unique_ptr<QMimeData> urls(const QList<QUrl>& list) {
    auto mime = std::make_unique<QMimeData>();
    mime->setUrls(list);
    return mime;
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void windowTitleAndSizes();
    void listTakesItsShareOfAWideWindow_data();
    void listTakesItsShareOfAWideWindow();
    void sidebarRowsAndCounts_data();
    void sidebarRowsAndCounts();
    void registryCountAppearsOnlyAfterLoad();
    void projectCountAppearsFromOneMount();
    void sidebarModelIsSound();

    void clickingRowSwitchesColumns_data();
    void clickingRowSwitchesColumns();
    void storeSelectionMovesHighlight();
    void arrowKeysStepOverSectionTitles_data();
    void arrowKeysStepOverSectionTitles();

    void dropAddsOnlyFolders_data();
    void dropAddsOnlyFolders();
    void projectContextMenu();
    void addButtonPicksProject();
    void missingFileManagerOrTerminalShowsAlert_data();
    void missingFileManagerOrTerminalShowsAlert();
    void systemSectionStaysInViewWithManyGroups();
    void errorCountShowsOnlySkillsWithErrors();

    void everyScreenFitsAtMinimumSize_data();
    void everyScreenFitsAtMinimumSize();
    void detailHeaderButtonsStayInViewAtMinimumSize_data();
    void detailHeaderButtonsStayInViewAtMinimumSize();
    void longFailureLeadsWithItsFirstLineAndScrolls();
    void errorAlertShowsAndClears_data();
    void errorAlertShowsAndClears();
    void failureWhileWindowHiddenShowsWhenOpened();
    void unreadableSourceRecordsShowInTheAlertOnce();
    void cloneDialogFollowsFlag();

    void ctrlFFocusesSearchField();
    void ctrlRReloads();
};

void MainWindowTest::initTestCase() {
    IconTheme::install(QApplication::palette().color(QPalette::Text));
}

void MainWindowTest::cleanup() {
    // Alerts and menus are top-level widgets of their own; none may leak into the next test.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMenu*>(widget) || qobject_cast<QDialog*>(widget))
            delete widget;
    }
}

void MainWindowTest::windowTitleAndSizes() {
    Window w;
    QCOMPARE(w.window->windowTitle(), "Corvala");
    QCOMPARE(w.window->size(), QSize(1120, 720));
    QCOMPARE(w.window->splitView()->minimumSize(), QSize(960, 620));
    QSplitter* splitter = w.window->splitView()->splitter();
    QCOMPARE(w.sidebar()->minimumWidth(), 180);
    QCOMPARE(w.sidebar()->maximumWidth(), 260);
    QTRY_COMPARE(splitter->sizes().value(0), 210);
    QCOMPARE(splitter->sizes().value(1), 340);
}

// On a wide window the list gets part of the extra width (up to its maximum) instead of staying at its ideal width
// while names are cut; a window made wider later shares out the gain the same way.
void MainWindowTest::listTakesItsShareOfAWideWindow_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("listWidth");
    QTest::addColumn<int>("widened"); // the list once the window is 300 wider
    // Three tenths of the room beside the sidebar (the room: the width less the two 1-pixel handles).
    QTest::newRow("default size: the ideal width") << 1120 << 340 << 362;
    QTest::newRow("1600: three tenths beside the sidebar") << 1600 << 416 << 460;
    QTest::newRow("very wide: the list's maximum") << 2600 << 460 << 460;
}

void MainWindowTest::listTakesItsShareOfAWideWindow() {
    QFETCH(int, width);
    QFETCH(int, listWidth);
    QFETCH(int, widened);
    StoreFixture fixture;
    MainWindow window(&fixture.make());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Sized once shown: the offscreen screen is narrower than these windows and would hold back a hidden one.
    window.resize(width, 720);
    QSplitter* splitter = window.splitView()->splitter();
    QTRY_COMPARE(splitter->sizes().value(1), listWidth);

    window.resize(width + 300, 720);
    QTRY_COMPARE(splitter->sizes().value(1), widened);
    // Back to the width it had: the same list width again.
    window.resize(width, 720);
    QTRY_COMPARE(splitter->sizes().value(1), listWidth);
}

void MainWindowTest::sidebarRowsAndCounts_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QStringList>("expected");

    const QString hint = "~ 拖拽文件夹到此处或点击 + 添加项目";
    QTest::newRow("no repository, no projects")
        << Setup() << QStringList{"# 全局仓库",   "全部 Skills 0", "技能市场", "# 我的项目",  hint,
                                  "# 系统与同步", "插件开关 0",    "仓库 Git", "环境与设置 !"};
    QTest::newRow("empty repository") << Setup([](StoreFixture& f) { TestSupport::makeDirectory(f.root()); })
                                      << QStringList{"# 全局仓库",   "全部 Skills 0", "技能市场", "# 我的项目", hint,
                                                     "# 系统与同步", "插件开关 0",    "仓库 Git", "环境与设置"};
    QTest::newRow("groups, projects, plugins") << Setup([](StoreFixture& f) {
        f.addSkill("agents", "a");
        f.addSkill("agents", "b");
        f.addSkill("数据 分析", "c");
        // Shown in the saved order.
        makeProject(f, "beta");
        makeProject(f, "alpha");
        // One skill mounted into alpha before the store looks.
        TestSupport::makeSymlink(f.root() + "/agents/a", f.path("work/alpha/.agents/skills/a"));
        TestSupport::writeFile(f.path(".codex/config.toml"),
                               "[plugins.\"p@m\"]\nenabled = true\n[plugins.\"q@m\"]\nenabled = false\n");
        TestSupport::writeFile(f.path(".claude/settings.json"), R"({"enabledPlugins": {"r@m": true}})");
    }) << QStringList{"# 全局仓库", "全部 Skills 3", "技能市场",     "agents 2",   "数据 分析 1", "# 我的项目",
                      "beta",       "alpha 1",       "# 系统与同步", "插件开关 3", "仓库 Git",    "环境与设置"};
    QTest::newRow("repository with uncommitted changes") << Setup([](StoreFixture& f) {
        f.addSkill("agents", "a");
        f.addSkill("agents", "b");
        QVERIFY(StoreFixture::git(f.root(), {"init", "-q"}));
    }) << QStringList{"# 全局仓库", "全部 Skills 2", "技能市场",   "agents 2",   "# 我的项目",
                      hint,         "# 系统与同步",  "插件开关 0", "仓库 Git 1", "环境与设置"};
}

void MainWindowTest::sidebarRowsAndCounts() {
    QFETCH(Setup, setup);
    QFETCH(QStringList, expected);
    Window w(setup);
    // The git count arrives from a background inspection.
    QTRY_COMPARE(sidebarRows(w.sidebar()->model()), expected);
}

void MainWindowTest::registryCountAppearsOnlyAfterLoad() {
    LocalHttpServer server;
    QVERIFY(server.isListening());
    server.setResponse("/api/skills/all-time/0", 200, leaderboard(2));
    RegistryEndpoints endpoints;
    endpoints.registryBaseURL = server.baseURL();
    endpoints.codeHostWebOrigin = server.baseURL() + "/";
    endpoints.codeHostRawOrigin = server.baseURL() + "/";

    auto fixture = std::make_unique<StoreFixture>(endpoints);
    SkillsStore& store = fixture->make();
    WindowState state(&store);
    SidebarView sidebar(&store, &state);
    QCOMPARE(sidebarRows(sidebar.model()).value(2), "技能市场");

    RegistryModel::of(store).loadSkills(false);
    QTRY_COMPARE(sidebarRows(sidebar.model()).value(2), "技能市场 2");
    QTRY_VERIFY(RegistryModel::of(store).loadingPreviewIDs().isEmpty());

    // An empty answer takes the count away again.
    server.setResponse("/api/search?q=none&limit=30", 200, leaderboard(0));
    RegistryModel::of(store).setSearchText("none");
    RegistryModel::of(store).loadSkills(true);
    QTRY_COMPARE(sidebarRows(sidebar.model()).value(2), "技能市场");
}

void MainWindowTest::projectCountAppearsFromOneMount() {
    Window w([](StoreFixture& f) {
        f.addSkill("agents", "a");
        f.addSkill("agents", "b");
        makeProject(f, "app");
    });
    const ProjectItem project = w.store->projects().value(0);
    QVERIFY(sidebarRows(w.sidebar()->model()).contains("app"));

    w.store->linkActions().setProjectEnabled(true, w.fixture.skill("agents/a"), project);
    QVERIFY(sidebarRows(w.sidebar()->model()).contains("app 1"));
    w.store->linkActions().setProjectEnabled(true, w.fixture.skill("agents/b"), project);
    QVERIFY(sidebarRows(w.sidebar()->model()).contains("app 2"));
    w.store->linkActions().setProjectEnabled(false, w.fixture.skill("agents/a"), project);
    w.store->linkActions().setProjectEnabled(false, w.fixture.skill("agents/b"), project);
    QVERIFY(sidebarRows(w.sidebar()->model()).contains("app"));
}

// The model stays consistent through resets (rows added and removed) and in-place count changes.
void MainWindowTest::sidebarModelIsSound() {
    StoreFixture fixture;
    fixture.addSkill("g1", "a");
    SkillsStore& store = fixture.make();
    SidebarModel model(&store);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    fixture.addSkill("g2", "b");
    store.reload();
    TestSupport::makeDirectory(fixture.path("p"));
    store.projectActions().addProject(fixture.path("p"));
    store.linkActions().setProjectEnabled(true, fixture.skill("g1/a"), store.projects().value(0));
    store.projectActions().removeProject(store.projects().value(0));
    QCOMPARE(sidebarRows(&model).mid(3, 2), (QStringList{"g1 1", "g2 1"}));
    QVERIFY(!model.flags(model.index(0, 0)).testFlag(Qt::ItemIsSelectable));
}

void MainWindowTest::clickingRowSwitchesColumns_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<SidebarSelection>("selection");
    QTest::addColumn<QString>("middle");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");

    QTest::newRow("registry") << "技能市场" << SidebarSelection::registry() << "SkillRegistryListView"
                              << "SkillRegistryDetailView" << 300 << 520;
    QTest::newRow("group") << "tools" << SidebarSelection::group("tools") << "SkillListView"
                           << "SkillDetailView" << 280 << 460;
    QTest::newRow("other group") << "writing" << SidebarSelection::group("writing") << "SkillListView"
                                 << "SkillDetailView" << 280 << 460;
    QTest::newRow("project") << "app" << SidebarSelection() << "SkillListView"
                             << "SkillDetailView" << 280 << 460;
    QTest::newRow("plugins") << "插件开关" << SidebarSelection::plugins() << "PluginsListView"
                             << "PluginDetailView" << 280 << 460;
    QTest::newRow("git") << "仓库 Git" << SidebarSelection::gitStatus() << "GitChangesListView"
                         << "GitActionsDetailView" << 280 << 460;
    QTest::newRow("environment") << "环境与设置" << SidebarSelection::environment() << "EnvironmentListView"
                                 << "EnvironmentDetailView" << 300 << 480;
    QTest::newRow("all") << "全部 Skills" << SidebarSelection::all() << "SkillListView"
                         << "SkillDetailView" << 280 << 460;
}

void MainWindowTest::clickingRowSwitchesColumns() {
    QFETCH(QString, row);
    QFETCH(SidebarSelection, selection);
    QFETCH(QString, middle);
    QFETCH(QString, detail);
    QFETCH(int, minimum);
    QFETCH(int, maximum);

    Window w([](StoreFixture& f) {
        f.addSkill("tools", "a");
        f.addSkill("writing", "b");
        makeProject(f, "app");
    });
    if (row == "app")
        selection = SidebarSelection::project(w.store->projects().value(0).id);
    // Start somewhere else so that every row is a real switch.
    w.state->setSelectedSidebarItem(selection.kind == SidebarSelection::Kind::all ? SidebarSelection::plugins()
                                                                                  : SidebarSelection::all());
    const QPointer<QWidget> oldMiddle = w.window->splitView()->middleColumn();
    const QPointer<QWidget> oldDetail = w.window->splitView()->detailColumn();

    w.click(row);
    QCOMPARE(w.state->selectedSidebarItem(), std::optional(selection));
    MainSplitView* split = w.window->splitView();
    QCOMPARE(screenName(split->middleColumn()), middle);
    QCOMPARE(screenName(split->detailColumn()), detail);
    QVERIFY(split->middleColumn() != oldMiddle && split->detailColumn() != oldDetail);
    QVERIFY(split->middleColumn()->isVisible() && split->detailColumn()->isVisible());
    QWidget* middleHost = split->middleColumn()->parentWidget();
    QCOMPARE(middleHost->minimumWidth(), minimum);
    QCOMPARE(middleHost->maximumWidth(), maximum);
    const int width = split->splitter()->sizes().value(1);
    QVERIFY2(width >= minimum && width <= maximum, qPrintable(QString::number(width)));
    // The screens that were replaced are gone once the event loop has run.
    QTRY_VERIFY(!oldMiddle && !oldDetail);
}

void MainWindowTest::storeSelectionMovesHighlight() {
    Window w([](StoreFixture& f) { f.addSkill("tools", "a"); });
    const auto highlighted = [&] { return w.highlighted(); };
    QCOMPARE(highlighted(), "全部 Skills");
    w.state->setSelectedSidebarItem(SidebarSelection::group("tools"));
    QCOMPARE(highlighted(), "tools");
    QCOMPARE(screenName(w.window->splitView()->middleColumn()), "SkillListView");
    w.state->setSelectedSidebarItem(SidebarSelection::gitStatus());
    QCOMPARE(highlighted(), "仓库 Git");
    QCOMPARE(screenName(w.window->splitView()->middleColumn()), "GitChangesListView");
    // Section titles and the hint take no clicks: the highlight stays where it was.
    for (const char* title : {"系统与同步", "拖拽文件夹到此处或点击 + 添加项目"}) {
        w.click(title);
        QCOMPARE(highlighted(), "仓库 Git");
        QCOMPARE(w.state->selectedSidebarItem(), std::optional(SidebarSelection::gitStatus()));
    }
    QTest::mouseClick(w.list("仓库 Git")->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      w.list("仓库 Git")->visualRect(w.row("仓库 Git")).center());
    QCOMPARE(highlighted(), "仓库 Git");
    w.state->setSelectedSidebarItem(std::nullopt);
    QCOMPARE(highlighted(), QString());
    QCOMPARE(screenName(w.window->splitView()->middleColumn()), "SkillListView");
}

void MainWindowTest::arrowKeysStepOverSectionTitles_data() {
    QTest::addColumn<bool>("withProject");
    QTest::addColumn<QStringList>("down");

    QTest::newRow("hint line skipped") << false
                                       << QStringList{"技能市场", "插件开关", "仓库 Git", "环境与设置", "环境与设置"};
    QTest::newRow("project reached") << true << QStringList{"技能市场", "app", "插件开关", "仓库 Git", "环境与设置"};
}

void MainWindowTest::arrowKeysStepOverSectionTitles() {
    QFETCH(bool, withProject);
    QFETCH(QStringList, down);
    Window w([&](StoreFixture& f) {
        TestSupport::makeDirectory(f.root());
        if (withProject)
            makeProject(f, "app");
    });
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    w.list()->setFocus();
    const auto highlighted = [&] { return w.highlighted(); };
    // The keys go on from one list to the other as if they were one.
    const auto focused = [&] {
        return w.sidebar()->pinnedListView()->hasFocus() ? w.sidebar()->pinnedListView() : w.list();
    };

    QStringList visited;
    for (int step = 0; step < down.size(); ++step) {
        QTest::keyClick(focused(), Qt::Key_Down);
        visited << highlighted();
    }
    QCOMPARE(visited, down);
    // The store follows the keyboard too.
    QCOMPARE(w.state->selectedSidebarItem(), std::optional(SidebarSelection::environment()));

    QStringList up;
    for (int step = 0; step < down.size(); ++step) {
        QTest::keyClick(focused(), Qt::Key_Up);
        up << highlighted();
    }
    QStringList expectedUp = down;
    std::reverse(expectedUp.begin(), expectedUp.end());
    expectedUp = expectedUp.mid(2) << "全部 Skills"
                                   << "全部 Skills";
    if (withProject)
        expectedUp = QStringList{"仓库 Git", "插件开关", "app", "技能市场", "全部 Skills"};
    QCOMPARE(up, expectedUp);
}

void MainWindowTest::dropAddsOnlyFolders_data() {
    QTest::addColumn<QStringList>("dropped"); // relative to the fake home; "http:" entries are web addresses
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("projects");

    QTest::newRow("file and folder") << QStringList{"notes.txt", "folder-a"} << true << QStringList{"folder-a"};
    QTest::newRow("two folders") << QStringList{"folder-b", "folder-a"} << true << QStringList{"folder-a", "folder-b"};
    QTest::newRow("only files") << QStringList{"notes.txt"} << false << QStringList{};
    QTest::newRow("missing path") << QStringList{"gone"} << false << QStringList{};
    QTest::newRow("link to a folder") << QStringList{"link-to-a"} << true << QStringList{"link-to-a"};
    QTest::newRow("web address") << QStringList{"http://example.invalid/x"} << false << QStringList{};
    QTest::newRow("nothing") << QStringList{} << false << QStringList{};
}

void MainWindowTest::dropAddsOnlyFolders() {
    QFETCH(QStringList, dropped);
    QFETCH(bool, accepted);
    QFETCH(QStringList, projects);
    Window w([](StoreFixture& f) {
        TestSupport::makeDirectory(f.path("folder-a"));
        TestSupport::makeDirectory(f.path("folder-b"));
        TestSupport::writeFile(f.path("notes.txt"), "x");
        TestSupport::makeSymlink(f.path("folder-a"), f.path("link-to-a"));
    });

    QList<QUrl> list;
    for (const QString& item : dropped)
        list << (item.startsWith("http:") ? QUrl(item) : QUrl::fromLocalFile(w.fixture.path(item)));
    const auto mime = urls(list);
    const QPoint position = w.list()->visualRect(w.row("全部 Skills")).center();
    const QPoint target = w.list()->mapTo(w.sidebar(), position);
    // As a real drag does: enter, then drop where the enter was accepted.
    QDragEnterEvent enter(target, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(w.sidebar(), &enter);
    QDropEvent drop(QPointF(target), Qt::CopyAction, mime.get(), Qt::LeftButton, {});
    drop.ignore();
    QApplication::sendEvent(w.sidebar(), &drop);

    QStringList names;
    for (const ProjectItem& project : w.store->projects())
        names << project.name;
    QCOMPARE(names, projects);
    QCOMPARE(drop.isAccepted(), accepted);
    QCOMPARE(ErrorAlert::of(*w.store).message(), std::nullopt);
}

void MainWindowTest::projectContextMenu() {
    Window w([](StoreFixture& f) {
        makeProject(f, "app");
        makeProject(f, "other");
    });
    const ProjectItem project = w.store->projects().value(0);
    const auto openMenu = [&]() -> QMenu* {
        const QPoint position = w.list()->visualRect(w.row("app")).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, position, w.list()->viewport()->mapToGlobal(position));
        QApplication::sendEvent(w.list()->viewport(), &event);
        return w.sidebar()->findChild<QMenu*>("projectContextMenu");
    };

    QMenu* menu = openMenu();
    QVERIFY(menu);
    QCOMPARE(ShellTestSupport::menuLines(menu),
             (QStringList{"✓ 在文件管理器中显示", "✓ 在终端打开", "---", "✓ 移除项目"}));
    // Removing is marked as the one action that takes something away.
    const QImage trash = menu->findChild<QAction*>("removeProjectAction")->icon().pixmap(16, 16).toImage();
    const auto ink = [](const QImage& image) {
        QColor found;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() == 255)
                    found = image.pixelColor(x, y);
        return found;
    };
    const QColor colour = ink(trash);
    QVERIFY2(colour.red() > 2 * colour.green() && colour.red() > 2 * colour.blue(), qPrintable(colour.name()));
    menu->findChild<QAction*>("revealProjectAction")->trigger();
    QCOMPARE(w.fixture.platform.revealedPaths, QList<QStringList>{{project.path}});
    menu->findChild<QAction*>("openProjectInTerminalAction")->trigger();
    QCOMPARE(w.fixture.platform.terminalDirectories, QStringList{project.path});
    menu->findChild<QAction*>("removeProjectAction")->trigger();
    QCOMPARE(w.store->projects().size(), 1);
    QCOMPARE(w.store->projects().value(0).name, "other");
    menu->close();

    // Other rows have no menu.
    QTRY_VERIFY(!w.sidebar()->findChild<QMenu*>("projectContextMenu"));
    QListView* pinned = w.list("插件开关");
    const QPoint position = pinned->visualRect(w.row("插件开关")).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, position, pinned->viewport()->mapToGlobal(position));
    QApplication::sendEvent(pinned->viewport(), &event);
    QVERIFY(!w.sidebar()->findChild<QMenu*>("projectContextMenu"));
}

void MainWindowTest::missingFileManagerOrTerminalShowsAlert_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("message");
    QTest::newRow("reveal") << "revealProjectAction"
                            << "没有找到可用的文件管理器，无法显示：";
    QTest::newRow("terminal") << "openProjectInTerminalAction"
                              << "没有找到可用的终端程序，无法打开：";
}

void MainWindowTest::missingFileManagerOrTerminalShowsAlert() {
    QFETCH(QString, action);
    QFETCH(QString, message);
    Window w([](StoreFixture& f) { makeProject(f, "app"); });
    w.fixture.platform.hasFileManager = false;
    w.fixture.platform.hasTerminal = false;
    QListView* list = w.list("app");
    const QPoint position = list->visualRect(w.row("app")).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, position, list->viewport()->mapToGlobal(position));
    QApplication::sendEvent(list->viewport(), &event);
    w.sidebar()->findChild<QMenu*>("projectContextMenu")->findChild<QAction*>(action)->trigger();

    QTRY_VERIFY(w.window->splitView()->errorAlert());
    const QString text = w.window->splitView()->errorAlert()->text();
    QVERIFY2(text.startsWith(message + w.store->projects().value(0).path), qPrintable(text));
}

// Thirty-six groups are taller than the window; the system rows stay on screen and the groups scroll.
void MainWindowTest::systemSectionStaysInViewWithManyGroups() {
    Window w([](StoreFixture& f) {
        for (int i = 0; i < 36; ++i)
            f.addSkill(QString("group-%1").arg(i, 2, 10, QChar('0')), "s");
    });
    w.window->resize(w.window->minimumSize());
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    for (const QString title : {"系统与同步", "插件开关", "仓库 Git", "环境与设置"}) {
        QListView* shown = w.list(title);
        const QRect rect = shown->visualRect(w.row(title));
        QVERIFY2(shown->isVisible() && shown->viewport()->rect().contains(rect), qPrintable(title));
        const QRect inWindow(shown->viewport()->mapTo(w.window.get(), rect.topLeft()), rect.size());
        QVERIFY2(w.window->rect().contains(inWindow), qPrintable(title));
    }
    QVERIFY(w.list()->verticalScrollBar()->maximum() > 0);
    w.click("环境与设置");
    QCOMPARE(w.state->selectedSidebarItem(), std::optional(SidebarSelection::environment()));
    QCOMPARE(w.highlighted(), "环境与设置");
    w.click("group-35");
    QCOMPARE(w.highlighted(), "group-35");
}

void MainWindowTest::errorCountShowsOnlySkillsWithErrors() {
    Window w([](StoreFixture& f) {
        f.addSkill("tools", "clean", "clean", "Fine");
        f.addSkill("tools", "broken", "broken", "Use when: asked");
        f.addSkill("docs", "readme", "Readme", "Explains");
    });
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    w.click("tools");
    const QModelIndex all = w.row("全部 Skills");
    // "Readme" breaks only the format's name rule, which no agent enforces: a warning, not counted.
    QCOMPARE(all.data(SidebarModel::ErrorCountRole).toInt(), 1);
    const QRect badge = w.sidebar()->errorBadgeRect(all);
    QVERIFY(!badge.isEmpty());
    QTest::mouseClick(w.list("全部 Skills")->viewport(), Qt::LeftButton, {}, badge.center());
    QCOMPARE(w.state->selectedSidebarItem(), std::optional(SidebarSelection::all()));
    QStringList shown;
    for (const SkillItem& skill : w.state->filteredSkills())
        shown << skill.id;
    QCOMPARE(shown, QStringList({"tools/broken"}));
    auto* search = w.window->findChild<QLineEdit*>("searchField");
    QTRY_VERIFY(search && search->text() == SkillsStore::errorsFilterWord);
    search->clear();
    QCOMPARE(w.state->filteredSkills().size(), 3);
    QVERIFY(w.sidebar()->errorBadgeRect(w.row("tools")).isEmpty());
}

void MainWindowTest::addButtonPicksProject() {
    Window w([](StoreFixture& f) { TestSupport::makeDirectory(f.path("picked")); });
    auto* button = w.sidebar()->findChild<QToolButton*>("addProjectButton");
    QVERIFY(button);
    QCOMPARE(button->toolTip(), "添加本地项目目录");
    QVERIFY(button->isVisible());

    w.fixture.platform.chooserAnswers.append(w.fixture.path("picked"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(w.store->projects().value(0).name, "picked");
    // The button survives the sidebar's rows being rebuilt.
    QTRY_COMPARE(w.sidebar()->findChildren<QToolButton*>("addProjectButton").size(), 1);
    QVERIFY(w.sidebar()->findChild<QToolButton*>("addProjectButton")->isVisible());
    QCOMPARE(w.fixture.platform.chooserRequests.size(), 1);
}

void MainWindowTest::everyScreenFitsAtMinimumSize_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<Selection>("select");
    QTest::addColumn<QStringList>("controls");

    const Setup home = [](StoreFixture& f) {
        f.addSkill("visual-design-and-generative-art", "algorithmic-art-generator-studio-edition",
                   "algorithmic-art-generator-studio-edition",
                   "用于生成算法艺术作品的技能，支持多种风格的图形、动画与交互式画布，并可导出为高清图片或视频。");
        f.addSkill("tools", "lint", "Lint");
        TestSupport::makeDirectory(f.path("work/a-project-with-a-rather-long-folder-name/.git/info"));
        makeProject(f, "a-project-with-a-rather-long-folder-name");
        makeProject(f, "second");
    };
    const QStringList skillScreen{"searchField",       "agentBatchButton",   "refreshButton",
                                  "revealSkillButton", "openTerminalButton", "linkSwitch",
                                  "pickProjectButton", "sourceModeButton",   "agentLinksToggle"};
    QTest::newRow("skills, nine agents") << home << Selection([](WindowState* state) {
        state->setSelectedSkillID("visual-design-and-generative-art/algorithmic-art-generator-studio-edition");
    }) << skillScreen;
    QTest::newRow("skills in a project") << home << Selection([](WindowState* state) {
        state->setSelectedSidebarItem(SidebarSelection::project(state->store()->projects().first().id));
        state->setSelectedSkillID("visual-design-and-generative-art/algorithmic-art-generator-studio-edition");
    }) << QStringList{"searchField", "projectBatchButton", "refreshButton",   "openTerminalButton",
                      "linkSwitch",  "gitExcludeButton",   "sourceModeButton"};
    QTest::newRow("environment") << home << Selection([](WindowState* state) {
        state->setSelectedSidebarItem(SidebarSelection::environment());
    }) << QStringList{"redetectButton",        "changeRootButton",
                      "enableAllAgentsButton", "enableDetectedAgentsButton",
                      "addCustomAgentButton",  "configFileRevealButton",
                      "pickRootButton",        "cloneRepositoryButton",
                      "copyPromptButton"};
}

// At the smallest size the window allows, every control named is on screen, or a scroll bar brings it there.
void MainWindowTest::everyScreenFitsAtMinimumSize() {
    QFETCH(Setup, setup);
    QFETCH(Selection, select);
    QFETCH(QStringList, controls);
    Window w(setup);
    select(w.state);
    // Asked for less than the minimum, the window takes its minimum.
    w.window->resize(1, 1);
    QTRY_COMPARE(w.window->splitView()->size(), MainWindow::minimumContentSize);
    QApplication::processEvents();

    const QRect windowRect = w.window->rect();
    for (const QString& name : controls) {
        const QList<QWidget*> found = w.window->findChildren<QWidget*>(name);
        QVERIFY2(!found.isEmpty(), qPrintable(name));
        for (QWidget* control : found) {
            if (!control->isVisibleTo(w.window.get()))
                continue;
            // Scrolled into view by whatever scroll area holds it, as a user would with its scroll bars.
            for (QWidget* parent = control->parentWidget(); parent; parent = parent->parentWidget()) {
                if (auto* area = qobject_cast<QScrollArea*>(parent)) {
                    area->ensureWidgetVisible(control, 0, 0);
                    QApplication::processEvents();
                    const QRect inViewport(control->mapTo(area->viewport(), QPoint()), control->size());
                    QVERIFY2(area->viewport()->rect().contains(inViewport),
                             qPrintable(QString("%1 at %2,%3 %4x%5 outside its scroll area of %6x%7")
                                            .arg(name)
                                            .arg(inViewport.x())
                                            .arg(inViewport.y())
                                            .arg(inViewport.width())
                                            .arg(inViewport.height())
                                            .arg(area->viewport()->width())
                                            .arg(area->viewport()->height())));
                }
            }
            const QRect inWindow(control->mapTo(w.window.get(), QPoint()), control->size());
            QVERIFY2(windowRect.contains(inWindow), qPrintable(name + " outside the window"));
            // And not under a neighbouring column: inside the column that holds it.
            for (QWidget* column : {w.window->splitView()->middleColumn(), w.window->splitView()->detailColumn()}) {
                if (column->isAncestorOf(control)) {
                    const QRect inColumn(control->mapTo(column, QPoint()), control->size());
                    QVERIFY2(column->rect().contains(inColumn), qPrintable(name + " outside its column"));
                }
            }
        }
    }
}

void MainWindowTest::detailHeaderButtonsStayInViewAtMinimumSize_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("inProject");
    QTest::addColumn<bool>("compact");
    QTest::newRow("long name") << "visual-design-and-generative-art"
                               << "algorithmic-art-generator-studio-edition" << false << true;
    QTest::newRow("long name in a project") << "visual-design-and-generative-art"
                                            << "algorithmic-art-generator-studio-edition" << true << true;
    QTest::newRow("long Chinese name") << "设计"
                                       << "算法艺术生成器工作室版本与交互式画布导出工具" << false << true;
    QTest::newRow("short name") << "tools"
                                << "lint" << false << false;
}

// At the smallest window the header's buttons sit inside the visible part of the detail column, without scrolling
// sideways: they drop their text (kept as tooltip) before anything is pushed past the edge.
void MainWindowTest::detailHeaderButtonsStayInViewAtMinimumSize() {
    QFETCH(QString, group);
    QFETCH(QString, name);
    QFETCH(bool, inProject);
    QFETCH(bool, compact);
    Window w([&](StoreFixture& f) {
        f.addSkill(group, name, name, "说明");
        makeProject(f, "a-project-with-a-rather-long-folder-name");
    });
    if (inProject)
        w.state->setSelectedSidebarItem(SidebarSelection::project(w.store->projects().first().id));
    w.state->setSelectedSkillID(group + "/" + name);
    w.window->resize(1, 1);
    QTRY_COMPARE(w.window->splitView()->size(), MainWindow::minimumContentSize);
    QApplication::processEvents();

    auto* area = w.window->findChild<QScrollArea*>("detailScrollArea");
    QVERIFY(area);
    QCOMPARE(area->horizontalScrollBar()->value(), 0);
    for (const QString button : {"revealSkillButton", "openTerminalButton"}) {
        auto* control = area->findChild<QPushButton*>(button);
        QVERIFY2(control && control->isVisible(), qPrintable(button));
        const QRect inViewport(control->mapTo(area->viewport(), QPoint()), control->size());
        QVERIFY2(area->viewport()->rect().contains(inViewport),
                 qPrintable(QString("%1 at x %2, %3 wide, in a viewport %4 wide")
                                .arg(button)
                                .arg(inViewport.x())
                                .arg(inViewport.width())
                                .arg(area->viewport()->width())));
        QCOMPARE(control->text().isEmpty(), compact);
        QVERIFY(!control->toolTip().isEmpty());
    }
    // The name is all there, on as many lines as it takes.
    auto* shownName = area->findChild<QLabel*>("skillName");
    QVERIFY(area->viewport()->rect().contains(QRect(shownName->mapTo(area->viewport(), QPoint()), shownName->size())));
}

// Said when the window opens and again only when what is wrong with the file changes, not on every reload.
void MainWindowTest::unreadableSourceRecordsShowInTheAlertOnce() {
    QString file;
    Window w([&](StoreFixture& fixture) {
        fixture.addSkill("team", "pdf", "pdf");
        file = fixture.root() + "/.corvala-sources.json";
        QVERIFY(TestSupport::writeFile(file, "{"));
    });
    QTRY_VERIFY(w.window->splitView()->errorAlert());
    QVERIFY(w.window->splitView()->errorAlert()->text().contains(file));
    ErrorAlert::of(*w.store).dismiss();
    QTRY_VERIFY(!w.window->splitView()->errorAlert());

    w.store->reload();
    QVERIFY(!ErrorAlert::of(*w.store).message());
    QVERIFY(TestSupport::writeFile(file, "[]"));
    w.store->reload();
    QTRY_VERIFY(w.window->splitView()->errorAlert());
    QVERIFY(w.window->splitView()->errorAlert()->text().contains(file));
    QCOMPARE(TestSupport::readFile(file), QByteArray("[]"));
}

void MainWindowTest::longFailureLeadsWithItsFirstLineAndScrolls() {
    Window w;
    QStringList failures;
    for (int i = 0; i < 60; ++i)
        failures << QString("skill-%1: 目标位置已存在实体目录").arg(i);
    ErrorAlert::of(*w.store).report("0 个成功，60 个失败\n" + failures.join('\n'));
    QMessageBox* alert = w.window->splitView()->errorAlert();
    QVERIFY(alert);
    QTRY_VERIFY(alert->isVisible());
    QCOMPARE(alert->text(), "0 个成功，60 个失败");
    QCOMPARE(alert->detailedText(), failures.join('\n'));
    // The details are open and scroll: the alert stays within the screen however many lines there are.
    auto* details = alert->findChild<QTextEdit*>();
    QVERIFY(details);
    QTRY_VERIFY(details->isVisible());
    QVERIFY(alert->height() < 600);
    QVERIFY(alert->height() <= alert->screen()->availableGeometry().height());
    QScrollBar* scroll = details->verticalScrollBar();
    QVERIFY(scroll->maximum() > 0);
    QVERIFY(details->height() < details->document()->size().height());
    // The last failure can be reached.
    scroll->setValue(scroll->maximum());
    const QTextCursor last = details->cursorForPosition(QPoint(4, details->viewport()->height() - 4));
    QCOMPARE(last.block().text(), failures.last());

    // A one-line message has no details.
    ErrorAlert::of(*w.store).report("只有一行");
    QCOMPARE(alert->text(), "只有一行");
    QCOMPARE(alert->detailedText(), QString());
}

void MainWindowTest::errorAlertShowsAndClears_data() {
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("确定") << false;
    QTest::newRow("escape") << true;
}

void MainWindowTest::errorAlertShowsAndClears() {
    QFETCH(bool, byEscape);
    Window w;
    MainSplitView* split = w.window->splitView();
    QVERIFY(!split->errorAlert());

    // A real failure, as the window meets it: a path that is not a directory.
    w.window->state()->addProject(w.fixture.path("missing"));
    QMessageBox* alert = split->errorAlert();
    QVERIFY(alert);
    QTRY_VERIFY(alert->isVisible());
    QCOMPARE(alert->windowTitle(), "操作提示");
    QCOMPARE(alert->text(), "所选路径不是有效目录：" + w.fixture.path("missing"));
    QCOMPARE(alert->buttons().size(), 1);
    QCOMPARE(alert->buttons().value(0)->text(), "确定");

    // A newer failure replaces the text of the open alert.
    ErrorAlert::of(*w.store).report("第二条");
    QCOMPARE(split->errorAlert(), alert);
    QCOMPARE(alert->text(), "第二条");

    if (byEscape)
        QTest::keyClick(alert, Qt::Key_Escape);
    else
        QTest::mouseClick(alert->buttons().value(0), Qt::LeftButton);
    QCOMPARE(ErrorAlert::of(*w.store).message(), std::nullopt);
    QTRY_VERIFY(!split->errorAlert());
    QApplication::processEvents();
    QVERIFY(!split->errorAlert());

    // The next failure gets an alert of its own.
    ErrorAlert::of(*w.store).report("第三条");
    QVERIFY(split->errorAlert());
    QCOMPARE(split->errorAlert()->text(), "第三条");
}

void MainWindowTest::failureWhileWindowHiddenShowsWhenOpened() {
    Window w;
    w.window->hide();
    ErrorAlert::of(*w.store).report("关着窗口时失败");
    QVERIFY(!w.window->splitView()->errorAlert());
    w.window->show();
    QVERIFY(w.window->splitView()->errorAlert());
    QCOMPARE(w.window->splitView()->errorAlert()->text(), "关着窗口时失败");

    // Cleared elsewhere while open: the alert goes away.
    ErrorAlert::of(*w.store).dismiss();
    QTRY_VERIFY(!w.window->splitView()->errorAlert());
}

void MainWindowTest::cloneDialogFollowsFlag() {
    Window w;
    MainSplitView* split = w.window->splitView();
    w.state->setIsShowingCloneDialog(true);
    QVERIFY(split->cloneDialog());
    QTRY_VERIFY(split->cloneDialog()->isVisible());
    split->cloneDialog()->reject();
    QCOMPARE(w.state->isShowingCloneDialog(), false);
    QTRY_VERIFY(!split->cloneDialog());

    // The store closes it after a clone succeeded.
    w.state->setIsShowingCloneDialog(true);
    QVERIFY(split->cloneDialog());
    w.state->setIsShowingCloneDialog(false);
    QTRY_VERIFY(!split->cloneDialog());
}

void MainWindowTest::ctrlFFocusesSearchField() {
    Window w;
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    // The skill list's own field, found by the name every screen gives its search field.
    auto* field = w.window->splitView()->middleColumn()->findChild<QLineEdit*>("searchField");
    QVERIFY(field);
    field->setText("abc");
    w.list()->setFocus();
    QVERIFY(!field->hasFocus());

    QTest::keyClick(w.window.get(), Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(field->hasFocus());
    QCOMPARE(field->selectedText(), "abc");
}

void MainWindowTest::ctrlRReloads() {
    Window w([](StoreFixture& f) { f.addSkill("tools", "a"); });
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    QCOMPARE(sidebarRows(w.sidebar()->model()).value(1), "全部 Skills 1");
    w.fixture.addSkill("tools", "b");
    QCOMPARE(sidebarRows(w.sidebar()->model()).value(1), "全部 Skills 1");

    QTest::keyClick(w.window.get(), Qt::Key_R, Qt::ControlModifier);
    QCOMPARE(sidebarRows(w.sidebar()->model()).value(1), "全部 Skills 2");
}

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
