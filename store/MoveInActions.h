#pragma once

#include "core/links/SkillMoveIn.h"

#include <QList>
#include <QString>

#include <optional>

class SkillsStore;

// Bringing skills the agents hold outside the repository into it, for the front ends: the plan over every agent
// folder (hidden agents too, since their folders are on this computer all the same), and its execution, which
// first finishes a run that was interrupted. Works on the calling thread and reloads the store after a change;
// failures come back as text, never as exceptions.
class MoveInActions final {
public:
    explicit MoveInActions(SkillsStore& store);

    struct Plan {
        QList<MoveInItem> items;
        // Items of an interrupted run a real run finishes first.
        QList<MoveInItem> pending;
        std::optional<QString> error;
    };
    Plan plan(const QString& group) const;

    struct Result {
        QList<MoveInOutcome> resumed;
        QList<MoveInOutcome> outcomes;
        std::optional<QString> error;
    };
    Result run(const QString& group, const SkillMoveIn::StepObserver& observer = {});

private:
    SkillsStore& m_store;
};
