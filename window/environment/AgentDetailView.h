#pragma once

#include "core/agents/AgentTarget.h"

#include <QWidget>

class AgentBudgetSection;
class QLabel;
class QTreeWidget;
class QVBoxLayout;
class SkillsStore;
class WindowState;

// One agent's page on the environment screen: the folders it reads, how much of its skill-list budget its skills
// take, and every skill it will load with where from and what its own rules and switches make of it — what
// `corvala effective` prints. Read again after every change of links, switches or context windows, while shown.
class AgentDetailView final : public QWidget {
    Q_OBJECT

public:
    AgentDetailView(SkillsStore* store, WindowState* state, AgentTarget agent, QWidget* parent = nullptr);

    QTreeWidget* loadsTable() const { return m_loads; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void refreshWhenShown();

    SkillsStore* m_store;
    WindowState* m_state;
    AgentTarget m_agent;
    QVBoxLayout* m_folders;
    AgentBudgetSection* m_budget;
    QTreeWidget* m_loads;
    QLabel* m_summary;
    QLabel* m_othersHeading;
    QLabel* m_others;
    bool m_stale = true;
};
