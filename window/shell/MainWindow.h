#pragma once

#include <QMainWindow>

class MainSplitView;
class SkillsStore;
class WindowState;

// The window with the identifier "main": the split view, the window-wide shortcuts, and (on desktops without
// a tray) the application menu in its menu bar.
class MainWindow final : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(SkillsStore* store, QWidget* parent = nullptr);

    MainSplitView* splitView() const { return m_splitView; }
    // What this window shows and is in the middle of; the tray menu steers it too.
    WindowState* state() const { return m_state; }

    static constexpr QSize minimumContentSize{960, 620};
    static constexpr QSize defaultSize{1120, 720};

    // Puts the window in the middle of the screen it is on (or the primary one).
    void centerOnScreen();
    // Gives the keyboard to the search field of the screen being shown; false when the screen has none.
    bool focusSearchField();

private:
    SkillsStore* m_store;
    WindowState* m_state;
    MainSplitView* m_splitView;
};
