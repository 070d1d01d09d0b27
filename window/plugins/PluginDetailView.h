#pragma once

#include <QWidget>

class EmptyStatePanel;
class QLabel;
class QPushButton;
class QStackedWidget;
class SkillsStore;
class WindowState;
class ToggleSwitch;

// The detail column for the plugins item: the selected plugin's name, provider and key, its switch, the
// configuration file it lives in and its marketplace; a panel when nothing is selected. Everything is read from
// the window state's `selectedPlugin()` on each change.
class PluginDetailView final : public QWidget {
    Q_OBJECT

public:
    explicit PluginDetailView(SkillsStore* store, WindowState* state, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void switchClicked();

    SkillsStore* m_store;
    WindowState* m_state;
    QStackedWidget* m_stack;
    EmptyStatePanel* m_emptyState;
    QWidget* m_content;
    QLabel* m_name;
    QLabel* m_subtitle;
    ToggleSwitch* m_switch;
    QLabel* m_switchLabel;
    QLabel* m_configPath;
    QPushButton* m_revealButton;
    QWidget* m_marketplaceBlock;
    QLabel* m_marketplace;
};
