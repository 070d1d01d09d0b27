#include "core/agents/SkillListBudget.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace SkillListBudget {
namespace {

using AgentRules::characterCount;

// Codex's own estimate: a token is four bytes of UTF-8, rounded up.
qint64 tokensOfBytes(qint64 bytes) {
    return (bytes + 3) / 4;
}

qint64 utf8Bytes(uint character) {
    return character < 0x80 ? 1 : character < 0x800 ? 2 : character < 0x10000 ? 3 : 4;
}

qint64 utf8Length(const QString& text) {
    return text.toUtf8().size();
}

void measureCodex(Report& report, std::optional<qint64> window, QList<ListedSkill>& skills) {
    const AgentRules::Budget& budget = AgentRules::rulesFor(report.agentID).budget;
    report.window = window;
    report.inTokens = window && *window > 0;
    report.limit = report.inTokens ? std::max<qint64>(1, *window * budget.percent / 100) : *budget.fallbackChars;
    const auto costOf = [&](qint64 chars, qint64 bytes) { return report.inTokens ? tokensOfBytes(bytes) : chars; };

    // The list's order: by name, then by path, as byte strings.
    std::stable_sort(skills.begin(), skills.end(), [](const ListedSkill& one, const ListedSkill& other) {
        const QByteArray a = one.name.toUtf8();
        const QByteArray b = other.name.toUtf8();
        if (a != b)
            return a < b;
        return one.path.toUtf8() < other.path.toUtf8();
    });

    struct Line {
        qint64 minimumChars; // "- name: (file: path)" and its line break
        qint64 minimumBytes;
        qint64 minimumCost;
        qint64 fullCost;
        QList<qint64> prefixBytes; // bytes of the description's first k characters
    };
    QList<Line> lines;
    qint64 fullTotal = 0;
    qint64 minimumTotal = 0;
    for (const ListedSkill& skill : std::as_const(skills)) {
        const QString minimum = u"- "_s + skill.name + u": (file: "_s + skill.path + u")"_s;
        Line line;
        line.minimumChars = characterCount(minimum) + 1;
        line.minimumBytes = utf8Length(minimum) + 1;
        line.minimumCost = costOf(line.minimumChars, line.minimumBytes);
        line.prefixBytes.append(0);
        const QList<uint> characters = skill.description.toUcs4();
        for (uint character : characters)
            line.prefixBytes.append(line.prefixBytes.last() + utf8Bytes(character));
        // A description adds itself and one space.
        line.fullCost = characters.isEmpty()
                            ? line.minimumCost
                            : costOf(line.minimumChars + characters.size() + 1,
                                     line.minimumBytes + line.prefixBytes.last() + 1);
        fullTotal += line.fullCost;
        minimumTotal += line.minimumCost;
        lines.append(std::move(line));
    }
    report.fullCost = fullTotal;

    for (qsizetype index = 0; index < skills.size(); ++index) {
        Entry entry;
        entry.id = skills.at(index).id;
        entry.fullCost = lines.at(index).fullCost;
        entry.descriptionChars = lines.at(index).prefixBytes.size() - 1;
        entry.shownChars = entry.descriptionChars;
        report.entries.append(entry);
    }
    if (fullTotal <= report.limit) {
        report.usedCost = fullTotal;
        return;
    }

    if (minimumTotal <= report.limit) {
        // Description room handed out one character at a time round the list, so short descriptions stay whole
        // and what they leave goes to the long ones.
        qint64 remaining = report.limit - minimumTotal;
        QList<qsizetype> allocated(skills.size(), 0);
        QList<qint64> spent(skills.size(), 0);
        const auto extraCost = [&](qsizetype index, qsizetype characters) -> qint64 {
            if (characters == 0)
                return 0;
            const Line& line = lines.at(index);
            return costOf(line.minimumChars + characters + 1, line.minimumBytes + line.prefixBytes.at(characters) + 1) -
                   line.minimumCost;
        };
        bool changed = true;
        while (changed) {
            changed = false;
            for (qsizetype index = 0; index < skills.size(); ++index) {
                if (allocated.at(index) >= report.entries.at(index).descriptionChars)
                    continue;
                const qint64 next = extraCost(index, allocated.at(index) + 1);
                const qint64 delta = std::max<qint64>(0, next - spent.at(index));
                if (delta <= remaining) {
                    allocated[index] += 1;
                    spent[index] = next;
                    remaining -= delta;
                    changed = true;
                }
            }
        }
        report.usedCost = minimumTotal;
        for (qsizetype index = 0; index < skills.size(); ++index) {
            Entry& entry = report.entries[index];
            report.usedCost += spent.at(index);
            entry.shownChars = allocated.at(index);
            if (entry.shownChars == entry.descriptionChars)
                continue;
            entry.state = entry.shownChars == 0 ? Entry::State::nameOnly : Entry::State::shortened;
            if (entry.state == Entry::State::nameOnly)
                ++report.nameOnly;
            else
                ++report.shortened;
        }
        return;
    }

    // Not even the names fit: every description goes, then skills are left out wherever the next one does not
    // fit, the scan going on past them.
    qint64 used = 0;
    for (qsizetype index = 0; index < skills.size(); ++index) {
        Entry& entry = report.entries[index];
        entry.shownChars = 0;
        if (used + lines.at(index).minimumCost <= report.limit) {
            used += lines.at(index).minimumCost;
            if (entry.descriptionChars > 0) {
                entry.state = Entry::State::nameOnly;
                ++report.nameOnly;
            }
        } else {
            entry.state = Entry::State::notListed;
            ++report.notListed;
        }
    }
    report.usedCost = used;
}

void measureClaude(Report& report, std::optional<qint64> window, QList<ListedSkill>& skills) {
    const AgentRules::Budget& budget = AgentRules::rulesFor(report.agentID).budget;
    report.window = window ? window : budget.defaultWindow;
    report.limit = report.window ? *report.window * 4 * budget.percent / 100 : *budget.fallbackChars;
    // The few characters of markup around each entry are not published.
    report.approximate = true;
    std::stable_sort(skills.begin(), skills.end(),
                     [](const ListedSkill& one, const ListedSkill& other) { return one.name < other.name; });
    qint64 names = 0;
    QList<qint64> texts;
    for (const ListedSkill& skill : std::as_const(skills)) {
        Entry entry;
        entry.id = skill.id;
        const QString text =
            skill.whenToUse.isEmpty() ? skill.description : skill.description + u' ' + skill.whenToUse;
        const qsizetype length = characterCount(text);
        entry.descriptionChars = std::min<qsizetype>(length, *budget.entryCap);
        entry.shownChars = entry.descriptionChars;
        if (length > *budget.entryCap) {
            entry.state = Entry::State::shortened;
            ++report.shortened;
        }
        const qint64 nameChars = characterCount(skill.name);
        entry.fullCost = nameChars + entry.descriptionChars;
        names += nameChars;
        texts.append(entry.descriptionChars);
        report.fullCost += entry.fullCost;
        report.entries.append(entry);
    }
    report.usedCost = report.fullCost;
    if (report.fullCost <= report.limit)
        return;
    // Names stay; whole descriptions go, the least-used first. Which skills those are only the agent knows, so
    // every entry with a description may be one; the count is the fewest that can make it fit.
    std::sort(texts.begin(), texts.end(), std::greater<>());
    qint64 kept = report.fullCost - names;
    for (qint64 text : std::as_const(texts)) {
        if (names + kept <= report.limit || text == 0)
            break;
        kept -= text;
        ++report.nameOnly;
    }
    report.usedCost = names + kept;
    for (Entry& entry : report.entries) {
        if (entry.descriptionChars > 0)
            entry.state = Entry::State::mayBeNameOnly;
    }
}

void measureFixed(Report& report, QList<ListedSkill>& skills) {
    const AgentRules::Budget& budget = AgentRules::rulesFor(report.agentID).budget;
    report.limit = *budget.fixedChars;
    report.approximate = true;
    std::stable_sort(skills.begin(), skills.end(),
                     [](const ListedSkill& one, const ListedSkill& other) { return one.name < other.name; });
    bool stopped = false;
    for (const ListedSkill& skill : std::as_const(skills)) {
        Entry entry;
        entry.id = skill.id;
        entry.descriptionChars = characterCount(skill.description);
        entry.shownChars = entry.descriptionChars;
        // Each entry and the line break after it.
        entry.fullCost = characterCount(skill.name) + entry.descriptionChars + 1;
        report.fullCost += entry.fullCost;
        if (!stopped && report.usedCost + entry.fullCost <= report.limit) {
            report.usedCost += entry.fullCost;
        } else {
            // The list ends at the first skill that does not fit.
            stopped = true;
            entry.state = Entry::State::notListed;
            entry.shownChars = 0;
            ++report.notListed;
        }
        report.entries.append(entry);
    }
}

} // namespace

