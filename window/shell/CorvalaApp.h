#pragma once

#include <QColor>
#include <QObject>

#include <memory>

class AppDelegate;
class AppEnvironment;
class MainWindow;
class MenuBarContentView;
class PlatformServices;
class QSystemTrayIcon;
class SkillsStore;

// The desktop application: the services and the one store, the main window and the quick-actions menu, all on
// that same store for the whole run. Needs a QApplication.
class CorvalaApp final : public QObject {
    Q_OBJECT

public:
    // Where the quick-actions menu lives: in the tray when the desktop has one, otherwise as the "Corvala" menu
    // of the main window (and closing the window then ends the program).
    enum class MenuPlacement { automatic, tray, windowMenuBar };

    // Without `platformServices` the desktop's own chooser, file manager and terminal are used.
    explicit CorvalaApp(MenuPlacement placement = MenuPlacement::automatic,
                        PlatformServices* platformServices = nullptr, QObject* parent = nullptr);
    ~CorvalaApp() override;

    SkillsStore* store() const;
    MainWindow* mainWindow() const { return m_mainWindow.get(); }
    MenuBarContentView* menuBarContent() const { return m_menu.get(); }
    // Null when the menu sits in the window's menu bar.
    QSystemTrayIcon* trayIcon() const { return m_trayIcon; }
    bool usesTray() const { return m_trayIcon != nullptr; }

    // Shows the window centred at its default size and brings the application forward.
    void launch();
    // Shows (or brings forward) the one main window and activates the application.
    void openMainWindow();

    // Qt's own texts (file dialogs, the menus of text fields, standard buttons) in Chinese, like the rest of the
    // window. False when the translations are not installed, in which case they stay in English.
    static bool installQtTranslations();

    // The desktop entry point: one instance per user, then the event loop.
    static int run(int& argc, char** argv);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyPalette();

    std::unique_ptr<PlatformServices> m_ownPlatformServices;
    std::unique_ptr<AppEnvironment> m_environment;
    AppDelegate* m_delegate;
    std::unique_ptr<MainWindow> m_mainWindow;
    std::unique_ptr<MenuBarContentView> m_menu;
    QSystemTrayIcon* m_trayIcon = nullptr;
    QColor m_iconColor;
};
