// The agents' own off switches: off and on, one agent at a time.

#include "cli/CommandContext.h"
#include "cli/Commands.h"
#include "cli/JsonForms.h"
#include "cli/Resolver.h"
#include "store/SkillsStore.h"
#include "store/SwitchModel.h"

#include <QJsonArray>
#include <QJsonObject>

namespace Commands {

namespace {

int setSwitches(CommandContext& context, const Arguments& arguments, SkillSwitch::State state) {
    SkillsStore& store = context.store();
    const QString word = arguments.value(QStringLiteral("agent"));
    if (word.isEmpty()) {
        QStringList known;
        for (const AgentTarget& target : store.agentTargets()) {
            if (SwitchModel::of(store).placeFor(target))
                known.append(target.id);
        }
        throw UsageError(QStringLiteral("--agent is required"), known);
    }
    const AgentTarget target = Resolver::agent(store, word, true);
    SwitchModel& switches = SwitchModel::of(store);
    const std::optional<AgentSwitches::Place> place = switches.placeFor(target);
    if (!place) {
        QStringList known;
        for (const AgentTarget& other : store.allAgentTargets()) {
            if (switches.placeFor(other))
                known.append(other.id);
        }
        throw UsageError(target.displayName + QStringLiteral(" has no switch of its own that Corvala knows"), known);
    }
    if (arguments.has(QStringLiteral("name-only"))) {
        if (state != SkillSwitch::State::off)
            throw UsageError(QStringLiteral("--name-only goes with 'off'"));
        if (!SkillSwitch::canWrite(place->format, SkillSwitch::State::nameOnly))
            throw UsageError(target.displayName + QStringLiteral(" has no name-only switch"));
        state = SkillSwitch::State::nameOnly;
    }
    const QList<SkillItem> skills = Resolver::skills(store, arguments.positionals());

    const QList<SwitchModel::Result> outcomes = switches.setState(skills, target, state).value();
    QStringList failures;
    QJsonArray results;
    TextTable table;
    for (const SwitchModel::Result& outcome : outcomes) {
        const SkillItem* skill = nullptr;
        for (const SkillItem& item : skills) {
            if (item.id == outcome.skillID)
                skill = &item;
        }
        const auto verdict = skill ? switches.verdict(*skill, target) : std::nullopt;
        const SkillSwitch::State now = verdict ? verdict->state : SkillSwitch::State::on;
        if (!outcome.succeeded())
            failures.append(outcomes.size() > 1 ? outcome.skillID + QStringLiteral(": ") + *outcome.error
                                                : *outcome.error);
        QJsonObject result{{QStringLiteral("skill"), outcome.skillID},
                           {QStringLiteral("agent"), outcome.agentID},
                           {QStringLiteral("file"), outcome.file},
                           {QStringLiteral("changed"), outcome.changed},
                           {QStringLiteral("state"), SkillSwitch::stateWord(now)}};
        if (!outcome.succeeded())
            result.insert(QStringLiteral("error"), *outcome.error);
        results.append(result);
        table.addRow({{outcome.skillID},
                      {target.displayName},
                      {SwitchModel::stateText(now, target.displayName),
                       now == SkillSwitch::State::on ? Output::Tone::good : Output::Tone::warning},
                      {outcome.succeeded() ? (outcome.changed ? QStringLiteral("changed") : QStringLiteral("unchanged"))
                                           : QStringLiteral("failed"),
                       outcome.succeeded() ? Output::Tone::dim : Output::Tone::bad}});
    }
    if (!context.json()) {
        table.print(context.output());
        context.output().note(QStringLiteral("in ") + place->file);
    }
    return context.finishAction(failures, {{QStringLiteral("results"), results}});
}

} // namespace

int switchOff(CommandContext& context, const Arguments& arguments) {
    return setSwitches(context, arguments, SkillSwitch::State::off);
}

int switchOn(CommandContext& context, const Arguments& arguments) {
    return setSwitches(context, arguments, SkillSwitch::State::on);
}

} // namespace Commands
