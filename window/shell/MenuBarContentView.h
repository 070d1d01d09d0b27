#pragma once

#include <QList>
#include <QMenu>
#include <QPointer>

#include <functional>

class SkillsStore;
class WindowState;

// The quick-actions menu of the tray item (or, on desktops without a tray, the "Corvala" menu of the main
// window). It is rebuilt from the store every time it opens, so its counts and checkmarks are those of the last
// reload or link refresh.
class MenuBarContentView final : public QMenu {
    Q_OBJECT

public:
    // Up to this many skills an agent's submenu lists them all; beyond, it has a submenu per group.
    static constexpr int maximumUngroupedSkills = 30;

    MenuBarContentView(SkillsStore* store, WindowState* state, std::function<void()> openMainWindow,
                       QWidget* parent = nullptr);

    // Fills the menu from the store's current fields; runs on every opening.
    void rebuild();

private:
    QMenu* addSubmenu(const QString& title, const QString& objectName);

    SkillsStore* m_store;
    WindowState* m_state;
    std::function<void()> m_openMainWindow;
    QList<QPointer<QMenu>> m_submenus;
};
