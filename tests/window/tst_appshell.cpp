#include "core/fs/FileSystem.h"
#include "store/SkillsStore.h"
#include "tests/support/ScriptedPlatformServices.h"
#include "tests/support/TestSupport.h"
#include "tests/window/ShellTestSupport.h"
#include "window/shared/ErrorAlert.h"
#include "window/shared/IconTheme.h"
#include "window/shell/AppIcon.h"
#include "window/shell/CorvalaApp.h"
#include "window/shell/MainSplitView.h"
#include "window/shell/MainWindow.h"
#include "window/shell/MenuBarContentView.h"
#include "window/shell/SidebarView.h"
#include "window/shell/SingleInstance.h"
#include "window/shell/WindowState.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QScreen>
#include <QTest>

using ShellTestSupport::screenName;

namespace {

bool hasPixelOf(const QImage& image, const QRect& area, const std::function<bool(QColor)>& wanted) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (wanted(image.pixelColor(x, y)))
                return true;
        }
    }
    return false;
}

bool opaque(QColor color) {
    return color.alpha() > 128;
}

// Edges are antialiased: their colour is off by a rounding step or two.
bool sameColour(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
           std::abs(a.blue() - b.blue()) <= 3;
}

} // namespace

class AppShellTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void windowAndMenuShareOneStore();
    void menuProjectJumpShowsInWindow();
    void menuFailureShowsInWindowAlert();
    void trayKeepsWindowAcrossClose();

    void iconsFollowPalette();
    void singleInstanceHandsActivationToFirst();

    void bundledIconsResolveInTextColour_data();
    void bundledIconsResolveInTextColour();
    void menuBarImageFrameAndSymbol_data();
    void menuBarImageFrameAndSymbol();
    void qtOwnTextsAreChinese_data();
    void qtOwnTextsAreChinese();

private:
    QString path(const QString& relative) const { return m_home->filePath(relative); }
    void addSkill(const QString& id) const {
        TestSupport::writeFile(path("skills/" + id + "/SKILL.md"),
                               "---\nname: " + id.section('/', 1).toUtf8() + "\n---\n");
    }

    // One home for the whole run: the preferences file is looked up once per process.
    std::unique_ptr<FakeHome> m_home;
    ScriptedPlatformServices m_platform;
};

void AppShellTest::initTestCase() {
    m_home = std::make_unique<FakeHome>();
    QVERIFY(m_home->isValid());
}

