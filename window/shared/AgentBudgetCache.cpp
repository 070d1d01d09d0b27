#include "window/shared/AgentBudgetCache.h"

#include "store/AgentBudgets.h"
#include "store/SkillsStore.h"
#include "store/SwitchModel.h"

AgentBudgetCache::AgentBudgetCache(SkillsStore* store)
    : QObject(store)
    , m_store(store) {
    setObjectName(QStringLiteral("agentBudgetCache"));
    // Whatever changes what an agent finds, how it reads it or the window it is measured against.
    connect(store, &SkillsStore::skillsChanged, this, &AgentBudgetCache::invalidate);
    connect(store, &SkillsStore::statusesChanged, this, &AgentBudgetCache::invalidate);
    connect(store, &SkillsStore::skillStatusesChanged, this, &AgentBudgetCache::invalidate);
    connect(store, &SkillsStore::agentTargetsChanged, this, &AgentBudgetCache::invalidate);
    connect(store, &SkillsStore::contextWindowsChanged, this, &AgentBudgetCache::invalidate);
    // An agent's own switch changes what its list holds (left out, or a name only).
    connect(&SwitchModel::of(*store), &SwitchModel::switchesChanged, this, &AgentBudgetCache::invalidate);
}

AgentBudgetCache* AgentBudgetCache::of(SkillsStore* store) {
    if (auto* existing =
            store->findChild<AgentBudgetCache*>(QStringLiteral("agentBudgetCache"), Qt::FindDirectChildrenOnly))
        return existing;
    return new AgentBudgetCache(store);
}

bool AgentBudgetCache::budgetKnown(const AgentTarget& agent) {
    const AgentRules::BudgetRule rule = AgentRules::rulesFor(agent.isCustom ? QString() : agent.id).budget.rule;
    return rule != AgentRules::BudgetRule::unknown && rule != AgentRules::BudgetRule::noneDocumented;
}

const AgentSkillList* AgentBudgetCache::list(const AgentTarget& agent) {
    if (!budgetKnown(agent))
        return nullptr;
    auto found = m_lists.find(agent.id);
    if (found == m_lists.end())
        found = m_lists.insert(agent.id, AgentBudgets::listFor(*m_store, agent));
    return &*found;
}

std::optional<SkillListBudget::Entry::State> AgentBudgetCache::cut(const AgentTarget& agent, const QString& skillID) {
    const AgentSkillList* found = list(agent);
    if (!found || !found->budget.known)
        return std::nullopt;
    const SkillListBudget::Entry* entry = found->entryFor(skillID);
    if (!entry || entry->state == SkillListBudget::Entry::State::full)
        return std::nullopt;
    return entry->state;
}

QString AgentBudgetCache::words(SkillListBudget::Entry::State state) {
    switch (state) {
    case SkillListBudget::Entry::State::shortened:
        return tr("描述被截短");
    case SkillListBudget::Entry::State::nameOnly:
        return tr("只列出名称");
    case SkillListBudget::Entry::State::mayBeNameOnly:
        return tr("可能只列出名称");
    case SkillListBudget::Entry::State::notListed:
        return tr("超出预算，不会列出");
    case SkillListBudget::Entry::State::full:
        break;
    }
    return {};
}

void AgentBudgetCache::invalidate() {
    m_lists.clear();
    emit changed();
}
