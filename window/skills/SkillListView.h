#pragma once

#include "core/agents/AgentTarget.h"
#include "core/config/ProjectItem.h"
#include "core/skills/SkillItem.h"

#include <QWidget>

#include <functional>

class EmptyStatePanel;
class ProjectToolbarBanner;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QToolButton;
class SkillListModel;
class SkillRowDelegate;
class SkillsStore;
class WindowState;

// The middle column while the sidebar shows skills (all, one group or one project): a header bar with the title,
// the search field, the batch menu and the refresh button; the project banner when a project is selected; the list
// of the store's filtered skills; and, over the list, the welcome panel or the empty state.
//
// The list's selection and the search field are bound to the store both ways. The view keeps no data of its own:
// every store change is redrawn from the store.
class SkillListView final : public QWidget {
    Q_OBJECT

public:
    explicit SkillListView(SkillsStore* store, WindowState* state, QWidget* parent = nullptr);

    QListView* listView() const { return m_list; }
    SkillListModel* model() const { return m_model; }
    SkillRowDelegate* delegate() const { return m_delegate; }

    // A batch that changes more skills than this asks first.
    static constexpr qsizetype batchConfirmationThreshold = 20;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs `run` at once for a small batch; for a large one after the user agreed to `what` ("启用 37 个 Skill 到
    // Codex").
    void confirmBatch(const QString& what, qsizetype count, std::function<void()> run);
    // Enabling a batch, after asking once when it would replace links of the user's own.
    void enableInProject(const QList<SkillItem>& skills, const ProjectItem& project);
    void enableForAgent(const QList<SkillItem>& skills, const AgentTarget& target);
    void buildHeader(QWidget* header);
    void refresh();
    void refreshChrome(const QList<SkillItem>& filtered);
    void refreshOverlays(const QList<SkillItem>& filtered);
    void rebuildBatchMenus(const QList<SkillItem>& filtered);
    void rebuildFilterMenu();
    // The rows picked with Shift or Ctrl, in list order, when there are two or more; else none.
    QList<SkillItem> pickedSkills() const;
    // What a batch acts on: the picked rows, else the whole filtered list.
    QList<SkillItem> batchSkills() const;
    void addUpdateCheck(QMenu* menu);
    void selectStoreSelection();
    void takeSelectionFromList();

    SkillsStore* m_store;
    WindowState* m_state;
    SkillListModel* m_model;
    SkillRowDelegate* m_delegate = nullptr;
    QListView* m_list = nullptr;
    QLabel* m_title = nullptr;
    QLineEdit* m_searchField = nullptr;
    QToolButton* m_projectBatchButton = nullptr;
    QToolButton* m_agentBatchButton = nullptr;
    QToolButton* m_refreshButton = nullptr;
    QToolButton* m_filterButton = nullptr;
    ProjectToolbarBanner* m_banner = nullptr;
    QWidget* m_bannerDivider = nullptr;
    EmptyStatePanel* m_welcomePanel = nullptr;
    EmptyStatePanel* m_emptyState = nullptr;
    // Set while the view itself moves the list selection, so the move is not sent back to the store.
    bool m_syncingSelection = false;
    // Set while the view writes the window state's search text into the field.
    bool m_updatingSearchField = false;
};