Report measure(const AgentRules::Rules& rules, std::optional<qint64> window, QList<ListedSkill> skills) {
    Report report;
    report.agentID = rules.agentID;
    if (window && *window <= 0)
        window.reset();
    switch (rules.budget.rule) {
    case AgentRules::BudgetRule::percentOfWindowTokens:
        report.known = true;
        measureCodex(report, window, skills);
        break;
    case AgentRules::BudgetRule::percentOfWindowChars:
        report.known = true;
        measureClaude(report, window, skills);
        break;
    case AgentRules::BudgetRule::fixedCharacters:
        report.known = true;
        measureFixed(report, skills);
        break;
    case AgentRules::BudgetRule::noneDocumented:
    case AgentRules::BudgetRule::unknown:
        for (const ListedSkill& skill : std::as_const(skills)) {
            Entry entry;
            entry.id = skill.id;
            entry.descriptionChars = characterCount(skill.description);
            entry.shownChars = entry.descriptionChars;
            report.entries.append(entry);
        }
        break;
    }
    return report;
}

QString stateCode(Entry::State state) {
    switch (state) {
    case Entry::State::full:
        return u"full"_s;
    case Entry::State::shortened:
        return u"shortened"_s;
    case Entry::State::nameOnly:
        return u"nameOnly"_s;
    case Entry::State::mayBeNameOnly:
        return u"mayBeNameOnly"_s;
    case Entry::State::notListed:
        return u"notListed"_s;
    }
    return {};
}

} // namespace SkillListBudget
