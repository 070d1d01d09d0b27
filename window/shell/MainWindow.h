#pragma once

#include <QMainWindow>
#include <QRect>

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

    // Where the window opens: where it was last time when that still lies inside a screen's available area, else
    // the default size, shrunk to that area and centred in it.
    void restoreLayout();
    // Remembers the window's size, place, maximised state and dragged column widths for the next start.
    void saveLayout() const;
    // `wanted` shrunk to `available`'s size and moved inside it.
    static QRect fitted(const QRect& wanted, const QRect& available);
    // Gives the keyboard to the search field of the screen being shown; false when the screen has none.
    bool focusSearchField();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    SkillsStore* m_store;
    WindowState* m_state;
    MainSplitView* m_splitView;
    bool m_keptInsideScreen = false;
};
