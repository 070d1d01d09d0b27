#include "core/agents/AgentReadPaths.h"

#include "core/fs/Paths.h"

#include <QDir>

#include <cstdlib>

namespace {

// Where a folder of the table is rooted: the home, or one of the homes an agent lets the user move.
enum class Root { home, claude, codex, copilot };

struct Folder {
    Root root;
    const char* path;
};

struct Row {
    const char* id;
    // At most three global folders; the first is where Corvala links. Unused slots have a null path.
    Folder global[3];
    // At most three, relative to the project root; null ends the list.
    const char* project[3];
    // Where the fact comes from, so a correction knows what to check.
    const char* source;
};

// clang-format off
const Row table[] = {
    {"claude", {{Root::claude, "skills"}}, {".claude/skills"},
     "Claude Code docs (skills, settings): personal skills in ~/.claude/skills, moved with CLAUDE_CONFIG_DIR; "
     "no .agents/skills"},
    {"codex", {{Root::codex, "skills"}, {Root::home, ".agents/skills"}}, {".agents/skills"},
     "Codex docs (agent skills): ~/.agents/skills, and still the older $CODEX_HOME/skills; in a project "
     ".agents/skills of every folder up to the repository root; same-named skills are not merged"},
    {"pi", {{Root::home, ".pi/agent/skills"}, {Root::home, ".agents/skills"}}, {},
     "Pi docs (skills): ~/.pi/agent/skills and ~/.agents/skills"},
    {"agents", {{Root::home, ".agents/skills"}}, {".agents/skills"},
     "the shared folder itself; Antigravity reads only it"},
    {"opencode",
     {{Root::home, ".config/opencode/skills"}, {Root::home, ".claude/skills"}, {Root::home, ".agents/skills"}},
     {".opencode/skills", ".claude/skills", ".agents/skills"},
     "OpenCode docs (agent skills): its own folder plus the Claude-compatible and shared ones"},
    {"gemini", {{Root::home, ".gemini/skills"}, {Root::home, ".agents/skills"}}, {".gemini/skills", ".agents/skills"},
     "Gemini CLI docs (agent skills): ~/.gemini/skills and the ~/.agents/skills alias"},
    {"copilot",
     {{Root::copilot, "skills"}, {Root::home, ".claude/skills"}, {Root::home, ".agents/skills"}},
     {".github/skills", ".claude/skills", ".agents/skills"},
     "GitHub Copilot docs (agent skills): its own folder plus the Claude-compatible and shared ones; CLI "
     "configuration directory reference: skills/ inside ~/.copilot, moved with COPILOT_HOME"},
    {"workbuddy", {{Root::home, ".workbuddy/skills"}}, {".agents/skills"}, "own folder only, as far as known"},
    {"qoder", {{Root::home, ".qoder/skills"}}, {".agents/skills"}, "own folder only, as far as known"},
};
// clang-format on

const Row* rowFor(const QString& agentID) {
    for (const Row& row : table) {
        if (agentID == QLatin1String(row.id))
            return &row;
    }
    return nullptr;
}

enum class Canonical { no, whenItExists };

// Neither agent expands "~": the value reaches them from the environment, after any shell. A relative value is
// taken from the current directory by their own file calls (Rust's std::fs, Node's fs), so it is here too.
QString fromVariable(const QProcessEnvironment& environment, const char* name, const QString& fallback,
                     Canonical canonical, QList<AgentHomes::Variable>& variables) {
    const QString value = environment.value(QString::fromLatin1(name));
    if (value.isEmpty())
        return fallback;
    QString directory = FileSystem::standardizedPath(QDir::current().absoluteFilePath(value));
    const bool exists = FileSystem::isDirectory(directory);
    if (exists && canonical == Canonical::whenItExists) {
        if (char* real = ::realpath(FileSystem::encodedPath(directory).constData(), nullptr)) {
            directory = FileSystem::decodedPath(QByteArray(real));
            std::free(real);
        }
    }
    variables.append({QString::fromLatin1(name), value, directory, exists});
    return directory;
}

} // namespace

AgentHomes AgentHomes::resolve(const QString& homeDirectory, const QProcessEnvironment& environment) {
    AgentHomes homes;
    homes.home = FileSystem::standardizedPath(homeDirectory);
    // Claude Code takes CLAUDE_CONFIG_DIR as it is (its config-directory helper returns the variable unchanged,
    // else ~/.claude) and makes the folder when it writes there.
    homes.claudeConfigDirectory =
        fromVariable(environment, "CLAUDE_CONFIG_DIR", FileSystem::appendingPath(homes.home, QStringLiteral(".claude")),
                     Canonical::no, homes.variables);
    // Codex (codex-rs/utils/home-dir, find_codex_home): a set CODEX_HOME must exist and be a folder, and is
    // canonicalised; otherwise Codex stops with "CODEX_HOME points to …, but that path does not exist".
    homes.codexHome =
        fromVariable(environment, "CODEX_HOME", FileSystem::appendingPath(homes.home, QStringLiteral(".codex")),
                     Canonical::whenItExists, homes.variables);
    // Copilot CLI's own folder moves with COPILOT_HOME; how it treats a relative or missing value is not
    // documented, so the value is taken as it is, like Claude Code's.
    homes.copilotHome =
        fromVariable(environment, "COPILOT_HOME", FileSystem::appendingPath(homes.home, QStringLiteral(".copilot")),
                     Canonical::no, homes.variables);
    return homes;
}

const AgentHomes::Variable* AgentHomes::variableHolding(const QString& directory) const {
    for (const Variable& variable : variables) {
        if (directory == variable.directory || directory.startsWith(variable.directory + QLatin1Char('/')))
            return &variable;
    }
    return nullptr;
}

AgentHomes AgentHomes::fromProcess(const QString& homeDirectory) {
    return resolve(homeDirectory, QProcessEnvironment::systemEnvironment());
}

QString AgentHomes::claudeSkillsDirectory() const {
    return FileSystem::appendingPath(claudeConfigDirectory, QStringLiteral("skills"));
}
QString AgentHomes::claudeSettingsFile() const {
    return FileSystem::appendingPath(claudeConfigDirectory, QStringLiteral("settings.json"));
}
QString AgentHomes::codexSkillsDirectory() const {
    return FileSystem::appendingPath(codexHome, QStringLiteral("skills"));
}
QString AgentHomes::codexConfigFile() const {
    return FileSystem::appendingPath(codexHome, QStringLiteral("config.toml"));
}

QStringList AgentReadPaths::globalDirectories(const QString& agentID, const AgentHomes& homes) {
    QStringList directories;
    const Row* row = rowFor(agentID);
    if (!row)
        return directories;
    for (const Folder& folder : row->global) {
        if (!folder.path)
            break;
        const QString& root = folder.root == Root::claude    ? homes.claudeConfigDirectory
                              : folder.root == Root::codex   ? homes.codexHome
                              : folder.root == Root::copilot ? homes.copilotHome
                                                             : homes.home;
        // An agent's own home may be a folder it also reads as the shared one (CODEX_HOME=~/.agents): one folder,
        // read once.
        const QString path = FileSystem::appendingPath(root, QString::fromLatin1(folder.path));
        if (!directories.contains(path))
            directories.append(path);
    }
    return directories;
}

QStringList AgentReadPaths::projectDirectories(const QString& agentID) {
    QStringList directories;
    if (const Row* row = rowFor(agentID)) {
        for (const char* path : row->project) {
            if (!path)
                break;
            directories.append(QString::fromLatin1(path));
        }
    }
    return directories;
}
