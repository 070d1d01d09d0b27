#include "core/agents/AgentRules.h"

#include "core/skills/SkillFrontMatter.h"

#include <QCoreApplication>
#include <QHash>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace AgentRules {
namespace {

// A limit the agent documents as absent.
constexpr int noLimit = std::numeric_limits<int>::max();

QList<Rules> makeTable() {
    QList<Rules> rows;

    Rules claude;
    claude.agentID = u"claude"_s;
    claude.scanDepth = 1;
    claude.identity = Identity::unknown;
    claude.rejectsMissingFrontMatter = false;
    claude.rejectsMissingDescription = false;
    claude.descriptionLimit = noLimit;
    claude.nameMustMatchFolder = false;
    claude.ownKeys = {u"when_to_use"_s,    u"argument-hint"_s, u"disable-model-invocation"_s,
                      u"user-invocable"_s, u"allowed-tools"_s, u"model"_s,
                      u"effort"_s,         u"context"_s,       u"agent"_s,
                      u"hooks"_s,          u"paths"_s,         u"shell"_s};
    claude.budget.rule = BudgetRule::percentOfWindowChars;
    claude.budget.percent = 1;
    claude.budget.fallbackChars = 8000;
    claude.budget.defaultWindow = 200000;
    claude.budget.entryCap = 1536;
    claude.budget.overflow = Overflow::dropDescriptionsLeastUsed;
    claude.budget.settings = u"skillListingBudgetFraction, skillListingMaxDescChars, SLASH_COMMAND_TOOL_CHAR_BUDGET"_s;
    claude.offSwitch = u"settings.json: skillOverrides"_s;
    claude.source = u"Claude Code docs (skills): <folder>/<skill>/SKILL.md, every front-matter field optional (the "
                    u"name defaults to the folder), the keys of its frontmatter reference; the listing is cut to 1% "
                    u"of the context window (8,000 characters when unknown), names kept, descriptions of the "
                    u"least-used skills dropped first; CHANGELOG 2.1.105: each entry (description + when_to_use) "
                    u"capped at 1,536 characters. Links, dot names, identity, YAML errors: not documented"_s;
    rows.append(claude);

    Rules codex;
    codex.agentID = u"codex"_s;
    codex.scanDepth = 6;
    codex.followsLinks = true;
    codex.skipsDotNames = true;
    codex.folderLimit = 2000;
    codex.identity = Identity::realPath;
    codex.rejectsMissingFrontMatter = true;
    codex.rejectsInvalidYaml = true;
    codex.rejectsMissingDescription = true;
    codex.nameLimit = 64;
    codex.descriptionLimit = 1024;
    codex.nameMustMatchFolder = false;
    codex.budget.rule = BudgetRule::percentOfWindowTokens;
    codex.budget.percent = 2;
    codex.budget.fallbackChars = 8000;
    codex.budget.overflow = Overflow::shortenEvenlyThenOmit;
    codex.offSwitch = u"config.toml: [[skills.config]] enabled = false"_s;
    codex.source = u"openai/codex codex-rs/core-skills/src/loader.rs: MAX_SCAN_DEPTH 6, MAX_SKILLS_DIRS_PER_ROOT "
                   u"2000, names starting with '.' skipped, linked folders followed for user skills, skills kept "
                   u"once per canonical SKILL.md path (canonicalize_for_skill_identity), rejected without front "
                   u"matter, on invalid YAML, without a description, or past validate_len (name 64, description "
                   u"1024 characters, whitespace folded first); the name falls back to the folder and need not "
                   u"match it. render.rs: 2% of the context window in tokens (bytes / 4), 8,000 characters "
                   u"without one; descriptions shortened evenly, then removed, then skills left out in name order. "
                   u"The model's window and the setting that changes the budget are not in these files"_s;
    rows.append(codex);

    Rules pi;
    pi.agentID = u"pi"_s;
    pi.source = u"Pi docs (skills): folders only; nothing about rejects or a list budget"_s;
    rows.append(pi);

    Rules antigravity;
    antigravity.agentID = u"agents"_s;
    antigravity.source = u"the shared folder; Antigravity documents nothing beyond reading it"_s;
    rows.append(antigravity);

    Rules opencode;
    opencode.agentID = u"opencode"_s;
    opencode.offSwitch = u"opencode.json: permission.skill deny"_s;
    opencode.source = u"OpenCode docs (agent skills): folders only here; rejects and budget not verified"_s;
    rows.append(opencode);

    Rules gemini;
    gemini.agentID = u"gemini"_s;
    gemini.offSwitch = u"settings.json: skills.disabled"_s;
    gemini.source = u"Gemini CLI docs (agent skills): folders only here; rejects and budget not verified"_s;
    rows.append(gemini);

    Rules copilot;
    copilot.agentID = u"copilot"_s;
    copilot.budget.rule = BudgetRule::fixedCharacters;
    copilot.budget.fixedChars = 15000;
    copilot.budget.overflow = Overflow::omitLater;
    copilot.offSwitch = u"settings.json: disabledSkills"_s;
    copilot.source = u"github/copilot-cli #2314: the skills list stops at the first skill past a fixed character "
                     u"budget (\"Showing 25 of 201 skills\"), #1464 (\"Showing 32 of 63\"); the 15,000 characters "
                     u"from microsoft/GitHub-Copilot-for-Azure #1138, #1227. Each entry's markup is not "
                     u"published, so entries are counted as name and description only"_s;
    rows.append(copilot);

    Rules workbuddy;
    workbuddy.agentID = u"workbuddy"_s;
    workbuddy.source = u"nothing documented beyond its folder"_s;
    rows.append(workbuddy);

    Rules qoder;
    qoder.agentID = u"qoder"_s;
    qoder.source = u"nothing documented beyond its folder"_s;
    rows.append(qoder);
    return rows;
}

// Codex folds every run of whitespace into one space (split_whitespace + join).
QString foldedWhitespace(const QString& text) {
    return text.simplified();
}

// The header the way Codex cuts it: the first line is "---" once trimmed, the header runs to the next such line
// and must not be empty. Absent otherwise.
std::optional<QByteArray> codexHeader(QByteArrayView bytes) {
    // Lines are taken one at a time up to the closing delimiter: the body is never split.
    const auto isDelimiter = [](QByteArrayView line) {
        const QByteArrayView plain = line.trimmed();
        if (plain == "---")
            return true;
        // Only a line with more than ASCII can hold white space the byte trim does not know.
        const bool ascii = std::all_of(line.cbegin(), line.cend(), [](char c) { return uchar(c) < 0x80; });
        return !ascii && QString::fromUtf8(line).trimmed() == u"---"_s;
    };
    qsizetype position = 0;
    const auto nextLine = [&]() -> std::optional<QByteArrayView> {
        if (position >= bytes.size())
            return std::nullopt;
        qsizetype end = bytes.indexOf('\n', position);
        if (end < 0)
            end = bytes.size();
        QByteArrayView line = bytes.sliced(position, end - position);
        if (line.endsWith('\r'))
            line.chop(1);
        position = end + 1;
        return line;
    };
    const std::optional<QByteArrayView> first = nextLine();
    if (!first || !isDelimiter(*first))
        return std::nullopt;
    QByteArray header;
    qsizetype count = 0;
    while (const std::optional<QByteArrayView> line = nextLine()) {
        if (isDelimiter(*line))
            return count == 0 ? std::nullopt : std::optional<QByteArray>(header);
        header += *line;
        header += '\n';
        ++count;
    }
    return std::nullopt;
}

Verdict rejected(QString code, QString reason) {
    Verdict verdict;
    verdict.kind = Verdict::Kind::rejected;
    verdict.code = std::move(code);
    verdict.reason = std::move(reason);
    return verdict;
}

Verdict unknownVerdict(QString code) {
    Verdict verdict;
    verdict.kind = Verdict::Kind::unknown;
    verdict.code = std::move(code);
    return verdict;
}

} // namespace

