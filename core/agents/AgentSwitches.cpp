#include "core/agents/AgentSwitches.h"

#include "core/fs/Paths.h"

using namespace Qt::StringLiterals;

namespace AgentSwitches {
namespace {

struct Row {
    const char* agentID;
    SkillSwitch::Format format;
    const char* source;
};

// One row per agent whose own switch is verified in its documentation or source.
const Row rows[] = {
    {"claude", SkillSwitch::Format::claudeSkillOverrides,
     "anthropics/claude-code #56494 (Claude Code 2.1.129): \"skillOverrides\" in settings.json maps a skill's name "
     "to \"off\" (hidden from the model and the / menu), \"user-invocable-only\" (hidden from the model) or "
     "\"name-only\" (description collapsed); absent means on. The user file follows CLAUDE_CONFIG_DIR and is "
     "strict JSON as Corvala reads it for plugins. Whether names compare without case: unverified (exact here)"},
    {"codex", SkillSwitch::Format::codexSkillsConfig,
     "openai/codex codex-rs/core-skills/src/config_rules.rs: [[skills.config]] entries of the user's config.toml "
     "(CODEX_HOME) select by path (canonicalised, so any link to the SKILL.md names the same file) or by name "
     "(trimmed), never both, with `enabled`; a later entry for the same selector replaces an earlier one and "
     "entries apply in order. Project config.toml files are not read for it"},
    {"gemini", SkillSwitch::Format::geminiDisabledList,
     "google-gemini/gemini-cli packages/cli/src/ui/commands/skillsCommand.ts: /skills disable writes "
     "\"skills\": {\"disabled\": [...]} into settings.json; packages/core/src/skills/skillManager.ts "
     "setDisabledSkills compares names lower-cased. Comments in ~/.gemini/settings.json: unverified (read as "
     "comments, never written over)"},
    {"opencode", SkillSwitch::Format::opencodeSkillPermission,
     "opencode.ai docs (skills, Configure permissions): \"permission\": {\"skill\": {\"<name or pattern>\": "
     "\"deny\"}} hides a skill; allow and ask keep it. Docs (permissions): * and ? wildcards, the last matching "
     "rule wins. Docs (config): opencode.json is JSON or JSONC, comments and trailing commas allowed; the global "
     "file is ~/.config/opencode/opencode.json"},
    {"copilot", SkillSwitch::Format::copilotDisabledList,
     "github/copilot-cli #2926: \"disabledSkills\" in settings.json is what the skill loader honours; "
     "docs.github.com Copilot CLI configuration directory reference: settings.json in ~/.copilot (COPILOT_HOME) "
     "is JSON with comments. Whether names compare without case: unverified (exact here)"},
};

QString fileFor(SkillSwitch::Format format, const AgentHomes& homes) {
    switch (format) {
    case SkillSwitch::Format::claudeSkillOverrides:
        return homes.claudeSettingsFile();
    case SkillSwitch::Format::codexSkillsConfig:
        return homes.codexConfigFile();
    case SkillSwitch::Format::geminiDisabledList:
        return FileSystem::appendingPath(homes.home, u".gemini/settings.json"_s);
    case SkillSwitch::Format::opencodeSkillPermission:
        return FileSystem::appendingPath(homes.home, u".config/opencode/opencode.json"_s);
    case SkillSwitch::Format::copilotDisabledList:
        return FileSystem::appendingPath(homes.copilotHome, u"settings.json"_s);
    }
    return {};
}

} // namespace

std::optional<Place> placeFor(const QString& agentID, const AgentHomes& homes) {
    for (const Row& row : rows) {
        if (agentID == QLatin1String(row.agentID))
            return Place{agentID, row.format, fileFor(row.format, homes), QString::fromUtf8(row.source)};
    }
    return std::nullopt;
}

QStringList agentIDs() {
    QStringList ids;
    for (const Row& row : rows)
        ids.append(QString::fromLatin1(row.agentID));
    return ids;
}

Snapshot Snapshot::read(const AgentHomes& homes, const QStringList& agentIDs) {
    Snapshot snapshot;
    for (const QString& id : agentIDs) {
        const std::optional<Place> place = placeFor(id, homes);
        if (!place)
            continue;
        SkillSwitch::File file = SkillSwitch::read(place->format, place->file);
        snapshot.m_stamp += id.toUtf8() + '\0' + file.problem.toUtf8() + '\0';
        for (const SkillSwitch::Rule& rule : file.rules)
            snapshot.m_stamp += rule.keyText.toUtf8() + '\1' + SkillSwitch::stateWord(rule.state).toUtf8() + '\0';
        snapshot.m_files.insert(id, std::move(file));
    }
    return snapshot;
}

std::optional<SkillSwitch::Verdict> Snapshot::verdict(const QString& agentID, const QString& name,
                                                      const QString& realSkillFile) const {
    const auto found = m_files.constFind(agentID);
    if (found == m_files.cend())
        return std::nullopt;
    return found->verdictFor(name, realSkillFile);
}

const SkillSwitch::File* Snapshot::file(const QString& agentID) const {
    const auto found = m_files.constFind(agentID);
    return found == m_files.cend() ? nullptr : &*found;
}

} // namespace AgentSwitches
