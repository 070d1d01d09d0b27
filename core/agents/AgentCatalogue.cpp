#include "core/agents/AgentCatalogue.h"

#include "core/fs/Paths.h"

using namespace Qt::StringLiterals;

namespace {

// Folders are taken literally under the home: none of these agents documents a variable that moves them. Folders
// an agent reads only behind a setting (Windsurf's Claude Code folders) or only for one mode (Roo Code's
// skills-<mode>) are left out.
QList<CatalogueAgent> makeCatalogue() {
    // clang-format off
    return {
        {u"cursor"_s, u"Cursor"_s, u"Cu"_s, u".cursor"_s, {u".cursor/skills"_s, u".claude/skills"_s, u".codex/skills"_s},
         u"cursor.com/docs/context/skills (Skill directories): ~/.cursor/skills is the user-level folder; for "
         u"compatibility it also loads ~/.claude/skills and ~/.codex/skills"_s},
        {u"windsurf"_s, u"Windsurf"_s, u"Ws"_s, u".codeium/windsurf"_s,
         {u".codeium/windsurf/skills"_s, u".agents/skills"_s},
         u"docs.windsurf.com/windsurf/cascade/skills: global skills in ~/.codeium/windsurf/skills; for cross-agent "
         u"compatibility also ~/.agents/skills (~/.claude/skills only with Claude Code config reading on)"_s},
        {u"goose"_s, u"Goose"_s, u"Go"_s, u".config/goose"_s,
         {u".config/goose/skills"_s, u".claude/skills"_s, u".config/agents/skills"_s},
         u"block.github.io/goose, Using Skills (Skill Locations): ~/.claude/skills, ~/.config/agents/skills and "
         u"~/.config/goose/skills, combined, a later folder winning a name"_s},
        {u"kiro"_s, u"Kiro"_s, u"Ki"_s, u".kiro"_s, {u".kiro/skills"_s},
         u"kiro.dev/docs/skills (Skill scope): global skills in ~/.kiro/skills"_s},
        {u"roo"_s, u"Roo Code"_s, u"Ro"_s, u".roo"_s, {u".roo/skills"_s},
         u"docs.roocode.com/features/skills: a global library in ~/.roo/skills (~/.roo/skills-<mode> for one "
         u"mode only)"_s},
        {u"cline"_s, u"Cline"_s, u"Cl"_s, u".cline"_s, {u".cline/skills"_s},
         u"docs.cline.bot/customization/skills (Where skills live): global skills in ~/.cline/skills"_s},
        {u"qwen"_s, u"Qwen Code"_s, u"Qw"_s, u".qwen"_s, {u".qwen/skills"_s},
         u"Qwen Code docs, users/features/skills (Personal Skills): ~/.qwen/skills"_s},
        {u"droid"_s, u"Factory Droid"_s, u"Dr"_s, u".factory"_s, {u".factory/skills"_s},
         u"docs.factory.ai/cli/configuration/skills (Where skills live): personal skills in ~/.factory/skills"_s},
        {u"kilo"_s, u"Kilo Code"_s, u"Kl"_s, u".kilo"_s, {u".kilo/skills"_s},
         u"Kilo Code docs, customize/skills (Skill Locations): global skills in ~/.kilo/skills"_s},
    };
    // clang-format on
}

QString underHome(const QString& home, const QString& relative) {
    return FileSystem::standardizedPath(FileSystem::appendingPath(home, relative));
}

} // namespace

QString CatalogueAgent::homeDirectory(const QString& home) const {
    return underHome(home, homeFolder);
}

QString CatalogueAgent::skillsDirectory(const QString& home) const {
    return underHome(home, folders.first());
}

QStringList CatalogueAgent::extraReadDirectories(const QString& home) const {
    QStringList directories;
    for (qsizetype index = 1; index < folders.size(); ++index)
        directories.append(underHome(home, folders.at(index)));
    return directories;
}

const QList<CatalogueAgent>& AgentCatalogue::all() {
    static const QList<CatalogueAgent> catalogue = makeCatalogue();
    return catalogue;
}

const CatalogueAgent* AgentCatalogue::find(const QString& id) {
    for (const CatalogueAgent& agent : all()) {
        if (agent.id == id)
            return &agent;
    }
    return nullptr;
}

bool AgentCatalogue::isAdded(const CatalogueAgent& agent, const QString& home, const QList<AgentTarget>& targets) {
    const QString directory = agent.skillsDirectory(home);
    for (const AgentTarget& target : targets) {
        if (target.skillsDirectoryURL == directory)
            return true;
    }
    return false;
}

QList<CatalogueAgent> AgentCatalogue::detected(const QString& home, const QList<AgentTarget>& targets) {
    QList<CatalogueAgent> found;
    for (const CatalogueAgent& agent : all()) {
        if (FileSystem::isDirectory(agent.homeDirectory(home)) && !isAdded(agent, home, targets))
            found.append(agent);
    }
    return found;
}
