#pragma once

#include <QWidget>

class ActivitySpinner;
class IconLabel;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class SkillsStore;

// The detail column of the git screen: branch, remote and last commit, and the commit and push actions. The
// buttons are disabled whenever their action could not succeed or a git action is already running.
class GitActionsDetailView final : public QWidget {
    Q_OBJECT

public:
    explicit GitActionsDetailView(SkillsStore* store, QWidget* parent = nullptr);

private:
    void updateStatus();
    void updateCommitMessage();
    void updateActions();

    SkillsStore* m_store;
    QWidget* m_repositoryLine;
    IconLabel* m_branchLabel;
    IconLabel* m_remoteLabel;
    QLabel* m_lastCommitLabel;
    QLabel* m_notRepositoryLabel;
    QWidget* m_commitBlock;
    QLineEdit* m_commitMessageField;
    QPushButton* m_commitButton;
    QPushButton* m_pushButton;
    ActivitySpinner* m_busySpinner;
};
