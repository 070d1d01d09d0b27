#pragma once

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "core/registry/RegistrySkillItem.h"

class ActivitySpinner;
class EmptyStatePanel;
class InstallRegistrySkillDialog;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;
class RegistrySkillListModel;
class RegistrySkillRowView;
class RegistryModel;
class SkillsStore;
class WindowState;

// The middle column of the registry screen: the leaderboard switcher, the search field, and the listed skills
// or a centred panel while loading, after a failure or for an empty result. A failure over a list that is still
// shown puts a banner with "重试" above it. It also presents the install dialog
// whenever the store holds a pending install. Nothing here blocks: every load is the store's background work.
class SkillRegistryListView final : public QWidget {
    Q_OBJECT

public:
    explicit SkillRegistryListView(SkillsStore* store, WindowState* state, QWidget* parent = nullptr);
    ~SkillRegistryListView() override;

    // How long the search field must stay unchanged before a search starts.
    static constexpr int searchDebounceMilliseconds = 350;

    // "搜索 " + the registry's host name + " 技能或仓库".
    static QString searchPlaceholder(const SkillsStore* store);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateLeaderboardBar();
    void updateLoading();
    void updateContent();
    void updateSearchField();
    void updateSelection();
    void updateSpinnerTimer();
    void selectionChangedInList();
    void triggerAction(const QModelIndex& index);
    void updateInstallDialog();

    SkillsStore* m_store;
    RegistryModel* m_registry;
    WindowState* m_state;
    RegistrySkillListModel* m_model;
    RegistrySkillRowView* m_delegate;
    QLineEdit* m_searchField;
    QToolButton* m_refreshButton;
    QHash<int, QToolButton*> m_leaderboardButtons;
    ActivitySpinner* m_barSpinner;
    QStackedWidget* m_stack;
    QListView* m_list;
    QWidget* m_loadingPanel;
    EmptyStatePanel* m_errorPanel;
    EmptyStatePanel* m_emptyPanel;
    // Above a list that a failed load left in place (it may be another board's): says so and offers "重试".
    QWidget* m_errorBanner;
    QLabel* m_errorBannerText;
    QPointer<InstallRegistrySkillDialog> m_dialog;
    // Restarted by every change of the search text; only its last run loads.
    QTimer m_searchDebounce;
    // Turns the row spinners while an install runs.
    QTimer m_rowSpinnerTimer;
    bool m_updatingSelection = false;
};
