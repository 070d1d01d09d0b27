// The budget command: how much of each shown agent's skill-list budget its skills take, and what it cuts; and
// `agent set`, which sets the context window the budget is measured against.

#include "cli/CommandContext.h"
#include "cli/Commands.h"
#include "cli/JsonForms.h"
#include "cli/Resolver.h"
#include "store/AgentBudgets.h"
#include "store/SkillsStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Commands {

namespace {

QString stateWords(SkillListBudget::Entry::State state) {
    using State = SkillListBudget::Entry::State;
    switch (state) {
    case State::full:
        return QStringLiteral("listed");
    case State::shortened:
        return QStringLiteral("description shortened");
    case State::nameOnly:
        return QStringLiteral("name only");
    case State::mayBeNameOnly:
        return QStringLiteral("may be name only");
    case State::notListed:
        return QStringLiteral("not listed");
    }
    return {};
}

QString overflowWords(AgentRules::Overflow overflow) {
    switch (overflow) {
    case AgentRules::Overflow::shortenEvenlyThenOmit:
        return QStringLiteral("descriptions shortened evenly, then removed, then skills left out in name order");
    case AgentRules::Overflow::dropDescriptionsLeastUsed:
        return QStringLiteral("names kept; whole descriptions dropped, least-used skills first");
    case AgentRules::Overflow::omitLater:
        return QStringLiteral("skills after the first that does not fit are not listed");
    case AgentRules::Overflow::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QJsonObject budgetJson(const AgentTarget& target, const AgentSkillList& list) {
    const SkillListBudget::Report& report = list.budget;
    const AgentRules::Rules& rules = AgentRules::rulesFor(target.isCustom ? QString() : target.id);
    QJsonArray entries;
    for (const SkillListBudget::Entry& entry : report.entries) {
        entries.append(QJsonObject{{QStringLiteral("skill"), entry.id},
                                   {QStringLiteral("state"), SkillListBudget::stateCode(entry.state)},
                                   {QStringLiteral("cost"), entry.fullCost},
                                   {QStringLiteral("descriptionCharacters"), entry.descriptionChars},
                                   {QStringLiteral("shownCharacters"), entry.shownChars}});
    }
    QJsonArray rejected;
    for (const AgentSkillList::Item& item : list.items) {
        if (item.verdict.kind != AgentRules::Verdict::Kind::rejected)
            continue;
        rejected.append(QJsonObject{{QStringLiteral("skill"), item.skillID.isEmpty() ? item.skillFile : item.skillID},
                                    {QStringLiteral("code"), item.verdict.code},
                                    {QStringLiteral("reason"), item.verdict.reason}});
    }
    QJsonArray switchedOff;
    for (const AgentSkillList::Item& item : list.items) {
        if (item.switchState != SkillSwitch::State::on)
            switchedOff.append(
                QJsonObject{{QStringLiteral("skill"), item.skillID.isEmpty() ? item.skillFile : item.skillID},
                            {QStringLiteral("switch"), SkillSwitch::stateWord(item.switchState)}});
    }
    QJsonObject object{
        {QStringLiteral("agent"), target.id},
        {QStringLiteral("switches"), switchedOff},
        {QStringLiteral("known"), report.known},
        {QStringLiteral("entries"), entries},
        {QStringLiteral("rejected"), rejected},
        {QStringLiteral("truncatedWalk"), list.truncated},
        {QStringLiteral("whenOver"), overflowWords(rules.budget.overflow)},
    };
    if (report.known) {
        object.insert(QStringLiteral("unit"), report.inTokens ? QStringLiteral("tokens") : QStringLiteral("characters"));
        object.insert(QStringLiteral("limit"), report.limit);
        object.insert(QStringLiteral("contextWindow"),
                      report.window ? QJsonValue(*report.window) : QJsonValue(QJsonValue::Null));
        object.insert(QStringLiteral("approximate"), report.approximate);
        object.insert(QStringLiteral("fullCost"), report.fullCost);
        object.insert(QStringLiteral("usedCost"), report.usedCost);
        object.insert(QStringLiteral("shortened"), report.shortened);
        object.insert(QStringLiteral("nameOnly"), report.nameOnly);
        object.insert(QStringLiteral("notListed"), report.notListed);
    }
    return object;
}

void printBudget(Output& output, const AgentTarget& target, const AgentSkillList& list) {
    const SkillListBudget::Report& report = list.budget;
    output.line(target.displayName + QStringLiteral(" (") + target.id + QStringLiteral(")"), Output::Tone::heading);
    if (!report.known) {
        output.line(QStringLiteral("  Its skill-list budget is unknown; ") + QString::number(report.entries.size()) +
                        QStringLiteral(" skills loaded."),
                    Output::Tone::dim);
    } else {
        const QString unit = report.inTokens ? QStringLiteral(" tokens") : QStringLiteral(" characters");
        QString window = report.window ? QStringLiteral("context window ") + QString::number(*report.window)
                                       : QStringLiteral("context window unknown, the agent's fallback");
        const qint64 percent = report.limit > 0 ? report.fullCost * 100 / report.limit : 0;
        output.line(QStringLiteral("  ") + (report.approximate ? QStringLiteral("about ") : QString()) +
                        QString::number(report.fullCost) + QStringLiteral(" of ") + QString::number(report.limit) +
                        unit + QStringLiteral(" (") + QString::number(percent) + QStringLiteral("%; ") + window +
                        QStringLiteral(")"),
                    report.overBudget() ? Output::Tone::warning : Output::Tone::plain);
        if (report.overBudget()) {
            output.line(QStringLiteral("  Over budget: ") +
                            overflowWords(AgentRules::rulesFor(target.isCustom ? QString() : target.id).budget.overflow),
                        Output::Tone::warning);
            output.line(QStringLiteral("  ") + QString::number(report.shortened) + QStringLiteral(" shortened, ") +
                            QString::number(report.nameOnly) +
                            (report.entries.isEmpty() || report.entries.first().state !=
                                                             SkillListBudget::Entry::State::mayBeNameOnly
                                 ? QStringLiteral(" name only, ")
                                 : QStringLiteral(" or more name only, ")) +
                            QString::number(report.notListed) + QStringLiteral(" not listed"),
                        report.notListed > 0 ? Output::Tone::bad : Output::Tone::warning);
        }
    }
    TextTable table;
    table.setHeader({QStringLiteral("SKILL"), QStringLiteral("STATE"), QStringLiteral("COST")});
    for (const SkillListBudget::Entry& entry : report.entries) {
        if (entry.state == SkillListBudget::Entry::State::full && !report.overBudget())
            continue;
        const Output::Tone tone = entry.state == SkillListBudget::Entry::State::notListed ? Output::Tone::bad
                                  : entry.state == SkillListBudget::Entry::State::full    ? Output::Tone::plain
                                                                                          : Output::Tone::warning;
        table.addRow({{entry.id}, {stateWords(entry.state), tone}, {QString::number(entry.fullCost)}});
    }
    for (const AgentSkillList::Item& item : list.items) {
        if (item.verdict.kind == AgentRules::Verdict::Kind::rejected)
            table.addRow({{item.skillID.isEmpty() ? item.skillFile : item.skillID},
                          {QStringLiteral("rejected: ") + item.verdict.reason, Output::Tone::bad},
                          {QString()}});
        else if (item.switchState != SkillSwitch::State::on)
            table.addRow({{item.skillID.isEmpty() ? item.skillFile : item.skillID},
                          {QStringLiteral("own switch: ") + SkillSwitch::stateWord(item.switchState), Output::Tone::dim},
                          {QString()}});
    }
    if (!table.isEmpty())
        table.print(output, 2);
    // Claude Code drops whole descriptions of the skills it thinks least used; the user can choose which instead.
    if (report.known && report.overBudget() && target.id == QStringLiteral("claude") && !target.isCustom)
        output.line(QStringLiteral("  Fix: 'corvala off SKILL --agent claude --name-only' (只保留名称) keeps a skill "
                                   "you rarely need by its name only, leaving room for the others' descriptions."),
                    Output::Tone::dim);
    if (list.truncated)
        output.line(QStringLiteral("  The agent stops looking after its folder limit; some skills are not seen."),
                    Output::Tone::warning);
}

} // namespace

int budget(CommandContext& context, const Arguments& arguments) {
    const SkillsStore& store = context.store();
    QList<AgentTarget> targets;
    const QString word = arguments.value(QStringLiteral("agent"));
    if (word.isEmpty())
        targets = store.agentTargets();
    else
        targets.append(Resolver::agent(store, word, true));

    bool leavesOut = false;
    QJsonArray agents;
    const QList<AgentSkillList> lists = AgentBudgets::listsFor(store, targets);
    for (qsizetype index = 0; index < targets.size(); ++index) {
        const AgentTarget& target = targets.at(index);
        const AgentSkillList& list = lists.at(index);
        leavesOut = leavesOut || list.budget.notListed > 0;
        if (context.json()) {
            agents.append(budgetJson(target, list));
        } else {
            if (index > 0)
                context.output().line();
            printBudget(context.output(), target, list);
        }
    }
    if (context.json())
        context.output().json(QJsonDocument(QJsonObject{{QStringLiteral("agents"), agents}}));
    return leavesOut ? 1 : 0;
}

int agentSet(CommandContext& context, const Arguments& arguments) {
    SkillsStore& store = context.store();
    const AgentTarget target = Resolver::agent(store, arguments.positionals().first(), false);
    const QString text = arguments.value(QStringLiteral("context-window")).trimmed();
    if (text.isEmpty())
        throw UsageError(QStringLiteral("--context-window is required (tokens; 0 returns to the agent's default)"));
    bool ok = false;
    const qint64 tokens = text.toLongLong(&ok);
    if (!ok || tokens < 0)
        throw UsageError(QStringLiteral("--context-window takes a whole number of tokens, not '") + text +
                         QStringLiteral("'"));
    const QStringList failures = CommandContext::failuresOf(
        store.environmentActions().setContextWindow(target, tokens > 0 ? std::optional<qint64>(tokens) : std::nullopt));
    const std::optional<qint64> now = store.settingsStore()->contextWindow(target.id);
    if (!context.json() && failures.isEmpty())
        context.output().line(target.id + QStringLiteral(": context window ") +
                              (now ? QString::number(*now) : QStringLiteral("the agent's default")));
    return context.finishAction(
        failures, QJsonObject{{QStringLiteral("agent"), target.id},
                              {QStringLiteral("contextWindow"), now ? QJsonValue(*now) : QJsonValue(QJsonValue::Null)}});
}

} // namespace Commands