const QList<Rules>& all() {
    static const QList<Rules> table = makeTable();
    return table;
}

const Rules& rulesFor(const QString& agentID) {
    for (const Rules& rules : all()) {
        if (rules.agentID == agentID)
            return rules;
    }
    thread_local QHash<QString, Rules> unknown;
    Rules& rules = unknown[agentID];
    rules.agentID = agentID;
    return rules;
}

namespace {

// The verdict code of the agent rule a finding is about; empty when no agent rule is known for it.
QString verdictCodeOf(const QString& findingCode) {
    static const QHash<QString, QString> codes = {
        {u"skill-md-unreadable"_s, u"unreadable"_s},
        {u"skill-md-not-utf8"_s, u"not-utf8"_s},
        {u"skill-md-empty"_s, u"frontmatter-missing"_s},
        {u"frontmatter-missing"_s, u"frontmatter-missing"_s},
        {u"frontmatter-unclosed"_s, u"frontmatter-missing"_s},
        {u"yaml-syntax"_s, u"yaml-invalid"_s},
        {u"frontmatter-not-map"_s, u"yaml-invalid"_s},
        {u"description-not-text"_s, u"yaml-invalid"_s},
        {u"description-missing"_s, u"description-missing"_s},
        {u"description-too-long"_s, u"description-too-long"_s},
        {u"name-invalid"_s, u"name-too-long"_s},
    };
    return codes.value(findingCode);
}

// Rules of the format that no agent's loader enforces as far as their sources say.
bool isReferenceOnlyRule(const QString& findingCode) {
    return findingCode == u"name-mismatch"_s || findingCode == u"name-invalid"_s;
}

} // namespace

