#include "window/shell/CorvalaApp.h"

#include "core/base/BoundedProcess.h"
#include "store/AppEnvironment.h"
#include "store/SkillsStore.h"
#include "window/shared/ErrorAlert.h"
#include "window/shared/IconTheme.h"
#include "window/shared/PlatformTranslation.h"
#include "window/shell/AppDelegate.h"
#include "window/shell/AppIcon.h"
#include "window/shell/DesktopPlatformServices.h"
#include "window/shell/MainWindow.h"
#include "window/shell/MenuBarContentView.h"
#include "window/shell/SingleInstance.h"

#include <QApplication>
#include <QCursor>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QTranslator>

#include <functional>

namespace {

// Whatever an event handler lets through (memory ran out inside a slot) becomes the window's alert instead of
// ending the program in the middle of the user's work.
class GuardedApplication final : public QApplication {
public:
    using QApplication::QApplication;

    std::function<void(const QString&)> report;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            if (report)
                report(describeException(error));
            return false;
        }
    }
};

} // namespace

CorvalaApp::CorvalaApp(MenuPlacement placement, PlatformServices* platformServices, QObject* parent)
    : QObject(parent)
    , m_delegate(new AppDelegate(this)) {
    // Icons are looked up as soon as the first screen is built.
    IconTheme::install(QApplication::palette().color(QPalette::Text));
    if (!platformServices) {
        m_ownPlatformServices = std::make_unique<DesktopPlatformServices>();
        platformServices = m_ownPlatformServices.get();
    }
    // The store's first reload runs here, before anything is drawn.
    m_environment = std::make_unique<AppEnvironment>(true, platformServices);

    m_mainWindow = std::make_unique<MainWindow>(store());
    m_delegate->setMainWindow(m_mainWindow.get());
    m_menu = std::make_unique<MenuBarContentView>(store(), m_mainWindow->state(), [this] { openMainWindow(); });

    const bool tray = placement == MenuPlacement::tray ||
                      (placement == MenuPlacement::automatic && QSystemTrayIcon::isSystemTrayAvailable());
    if (tray) {
        m_trayIcon = new QSystemTrayIcon(this);
        m_trayIcon->setToolTip(QStringLiteral("Corvala"));
        m_trayIcon->setContextMenu(m_menu.get());
        // Hosts that keep the context menu for the right button get it on a plain click as well.
        connect(m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                m_menu->popup(QCursor::pos());
        });
        m_trayIcon->show();
        // The tray keeps the program alive; the window can be reopened from its menu.
        QApplication::setQuitOnLastWindowClosed(false);
    } else {
        m_mainWindow->menuBar()->addMenu(m_menu.get());
        QApplication::setQuitOnLastWindowClosed(true);
    }
    applyPalette();
    // The window lives for the whole run and hears of every change of the application's palette.
    m_mainWindow->installEventFilter(this);
}

// The menu and the window go before the store they read.
CorvalaApp::~CorvalaApp() {
    if (m_trayIcon)
        m_trayIcon->setContextMenu(nullptr);
    m_menu.reset();
    // Quitting with the window open: it is not hidden before it goes.
    if (m_mainWindow && m_mainWindow->isVisible())
        m_mainWindow->saveLayout();
    m_mainWindow.reset();
    m_environment.reset();
}

SkillsStore* CorvalaApp::store() const {
    return m_environment->store();
}

void CorvalaApp::launch() {
    m_mainWindow->restoreLayout();
    m_delegate->applicationDidFinishLaunching();
}

void CorvalaApp::openMainWindow() {
    m_delegate->activate();
}

void CorvalaApp::applyPalette() {
    const QColor text = QApplication::palette().color(QPalette::Text);
    if (text == m_iconColor)
        return;
    m_iconColor = text;
    IconTheme::install(text);
    const QIcon mark = AppIcon::menuBarIcon(text);
    if (m_trayIcon)
        m_trayIcon->setIcon(mark);
}

bool CorvalaApp::eventFilter(QObject* watched, QEvent* event) {
    // Dark and light themes: the single-colour icons follow the text colour.
    if (watched == m_mainWindow.get() &&
        (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange))
        applyPalette();
    return QObject::eventFilter(watched, event);
}

bool CorvalaApp::installQtTranslations() {
    // The window speaks Chinese whatever the system's language, so Qt's part of it does too; a Chinese system
    // locale picks its own variant (traditional characters, say) where Qt has one.
    QList<QLocale> candidates;
    if (QLocale::system().language() == QLocale::Chinese)
        candidates.append(QLocale::system());
    candidates.append(QLocale(QLocale::Chinese, QLocale::China));
    const QString directory = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const QLocale& locale : std::as_const(candidates)) {
        auto* translator = new QTranslator(qApp);
        if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), directory) &&
            QCoreApplication::installTranslator(translator))
            return true;
        delete translator;
    }
    return false;
}

int CorvalaApp::run(int& argc, char** argv) {
    GuardedApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Corvala"));
    QApplication::setApplicationName(QStringLiteral("Corvala"));
    QApplication::setApplicationVersion(QStringLiteral(CORVALA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("corvala"));
    QApplication::setWindowIcon(AppIcon::windowIcon());
    installQtTranslations();
    PlatformTranslation::install();

    SingleInstance instance;
    if (!instance.claim()) {
        // Another Corvala runs for this user: its window comes forward instead of a second store.
        instance.activateRunningInstance();
        return 0;
    }
    CorvalaApp app;
    connect(&instance, &SingleInstance::activationRequested, &app, &CorvalaApp::openMainWindow);
    application.report = [&app](const QString& message) { ErrorAlert::of(*app.store()).report(message); };
    app.launch();
    const int status = QApplication::exec();
    application.report = nullptr;
    // A push or clone still running would otherwise hold the exit for minutes, or be cut off mid-write when the
    // process goes: end the children (git removes its lock files on SIGTERM) and let the work unwind first.
    BoundedProcess::endAll();
    SkillsStore::waitForBackgroundWork();
    return status;
}
