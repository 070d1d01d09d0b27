#pragma once

#include "window/environment/AddCustomAgentDialog.h"

#include <QPointer>
#include <QWidget>

class AgentTargetListModel;
class AgentTargetRowDelegate;
class ElidedPathLabel;
class QLabel;
class QListView;
class QPushButton;
class SkillsStore;
class WindowState;
class WrappingButtonRow;

// The middle column for the environment item: where the repository lives and whether it exists, every agent
// target with its visibility check box and detection mark, and the two plugin configuration files. Everything is
// read from the store again after each reload; the only state of its own is whether the add-agent dialog is open.
class EnvironmentListView final : public QWidget {
    Q_OBJECT

public:
    // With `state`, a click on an agent's row opens its page in the detail column.
    explicit EnvironmentListView(SkillsStore* store, WindowState* state = nullptr, QWidget* parent = nullptr);

    bool isShowingAddAgentDialog() const { return m_isShowingAddAgentDialog; }
    AddCustomAgentDialog* addAgentDialog() const { return m_addAgentDialog; }
    QListView* agentList() const { return m_agentList; }
    AgentTargetListModel* agentModel() const { return m_agentModel; }
    AgentTargetRowDelegate* agentDelegate() const { return m_agentDelegate; }

protected:
    void changeEvent(QEvent* event) override;

private:
    struct ConfigFileRow {
        QString (SkillsStore::*url)() const = nullptr;
        QLabel* icon = nullptr;
        ElidedPathLabel* path = nullptr;
        QPushButton* revealButton = nullptr;
        QLabel* notInstalled = nullptr;
    };

    QWidget* makeRepositorySection();
    QWidget* makeAgentsSection();
    QWidget* makeConfigFilesSection();
    QWidget* configFileRow(const QString& title, QString (SkillsStore::*url)() const, const QString& objectName);
    void refresh();
    void updateConfigFileRow(const ConfigFileRow& row);
    void resizeAgentList();
    // `catalogueID`: a known agent to fill the dialog with; empty for a blank dialog.
    void showAddAgentDialog(const QString& catalogueID = {});
    void updateFoundAgents();
    void toggleAgentShown(const QString& targetID);
    void runAgentAction(const QString& targetID);
    void removeAgent(const QString& targetID);

    SkillsStore* m_store;
    WindowState* m_state;
    bool m_isShowingAddAgentDialog = false;
    QPointer<AddCustomAgentDialog> m_addAgentDialog;

    QLabel* m_rootStatusIcon = nullptr;
    QLabel* m_rootStatus = nullptr;
    QLabel* m_skillCount = nullptr;
    ElidedPathLabel* m_rootPath = nullptr;
    QPushButton* m_resetRootButton = nullptr;
    QPushButton* m_createRepositoryButton = nullptr;

    QLabel* m_agentsHeader = nullptr;
    QListView* m_agentList = nullptr;
    AgentTargetListModel* m_agentModel = nullptr;
    AgentTargetRowDelegate* m_agentDelegate = nullptr;
    // Known agents installed here and not in the list yet: one button each, shown only while that holds.
    QLabel* m_foundAgentsCaption = nullptr;
    WrappingButtonRow* m_foundAgents = nullptr;

    QList<ConfigFileRow> m_configFileRows;
};
