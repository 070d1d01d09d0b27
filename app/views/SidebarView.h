#pragma once

#include <QWidget>

class QListView;
class QMenu;
class QMimeData;
class QToolButton;
class SidebarModel;
class SkillsStore;
struct ProjectItem;

// The left column: what the other two columns show. Its highlight is the store's `selectedSidebarItem` in both
// directions, and folders dropped anywhere on it become projects.
class SidebarView final : public QWidget {
    Q_OBJECT

public:
    explicit SidebarView(SkillsStore* store, QWidget* parent = nullptr);

    SidebarModel* model() const { return m_model; }
    QListView* listView() const { return m_list; }

    // Adds every dropped directory as a project; files and missing paths are skipped without a word. True when
    // at least one directory was handed to the store.
    bool addDroppedProjects(const QMimeData* mimeData);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void showSelectionFromStore();
    void takeSelectionFromList();
    void placeAddProjectButton();
    void showContextMenu(const QPoint& position);
    QMenu* makeProjectMenu(const ProjectItem& project);

    SkillsStore* m_store;
    SidebarModel* m_model;
    QListView* m_list;
    bool m_updatingSelection = false;
};
