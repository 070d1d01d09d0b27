#pragma once

#include <QWidget>

class QListView;
class QMenu;
class QMimeData;
class QToolButton;
class SidebarModel;
class SkillsStore;
class WindowState;
struct ProjectItem;

// The left column: what the other two columns show. Its highlight is the window state's `selectedSidebarItem` in
// both directions, and folders dropped anywhere on it become projects.
class SidebarView final : public QWidget {
    Q_OBJECT

public:
    explicit SidebarView(SkillsStore* store, WindowState* state, QWidget* parent = nullptr);

    SidebarModel* model() const { return m_model; }
    // The scrolling list of repositories, groups and projects.
    QListView* listView() const { return m_list; }
    // The system section below it, always in view however many groups there are.
    QListView* pinnedListView() const { return m_pinnedList; }
    // Whichever of the two shows the row.
    QListView* listViewShowing(const QModelIndex& index) const;
    // Where the all-skills row shows its count of skills with errors (click: show only them), in the viewport of
    // `listViewShowing(index)`; empty where the row shows none.
    QRect errorBadgeRect(const QModelIndex& index) const;

    // Adds every dropped directory as a project; files and missing paths are skipped without a word. True when
    // at least one directory was handed to the store.
    bool addDroppedProjects(const QMimeData* mimeData);

protected:
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void showSelectionFromStore();
    void takeSelectionFromList(QListView* list);
    void splitRowsBetweenLists();
    void placeAddProjectButton();
    void showContextMenu(QListView* list, const QPoint& position);
    QMenu* makeProjectMenu(const ProjectItem& project);

    SkillsStore* m_store;
    WindowState* m_state;
    SidebarModel* m_model;
    QListView* m_list;
    QListView* m_pinnedList;
    bool m_updatingSelection = false;
};
