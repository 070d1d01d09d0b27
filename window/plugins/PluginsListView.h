#pragma once

#include <QWidget>

class EmptyStatePanel;
struct PluginItem;
class PluginListModel;
class PluginRowDelegate;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class SkillsStore;
class WindowState;

// The middle column for the plugins item: the official plugins of Codex and Claude Code in one section per
// provider, each row with its on/off switch, or a panel when neither configuration file lists any. A file that
// could not be read is named above the list with what is wrong with it. The selection
// is the window state's `selectedPluginID`; every switch goes through the plugin model, which re-reads both files
// afterwards.
class PluginsListView final : public QWidget {
    Q_OBJECT

public:
    explicit PluginsListView(SkillsStore* store, WindowState* state, QWidget* parent = nullptr);

    QListView* list() const { return m_list; }
    PluginListModel* model() const { return m_model; }
    PluginRowDelegate* delegate() const { return m_delegate; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Writes one switch; a failure goes to the window's alert.
    void switchPlugin(bool enabled, const PluginItem& item);
    void flipSwitch(const QString& pluginID);
    void showSelectionFromStore();
    void selectionChangedByUser();
    void updateEmptyState();
    void updateProblems();

    SkillsStore* m_store;
    WindowState* m_state;
    PluginListModel* m_model;
    PluginRowDelegate* m_delegate;
    QPushButton* m_refreshButton;
    QLabel* m_problems;
    QStackedWidget* m_stack;
    QListView* m_list;
    EmptyStatePanel* m_emptyState;
};