void AppShellTest::cleanup() {
    SkillsStore::waitForBackgroundWork();
    for (const QString& entry : QDir(m_home->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        FileSystem::removeTree(path(entry));
    m_platform = {};
}

void AppShellTest::windowAndMenuShareOneStore() {
    addSkill("tools/a");
    CorvalaApp app(CorvalaApp::MenuPlacement::windowMenuBar, &m_platform);
    // Scanned before anything is shown.
    QCOMPARE(app.store()->skills().size(), 1);
    QVERIFY(!app.mainWindow()->isVisible());

    app.launch();
    QVERIFY(QTest::qWaitForWindowExposed(app.mainWindow()));
    QCOMPARE(app.mainWindow()->windowTitle(), "Corvala");
    // The default size where the screen has room for it; the offscreen screen is narrower, so the width gives way
    // and the whole window, frame included, stays on it.
    QCOMPARE(app.mainWindow()->height(), MainWindow::defaultSize.height());
    QTRY_VERIFY(app.mainWindow()->screen()->availableGeometry().contains(app.mainWindow()->frameGeometry()));
    QVERIFY(!app.usesTray());
    // Without a tray the same menu is the window's "Corvala" menu, and closing the window ends the program.
    const QList<QAction*> menus = app.mainWindow()->menuBar()->actions();
    QCOMPARE(menus.size(), 1);
    QCOMPARE(menus.value(0)->text(), "Corvala");
    QCOMPARE(menus.value(0)->menu(), app.menuBarContent());
    QVERIFY(QApplication::quitOnLastWindowClosed());
    QCOMPARE(ShellTestSupport::menuLines(app.menuBarContent()).value(0), "Corvala · 1 个 Skill");
}

void AppShellTest::menuProjectJumpShowsInWindow() {
    TestSupport::makeDirectory(path("work/app"));
    CorvalaApp app(CorvalaApp::MenuPlacement::windowMenuBar, &m_platform);
    app.store()->projectActions().addProject(path("work/app"));
    app.launch();
    app.mainWindow()->state()->setSelectedSidebarItem(SidebarSelection::plugins());

    app.menuBarContent()->popup({});
    app.menuBarContent()->findChild<QAction*>("project:" + app.store()->projects().value(0).id)->trigger();
    app.menuBarContent()->hide();

    QListView* sidebar = app.mainWindow()->splitView()->sidebar()->listView();
    QCOMPARE(sidebar->selectionModel()->selectedIndexes().value(0).data().toString(), "app");
    QCOMPARE(screenName(app.mainWindow()->splitView()->middleColumn()), "SkillListView");
    QVERIFY(app.mainWindow()->isVisible());
}

// A toggle from the menu is the main window's business at once: here a refused one raises its alert.
void AppShellTest::menuFailureShowsInWindowAlert() {
    addSkill("tools/blocked");
    TestSupport::writeFile(path(".claude/skills/blocked/SKILL.md"), "a real folder");
    CorvalaApp app(CorvalaApp::MenuPlacement::windowMenuBar, &m_platform);
    app.launch();

    app.menuBarContent()->popup({});
    app.menuBarContent()->findChild<QMenu*>("agentMenu:claude")->findChild<QAction*>("skill:tools/blocked")->trigger();
    app.menuBarContent()->hide();

    QMessageBox* alert = app.mainWindow()->splitView()->errorAlert();
    QVERIFY(alert);
    QCOMPARE(alert->text(), *ErrorAlert::of(*app.store()).message());
    QVERIFY(alert->text().contains(path(".claude/skills/blocked")));
}

void AppShellTest::trayKeepsWindowAcrossClose() {
    CorvalaApp app(CorvalaApp::MenuPlacement::tray, &m_platform);
    QVERIFY(app.usesTray());
    QVERIFY(app.mainWindow()->menuBar()->actions().isEmpty());
    QVERIFY(!QApplication::quitOnLastWindowClosed());
    app.launch();
    QVERIFY(QTest::qWaitForWindowExposed(app.mainWindow()));
    app.mainWindow()->state()->setSelectedSidebarItem(SidebarSelection::gitStatus());
    const QPointer<MainWindow> window = app.mainWindow();

    QVERIFY(window->close());
    QVERIFY(window && !window->isVisible());

    app.menuBarContent()->popup({});
    app.menuBarContent()->findChild<QAction*>("openMainWindowAction")->trigger();
    app.menuBarContent()->hide();
    QVERIFY(window && window->isVisible());
    QCOMPARE(screenName(window->splitView()->middleColumn()), "GitChangesListView");

    // Asking again while it is open brings the same window forward; there is never a second one.
    app.openMainWindow();
    int windows = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        windows += qobject_cast<MainWindow*>(widget) != nullptr;
    QCOMPARE(windows, 1);
}

// A dark theme arriving while the program runs redraws the single-colour icons and the tray mark.
void AppShellTest::iconsFollowPalette() {
    const QPalette original = QApplication::palette();
    CorvalaApp app(CorvalaApp::MenuPlacement::tray, &m_platform);
    const QIcon folder = QIcon::fromTheme("folder");
    const auto drawnIn = [](const QIcon& icon, QColor wanted) {
        const QImage image = icon.pixmap(32, 32).toImage();
        return hasPixelOf(image, image.rect(), [&](QColor c) { return opaque(c) && sameColour(c, wanted); });
    };
    QVERIFY(drawnIn(folder, original.color(QPalette::Text)));

    QPalette dark = original;
    dark.setColor(QPalette::Text, QColor(0xee, 0xdd, 0xcc));
    QApplication::setPalette(dark);
    QTRY_VERIFY(drawnIn(folder, QColor(0xee, 0xdd, 0xcc)));
    QVERIFY(drawnIn(app.trayIcon()->icon(), QColor(0xee, 0xdd, 0xcc)));
    QApplication::setPalette(original);
}

void AppShellTest::singleInstanceHandsActivationToFirst() {
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    {
        SingleInstance first(directory.path());
        QVERIFY(first.claim());
        QSignalSpy activations(&first, &SingleInstance::activationRequested);

        SingleInstance second(directory.path());
        QVERIFY(!second.claim());
        QVERIFY(second.activateRunningInstance());
        QTRY_COMPARE(activations.size(), 1);
        // The socket is for this user only.
        QCOMPARE(QFileInfo(first.socketPath()).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther |
                                                                QFileDevice::ReadGroup | QFileDevice::WriteGroup),
                 QFileDevice::Permissions());
    }
    // Once the first has gone, the next launch is the one instance.
    SingleInstance next(directory.path());
    QVERIFY(next.claim());
}

void AppShellTest::bundledIconsResolveInTextColour_data() {
    QTest::addColumn<QString>("name");
    for (const char* name : {"folder",
                             "folder-new",
                             "corvala-registry",
                             "vcs-branch",
                             "application-x-addon",
                             "preferences-system",
                             "emblem-ok-symbolic",
                             "edit-copy",
                             "utilities-terminal",
                             "user-trash",
                             "insert-link",
                             "corvala-flame",
                             "games-highscores",
                             "office-chart-line",
                             "network-offline",
                             "folder-remote",
                             "corvala-cloud-off",
                             "security-medium",
                             "security-high",
                             "applications-engineering",
                             "package-x-generic",
                             "dialog-warning",
                             "corvala-circle-dashed",
                             "list-remove",
                             "dialog-information",
                             "sidebar-show-right-symbolic",
                             "checkbox-checked-symbolic",
                             "view-refresh",
                             "go-up",
                             "go-down",
                             "go-jump",
                             "document-save",
                             "edit-find",
                             "list-add",
                             "object-select-symbolic"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void AppShellTest::bundledIconsResolveInTextColour() {
    QFETCH(QString, name);
    QVERIFY(IconTheme::bundledNames().contains(name));

    IconTheme::install(QColor(0x12, 0x34, 0x56));
    const QIcon icon = QIcon::fromTheme(name);
    QVERIFY(!icon.isNull());
    const auto drawnIn = [&](QColor wanted) {
        const QImage image = icon.pixmap(32, 32).toImage();
        return hasPixelOf(image, image.rect(), [&](QColor c) { return opaque(c) && sameColour(c, wanted); }) &&
               !hasPixelOf(image, image.rect(), [&](QColor c) { return opaque(c) && !sameColour(c, wanted); });
    };
    QVERIFY(drawnIn(QColor(0x12, 0x34, 0x56)));

    // A new palette (a dark theme) redraws the same icon objects.
    IconTheme::install(QColor(0xee, 0xdd, 0xcc));
    QVERIFY(drawnIn(QColor(0xee, 0xdd, 0xcc)));
}

void AppShellTest::menuBarImageFrameAndSymbol_data() {
    QTest::addColumn<bool>("withSymbol");
    QTest::addColumn<int>("size");
    QTest::newRow("frame and link") << true << 18;
    QTest::newRow("frame only") << false << 18;
    QTest::newRow("larger") << true << 64;
}

void AppShellTest::menuBarImageFrameAndSymbol() {
    QFETCH(bool, withSymbol);
    QFETCH(int, size);
    IconTheme::install(Qt::black);
    const QColor color(0x20, 0x80, 0xe0);
    const QPixmap pixmap = AppIcon::menuBarImage(color, withSymbol ? QIcon::fromTheme("insert-link") : QIcon(), size);
    const QImage image = pixmap.toImage();
    QCOMPARE(image.size(), QSize(size, size));

    const qreal unit = size / 18.0;
    const auto at = [&](qreal x, qreal y) { return image.pixelColor(int(x * unit), int(y * unit)); };
    // The frame's left edge runs through x = 1.5 at mid height; outside it nothing is drawn.
    QVERIFY(opaque(at(1.5, 9)));
    QVERIFY(sameColour(at(1.5, 9), color));
    QVERIFY(!opaque(at(0.2, 9)));
    QVERIFY(!opaque(at(0.2, 0.2)));
    // The symbol sits in the middle, in the same single colour.
    const QRect middle(int(5 * unit), int(5 * unit), int(8 * unit), int(8 * unit));
    QCOMPARE(hasPixelOf(image, middle, opaque), withSymbol);
    QVERIFY(!hasPixelOf(image, image.rect(), [&](QColor c) { return opaque(c) && !sameColour(c, color); }));
}

void AppShellTest::qtOwnTextsAreChinese_data() {
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");

    QTest::newRow("text field menu") << "QLineEdit"
                                     << "&Undo";
    QTest::newRow("file dialog") << "QFileDialog"
                                 << "Look in:";
    QTest::newRow("standard button") << "QPlatformTheme"
                                     << "Cancel";
}

// Whatever the system's language: the rest of the window is Chinese.
void AppShellTest::qtOwnTextsAreChinese() {
    QFETCH(QString, context);
    QFETCH(QString, source);
    static const bool installed = CorvalaApp::installQtTranslations();
    QVERIFY(installed);
    const QString translated = QCoreApplication::translate(context.toLatin1(), source.toLatin1());
    QVERIFY2(translated != source && translated.contains(QRegularExpression("\\p{Han}")), qPrintable(translated));

    QLineEdit field;
    std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QVERIFY(menu->actions().value(0)->text().contains(QRegularExpression("\\p{Han}")));
}

QTEST_MAIN(AppShellTest)
#include "tst_appshell.moc"
