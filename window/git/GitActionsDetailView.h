#pragma once

#include <QWidget>

class ActivitySpinner;
class GitModel;
class IconLabel;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class SkillsStore;
class WindowState;

// The detail column of the git screen: branch, remote and last commit, and the commit and push actions. The
// buttons are disabled whenever their action could not succeed or a git action is already running.
class GitActionsDetailView final : public QWidget {
    Q_OBJECT

public:
    explicit GitActionsDetailView(SkillsStore* store, WindowState* state, QWidget* parent = nullptr);

private:
    void updateStatus();
    void updateCommitMessage();
    void updateActions();
    void updateRemedies();

    SkillsStore* m_store;
    GitModel* m_git;
    WindowState* m_state;
    QWidget* m_repositoryLine;
    IconLabel* m_branchLabel;
    IconLabel* m_remoteLabel;
    QLabel* m_lastCommitLabel;
    QLabel* m_notRepositoryLabel;
    QLabel* m_enclosingRepositoryLabel;
    QWidget* m_commitBlock;
    QLineEdit* m_commitMessageField;
    QPushButton* m_commitButton;
    QPushButton* m_pushButton;
    ActivitySpinner* m_busySpinner;
    // Offered only after a git action failed for want of them.
    QWidget* m_identityBlock;
    QLineEdit* m_identityNameField;
    QLineEdit* m_identityEmailField;
    QPushButton* m_saveIdentityButton;
    QPushButton* m_pushSettingUpstreamButton;
};
