#pragma once

#include "core/agents/AgentRules.h"

#include <QList>
#include <QString>

#include <optional>

// How much of an agent's skill-list budget the skills it loads take, and what it shortens, reduces to a name or
// leaves out to stay within it, in the agent's own order and units (AgentRules). Pure: the caller reads the
// skills' front matter and real paths.
namespace SkillListBudget {

struct ListedSkill {
    QString id;          // the repository's id, for the caller
    QString name;        // as the agent lists it (AgentRules::judge folds the whitespace)
    QString description; // the same
    QString whenToUse;   // Claude Code's second text, empty elsewhere
    QString path;        // the SKILL.md's real path, which Codex prints in each line
};

struct Entry {
    enum class State {
        full,          // listed with its whole description
        shortened,     // listed with a cut description
        nameOnly,      // listed without a description
        mayBeNameOnly, // the agent drops some descriptions to fit and picks which by use: this one may be one
        notListed,     // left out of the list
    };
    QString id;
    State state = State::full;
    qint64 fullCost = 0;          // in the budget's unit, as if nothing were cut
    qsizetype descriptionChars = 0; // the text the agent would list for it (Claude Code: after its entry cap)
    qsizetype shownChars = 0;     // of that text, what the list keeps; for mayBeNameOnly the whole text
};

struct Report {
    QString agentID;
    bool known = false;          // false: the agent's budget is not known, nothing below is meaningful
    bool approximate = false;    // the agent's entry markup is not published: costs leave it out
    bool inTokens = false;       // the unit of limit and costs: tokens (bytes / 4) or characters
    qint64 limit = 0;
    std::optional<qint64> window; // the context window the limit came from; absent: the agent's fallback
    qint64 fullCost = 0;          // everything listed whole
    qint64 usedCost = 0;          // what the list takes after the agent's cuts
    int shortened = 0;
    int nameOnly = 0;             // certain (Codex) or at least this many (Claude Code)
    int notListed = 0;
    QList<Entry> entries;         // in the agent's list order

    bool overBudget() const { return fullCost > limit; }
};

// `window`: the context window in tokens; absent takes the table's default (or the agent's fallback).
Report measure(const AgentRules::Rules& rules, std::optional<qint64> window, QList<ListedSkill> skills);

QString stateCode(Entry::State state); // "full", "shortened", "nameOnly", "mayBeNameOnly", "notListed"

} // namespace SkillListBudget
