#pragma once

#include "core/agents/SkillListBudget.h"

#include <QWidget>

class QToolButton;
class QVBoxLayout;
class SkillsStore;
struct AgentTarget;

// The environment screen's skill-list budgets: for each shown agent a bar of how much of its budget the skills it
// loads take (names and descriptions as that agent counts them), the context window it is measured against
// (changed here as with `corvala agent set ID --context-window N`), and behind a button the skills it shortens,
// reduces to their name or leaves out, in its own order; for Claude Code over its budget, "只保留名称" picks which
// skills it lists by name only. An agent whose budget is not known says so. Worked out
// from AgentBudgetCache, again when it changes and the section is on screen.
class AgentBudgetSection final : public QWidget {
    Q_OBJECT

public:
    explicit AgentBudgetSection(SkillsStore* store, QWidget* parent = nullptr);

    // Shows only that agent's row (the agent page); empty: every shown agent.
    void setOnlyAgent(const QString& agentID);

    // The share of the budget the agent's list takes when nothing is cut, 0 when unknown.
    static double fraction(qint64 used, qint64 limit);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void refreshWhenShown();
    QWidget* makeRow(const AgentTarget& target);
    QToolButton* nameOnlyFix(const SkillListBudget::Report& report, const AgentTarget& target, QWidget* row);

    SkillsStore* m_store;
    QVBoxLayout* m_rows;
    bool m_stale = true;
    QString m_onlyAgentID;
};