bool needsGrading(const QList<SkillFinding>& findings) {
    return std::any_of(findings.cbegin(), findings.cend(), [](const SkillFinding& finding) {
        return finding.severity == FindingSeverity::error || finding.code == u"unknown-key"_s;
    });
}

QList<SkillFinding> gradedFindings(const QList<SkillFinding>& findings, const QList<ShownAgent>& agents) {
    QList<SkillFinding> graded;
    graded.reserve(findings.size());
    for (const SkillFinding& finding : findings) {
        if (finding.code == u"unknown-key"_s) {
            // The key sits in the message between curly quotes.
            const qsizetype open = finding.message.indexOf(u'\u201c');
            const qsizetype close = finding.message.indexOf(u'\u201d', open + 1);
            const QString key = open >= 0 && close > open ? finding.message.mid(open + 1, close - open - 1) : QString();
            const bool documented = std::any_of(agents.cbegin(), agents.cend(), [&](const ShownAgent& agent) {
                return agent.rules && agent.rules->ownKeys.contains(key);
            });
            if (!documented)
                graded.append(finding);
            continue;
        }
        if (finding.severity != FindingSeverity::error || agents.isEmpty()) {
            graded.append(finding);
            continue;
        }
        const QString code = verdictCodeOf(finding.code);
        QStringList rejecting;
        bool unknown = false;
        for (const ShownAgent& agent : agents) {
            if (agent.verdict.kind == Verdict::Kind::rejected && !code.isEmpty() && agent.verdict.code == code) {
                rejecting.append(agent.displayName);
            } else if (agent.verdict.kind == Verdict::Kind::unknown ||
                       (agent.verdict.kind == Verdict::Kind::rejected && agent.verdict.code != code)) {
                // An agent that rejects the skill for another rule stopped before this one.
                unknown = true;
            }
        }
        SkillFinding changed = finding;
        if (!rejecting.isEmpty()) {
            // The checks' own words keep the detail (the line and column of a YAML error, the length found).
            changed.message = rejecting.join(QCoreApplication::translate("AgentRules", "、")) +
                              QCoreApplication::translate("AgentRules", " 不会加载：") + finding.message;
        } else if (isReferenceOnlyRule(finding.code) || !unknown) {
            changed.severity = FindingSeverity::warning;
        }
        graded.append(changed);
    }
    SkillChecks::sortFindings(graded);
    return graded;
}

qsizetype characterCount(QStringView text) {
    return text.size() - std::count_if(text.cbegin(), text.cend(), [](QChar c) { return c.isLowSurrogate(); });
}

FileReading read(QByteArrayView bytes) {
    FileReading reading;
    reading.validUtf8 = bytes.isValidUtf8();
    reading.byteOrderMark = bytes.startsWith("\xEF\xBB\xBF");
    if (const std::optional<QByteArray> header = codexHeader(bytes)) {
        reading.hasHeader = true;
        SkillFrontMatter::Reading fields = SkillFrontMatter::read(*header);
        reading.headerIsMapping = fields.status == SkillFrontMatter::Reading::Status::mapping;
        if (reading.headerIsMapping)
            reading.fields = std::move(fields.fields);
    }
    return reading;
}

