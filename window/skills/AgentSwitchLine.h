#pragma once

#include "core/agents/AgentTarget.h"
#include "core/skills/SkillItem.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class SkillsStore;

// Under an agent's link row in the detail: the agent's own switch for the skill. Shown while the agent loads the
// skill (through its own folder or a shared one) or while its switch holds the skill back; says the state and the
// file, and offers "在此智能体中关闭" / "在此智能体中打开" and, for Claude Code, "只保留名称". It redraws itself from
// the store and the switch model, so a refused write shows the file as it is.
class AgentSwitchLine final : public QWidget {
    Q_OBJECT

public:
    // Nothing for an agent without a switch Corvala knows.
    static AgentSwitchLine* make(SkillsStore* store, const SkillItem& skill, const AgentTarget& agent);

    // Enabling `skill` for `agent` while its own switch turns it off: asks first, with "同时打开开关" and
    // "仅启用链接"; `enable` runs for both, the switch is turned on for the first. Runs `enable` at once otherwise.
    static void enableAfterAsking(QWidget* parent, SkillsStore* store, const SkillItem& skill, const AgentTarget& agent,
                                  std::function<void()> enable);

    void refresh();

private:
    AgentSwitchLine(SkillsStore* store, const SkillItem& skill, const AgentTarget& agent, bool offersNameOnly);
    void setState(int state);

    QPointer<SkillsStore> m_store;
    SkillItem m_skill;
    AgentTarget m_agent;
    QLabel* m_label;
    QPushButton* m_switchButton;
    QPushButton* m_nameOnlyButton = nullptr;
};
