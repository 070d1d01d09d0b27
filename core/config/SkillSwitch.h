#pragma once

#include <QString>

// The value types of the agents' own off switches, for whoever shows them; reading and writing the files is
// SkillSwitchFile's.
namespace SkillSwitch {

enum class Format {
    claudeSkillOverrides,    // settings.json: "skillOverrides": {"<name>": "off" | "name-only" | …}
    codexSkillsConfig,       // config.toml: [[skills.config]] path = "<SKILL.md>" | name = "<name>", enabled = false
    geminiDisabledList,      // settings.json: "skills": {"disabled": ["<name>", …]}, names without case
    opencodeSkillPermission, // opencode.json: "permission": {"skill": {"<name or pattern>": "deny"}}
    copilotDisabledList,     // settings.json: "disabledSkills": ["<name>", …]
};

// What a switch does to a skill.
enum class State {
    on,
    off,              // not loaded at all
    nameOnly,         // listed by name, description left out (Claude Code "name-only")
    userInvocableOnly // kept from the model, still callable by the user (Claude Code "user-invocable-only")
};

QString stateWord(State state); // "on", "off", "name-only", "user-invocable-only"

// One entry of a switch file, in file order.
struct Rule {
    enum class Selector { name, pattern, path };
    Selector selector = Selector::name;
    QString value; // the name, pattern or path as written (a path canonicalised as the agent does)
    State state = State::on;
    QString keyText; // where it sits, for a tooltip: skillOverrides."pdf", [[skills.config]] path = "…"

    friend bool operator==(const Rule&, const Rule&) = default;
};

// What one file says about one skill.
struct Verdict {
    State state = State::on;
    QString file;
    QString keyText;
    bool byPattern = false; // set by a pattern that may match other skills too

    friend bool operator==(const Verdict&, const Verdict&) = default;
};

} // namespace SkillSwitch
