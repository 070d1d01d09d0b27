#pragma once

#include <QWidget>

class EmptyStatePanel;
class GitChangedFilesModel;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;
class SkillsStore;

// The middle column of the git screen: the repository's uncommitted changes, or a panel saying why there are
// none (not a repository yet, or a clean work tree). Everything shown comes from the store's git snapshot.
class GitChangesListView final : public QWidget {
    Q_OBJECT

public:
    explicit GitChangesListView(SkillsStore* store, QWidget* parent = nullptr);

private:
    void updateContent();

    SkillsStore* m_store;
    GitChangedFilesModel* m_model;
    QToolButton* m_refreshButton;
    QLabel* m_enclosingRepositoryBanner;
    QStackedWidget* m_stack;
    EmptyStatePanel* m_notRepositoryPanel;
    QPushButton* m_initializeButton;
    EmptyStatePanel* m_cleanPanel;
    QListView* m_list;
};
