#pragma once

#include "core/links/SkillMoveIn.h"
#include "store/ActionResult.h"

#include <QList>
#include <QString>

#include <optional>

class SkillsStore;

// Bringing skills the agents hold outside the repository into it, for the front ends: the plan over every agent
// folder (hidden agents too, since their folders are on this computer all the same), and its execution, which
// first finishes a run that was interrupted. Works on the calling thread and reloads the store after a change;
// answers with an `ActionResult`, never with an exception.
class MoveInActions final {
public:
    explicit MoveInActions(SkillsStore& store);

    struct Plan {
        QList<MoveInItem> items;
        // Items of an interrupted run a real run finishes first.
        QList<MoveInItem> pending;
    };
    ActionResult<Plan> plan(const QString& group) const;

    // What a run did, item by item (each outcome says whether it was done and why not).
    struct Run {
        QList<MoveInOutcome> resumed;
        QList<MoveInOutcome> outcomes;
        // Why the run stopped after it had finished an interrupted one; a run that could do nothing at all fails
        // instead.
        std::optional<QString> stopped;

        std::optional<QString> alertText() const { return stopped; }
    };
    ActionResult<Run> run(const QString& group, const SkillMoveIn::StepObserver& observer = {});

private:
    SkillsStore& m_store;
};