Verdict judge(const Rules& rules, QByteArrayView bytes, const QString& folderName) {
    return judge(rules, read(bytes), folderName);
}

Verdict judge(const Rules& rules, const FileReading& reading, const QString& folderName) {
    // A file that is not UTF-8 cannot be read as text at all.
    if (!reading.validUtf8) {
        if (rules.rejectsInvalidYaml == true)
            return rejected(u"not-utf8"_s, QCoreApplication::translate("AgentRules", "SKILL.md 不是有效的 UTF-8"));
        if (!rules.rejectsInvalidYaml)
            return unknownVerdict(u"not-utf8"_s);
    }

    // Whether a byte-order mark hides the first delimiter from a reader that trims only white space is not
    // something its sources settle.
    if (reading.byteOrderMark && rules.rejectsMissingFrontMatter == true)
        return unknownVerdict(u"byte-order-mark"_s);

    if (reading.hasHeader) {
        if (!reading.headerIsMapping) {
            if (rules.rejectsInvalidYaml == true)
                return rejected(u"yaml-invalid"_s, u"front matter 不是有效的 YAML 映射"_s);
            if (!rules.rejectsInvalidYaml)
                return unknownVerdict(u"yaml-invalid"_s);
        }
    } else {
        if (rules.rejectsMissingFrontMatter == true)
            return rejected(u"frontmatter-missing"_s,
                            QCoreApplication::translate("AgentRules", "没有以 --- 包围的 front matter"));
        if (!rules.rejectsMissingFrontMatter)
            return unknownVerdict(u"frontmatter-missing"_s);
    }
    // Without a header, or with one that is no mapping, the agent goes on with no fields at all.
    const QList<FrontMatterField>& fields = reading.fields;

    Verdict verdict;
    verdict.kind = Verdict::Kind::loads;
    std::optional<QString> name;
    std::optional<QString> description;
    for (const FrontMatterField& field : fields) {
        if (field.key != u"name"_s && field.key != u"description"_s && field.key != u"when_to_use"_s)
            continue;
        if (field.kind == FrontMatterField::Kind::other) {
            // A list or mapping where text belongs fails a typed reader like a syntax error.
            if (rules.rejectsInvalidYaml == true)
                return rejected(u"yaml-invalid"_s,
                                QCoreApplication::translate("AgentRules", "%1 不是文本").arg(field.key));
            if (!rules.rejectsInvalidYaml)
                return unknownVerdict(u"yaml-invalid"_s);
            continue;
        }
        const QString value = field.kind == FrontMatterField::Kind::scalar ? field.text : QString();
        if (field.key == u"name"_s && !name)
            name = value;
        else if (field.key == u"description"_s && !description)
            description = value;
        else if (field.key == u"when_to_use"_s && verdict.whenToUse.isEmpty())
            verdict.whenToUse = foldedWhitespace(value);
    }
    verdict.name = foldedWhitespace(name.value_or(QString()));
    if (verdict.name.isEmpty())
        verdict.name = foldedWhitespace(folderName);
    verdict.description = foldedWhitespace(description.value_or(QString()));

    if (rules.nameLimit && characterCount(verdict.name) > *rules.nameLimit)
        return rejected(u"name-too-long"_s,
                        QCoreApplication::translate("AgentRules", "name 超过 %1 个字符").arg(*rules.nameLimit));
    if (!rules.nameLimit && characterCount(verdict.name) > 64)
        return unknownVerdict(u"name-too-long"_s);
    if (verdict.description.isEmpty()) {
        if (rules.rejectsMissingDescription == true)
            return rejected(u"description-missing"_s, QCoreApplication::translate("AgentRules", "缺少 description"));
        if (!rules.rejectsMissingDescription)
            return unknownVerdict(u"description-missing"_s);
    }
    if (rules.descriptionLimit) {
        if (characterCount(verdict.description) > *rules.descriptionLimit)
            return rejected(
                u"description-too-long"_s,
                QCoreApplication::translate("AgentRules", "description 超过 %1 字符").arg(*rules.descriptionLimit));
    } else if (characterCount(verdict.description) > 1024) {
        // Past the format's own limit an agent that documents none may still refuse it.
        Verdict unsure = verdict;
        unsure.kind = Verdict::Kind::unknown;
        unsure.code = u"description-too-long"_s;
        return unsure;
    }
    return verdict;
}

} // namespace AgentRules
