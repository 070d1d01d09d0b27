#pragma once

#include "core/skills/SkillChecks.h"
#include "core/skills/SkillFrontMatter.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// How each agent reads, rejects, shortens and drops skills, as its own source or documentation says (the table
// in AgentRules.cpp, one row per agent with a note of where each fact comes from). Every fact the agent does not
// document is absent, shown as unknown, never filled in with a guess; code deciding anything from a rule treats
// an absent fact as "cannot say" and keeps today's behaviour.
namespace AgentRules {

// How an agent tells two skills apart when they reach it through several folders.
enum class Identity {
    unknown,
    realPath, // the SKILL.md's path after resolving links: two links to one folder load it once
    name,     // the skill's name: the first folder wins
};

// How the list of skills put before the model is measured against its budget.
enum class BudgetRule {
    unknown,
    noneDocumented,          // every skill is listed, as far as the agent says
    percentOfWindowTokens,   // percent of the context window, each listed line costing bytes / 4 tokens
    percentOfWindowChars,    // percent of the context window taken as 4 characters a token
    fixedCharacters,         // a fixed number of characters
};

// What an agent does with its list when it does not fit.
enum class Overflow {
    unknown,
    // descriptions shortened evenly, then all removed, then whole skills left out in the list's order
    shortenEvenlyThenOmit,
    // names always kept; whole descriptions dropped, least-used skills first
    dropDescriptionsLeastUsed,
    // skills after the first one that does not fit are not listed
    omitLater,
};

struct Budget {
    BudgetRule rule = BudgetRule::unknown;
    int percent = 0;                        // for the percent rules
    std::optional<qint64> fallbackChars;    // the budget when the context window is not known
    std::optional<qint64> fixedChars;       // for fixedCharacters
    std::optional<qint64> defaultWindow;    // tokens, when the agent assumes one
    std::optional<int> entryCap;            // characters of one entry's text before it is cut
    Overflow overflow = Overflow::unknown;
    QString settings;                       // the settings or variables that change it; empty when unknown
};

struct Rules {
    QString agentID;
    std::optional<int> scanDepth;        // folders below a read folder still searched for SKILL.md (1: direct)
    std::optional<bool> followsLinks;    // linked folders are followed
    std::optional<bool> skipsDotNames;   // entries whose name starts with "." are skipped
    std::optional<int> folderLimit;      // folders looked into per read folder
    Identity identity = Identity::unknown;
    std::optional<bool> rejectsMissingFrontMatter;
    std::optional<bool> rejectsInvalidYaml;
    std::optional<bool> rejectsMissingDescription;
    std::optional<int> nameLimit;        // characters (not UTF-16 units); absent: unknown
    std::optional<int> descriptionLimit; // characters; absent: unknown
    std::optional<bool> nameMustMatchFolder;
    QStringList ownKeys;                 // front-matter keys it documents beyond the format's
    Budget budget;
    // Its own switch that turns one skill off without touching its folder, in a few words (the file and format
    // are in AgentSwitches, with their sources); unknown until it is verified.
    std::optional<QString> offSwitch;
    QString source;                      // where the facts come from
};

// The row of `agentID`; a row of unknowns (with the id) for an agent the table does not know.
const Rules& rulesFor(const QString& agentID);
// Every row, in the built-in agents' order.
const QList<Rules>& all();

// What one agent makes of one SKILL.md, by its own rules. `bytes` is the file as read; `folderName` is the
// skill's folder, which some agents take as the name when the front matter gives none.
struct Verdict {
    enum class Kind { loads, rejected, unknown };
    Kind kind = Kind::unknown;
    QString code;    // the rule that rejects: "frontmatter-missing", "yaml-invalid", "name-too-long", …
    QString reason;  // one short Chinese line naming the limit
    // The values the agent lists, with whitespace folded as it folds it.
    QString name;
    QString description;
    QString whenToUse;
};
Verdict judge(const Rules& rules, QByteArrayView bytes, const QString& folderName);

// What every agent's verdict on one SKILL.md starts from, taken from the file once however many agents judge it:
// checking the encoding of the whole file is most of a verdict's cost.
struct FileReading {
    bool validUtf8 = true;
    bool byteOrderMark = false;
    bool hasHeader = false;       // front matter between "---" lines, as the strictest agent cuts it
    bool headerIsMapping = false; // and YAML reads it as a mapping
    QList<FrontMatterField> fields; // the mapping's pairs; empty otherwise
};
FileReading read(QByteArrayView bytes);
Verdict judge(const Rules& rules, const FileReading& reading, const QString& folderName);

// The findings of one skill graded by the agents shown: an error stays an error only when one of them rejects the
// skill for it, and then names them before its words ("Codex 不会加载：…"); an error the shown agents are all known to accept becomes a
// warning, as do the rules only the format's reference validator enforces (name equal to the folder, name
// characters); a key one of them documents for itself is no longer a notice. With any shown agent's rule unknown,
// the finding stays as it is. `verdicts` pairs each shown agent's name with its verdict on the skill.
struct ShownAgent {
    QString displayName;
    const Rules* rules = nullptr;
    Verdict verdict;
};
QList<SkillFinding> gradedFindings(const QList<SkillFinding>& findings, const QList<ShownAgent>& agents);
// Whether grading could change `findings` at all: it has an error, or a notice about a key.
bool needsGrading(const QList<SkillFinding>& findings);

// Characters as an agent counts them: Unicode scalar values, so a character beyond U+FFFF counts once.
qsizetype characterCount(QStringView text);

} // namespace AgentRules
