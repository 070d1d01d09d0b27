#pragma once

#include "core/agents/AgentSkillList.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

class SkillsStore;
struct AgentTarget;

// What the shown agents' skill-list budgets do to the skills: for each agent whose budget is known, the list it
// would build (AgentBudgets::listFor). That reads every folder the agent reads and every SKILL.md it finds, too
// much for each reload, so it is worked out when a screen first asks after the skills, their links, the agents or
// a context window changed, and kept until the next change.
class AgentBudgetCache final : public QObject {
    Q_OBJECT

public:
    // The one cache of `store`, made on first use and living as long as the store.
    static AgentBudgetCache* of(SkillsStore* store);

    // Whether the agent's rules say how its list is measured (nothing to show otherwise).
    static bool budgetKnown(const AgentTarget& agent);
    // The list of `agent`; null when its budget is not known.
    const AgentSkillList* list(const AgentTarget& agent);
    // How the agent's list cuts the skill (shortened, nameOnly, mayBeNameOnly, notListed); absent when it lists
    // the skill whole, does not load it, or its budget is not known.
    std::optional<SkillListBudget::Entry::State> cut(const AgentTarget& agent, const QString& skillID);

    // The words for a cut, as the badges and the budget list say them.
    static QString words(SkillListBudget::Entry::State state);

signals:
    // The lists were dropped; whoever shows them asks again.
    void changed();

private:
    explicit AgentBudgetCache(SkillsStore* store);
    void invalidate();

    SkillsStore* m_store;
    QHash<QString, AgentSkillList> m_lists; // by agent id, those asked for since the last change
};
