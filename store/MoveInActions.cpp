#include "store/MoveInActions.h"

#include "core/base/CorvalaError.h"
#include "store/SkillsStore.h"

MoveInActions::MoveInActions(SkillsStore& store)
    : m_store(store) {}

ActionResult<MoveInActions::Plan> MoveInActions::plan(const QString& group) const {
    Plan result;
    const QString root = m_store.skillsRootURL();
    try {
        result.pending = SkillMoveIn::pendingJournal(root);
        result.items = SkillMoveIn::plan(root, m_store.allAgentTargets(), m_store.skills(), group);
    } catch (const CorvalaError& error) {
        return ActionResult<Plan>::failure(error.description());
    }
    return result;
}

ActionResult<MoveInActions::Run> MoveInActions::run(const QString& group, const SkillMoveIn::StepObserver& observer) {
    Run result;
    const QString root = m_store.skillsRootURL();
    try {
        result.resumed = SkillMoveIn::resume(root, observer);
        if (!result.resumed.isEmpty())
            m_store.reload();
        const QList<MoveInItem> items = SkillMoveIn::plan(root, m_store.allAgentTargets(), m_store.skills(), group);
        result.outcomes = SkillMoveIn::execute(root, items, observer);
    } catch (const CorvalaError& error) {
        result.stopped = error.description();
    }
    m_store.reload();
    if (result.stopped && result.resumed.isEmpty() && result.outcomes.isEmpty())
        return ActionResult<Run>::failure(*result.stopped);
    return result;
}
