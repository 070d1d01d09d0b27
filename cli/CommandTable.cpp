#include "CommandTable.h"

#include "Commands.h"

namespace CommandTable {

namespace {

OptionSpec option(const char* name, const char* valueName, const char* help, QChar shortName = {}) {
    OptionSpec spec;
    spec.name = QString::fromLatin1(name);
    spec.takesValue = valueName != nullptr;
    spec.valueName = valueName ? QString::fromUtf8(valueName) : QString();
    spec.help = QString::fromUtf8(help);
    spec.shortName = shortName;
    return spec;
}

const OptionSpec agentOption = option("agent", "ID[,ID…]", "the agents, by id (see 'corvala agent list')");
const OptionSpec allOption = option("all", nullptr, "every skill of the list that --group and --search select");
const OptionSpec groupOption = option("group", "G", "only the skills of this group");
const OptionSpec searchOption = option("search", "TEXT", "only skills whose name, group or description has TEXT");
const OptionSpec projectOption = option("project", "DIR", "the project directory (or the name of a saved project)");

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

QList<CommandSpec> buildTable() {
    using namespace Commands;
    const QString skills = QStringLiteral("Skills");
    const QString links = QStringLiteral("Links and mounts");
    const QString projects = QStringLiteral("Projects");
    const QString agents = QStringLiteral("Agents");
    const QString repository = QStringLiteral("Repository");
    const QString plugins = QStringLiteral("Plugins");
    const QString git = QStringLiteral("Git");
    const QString registry = QStringLiteral("Registry");

    QList<CommandSpec> table;
    const auto add = [&table](CommandSpec spec) { table.append(std::move(spec)); };

    add({QStringLiteral("status"),
         skills,
         {QString()},
         text("the repository, the shown agents, and every skill's status for every agent and project"),
         text("Statuses read 已启用 (linked to the repository), 未启用 (nothing there), 指向其他源: PATH (a link "
              "to somewhere else) or 实体目录冲突 (a real file or folder in the way)."),
         {},
         0,
         0,
         true,
         false,
         status});
    add({QStringLiteral("list"),
         skills,
         {QStringLiteral("[--group G] [--search TEXT]")},
         text("the skills, narrowed as the skill list narrows them"),
         QString(),
         {groupOption, searchOption},
         0,
         0,
         true,
         false,
         list});
    add({QStringLiteral("show"),
         skills,
         {QStringLiteral("SKILL")},
         text("one skill: its fields, companion files, statuses and SKILL.md body"),
         text("SKILL is a skill's id (group/directory), or its directory name or name when only one skill has it."),
         {},
         1,
         1,
         true,
         false,
         show});
    add({QStringLiteral("doctor"),
         skills,
         {QString()},
         text("every link place that is not clean, missing agent directories and vanished projects"),
         text("Reports real entries in the way, links to other places, dangling links, shown agents whose "
              "directory is missing and saved projects that no longer exist. Exits with status 1 when it finds "
              "anything."),
         {},
         0,
         0,
         true,
         false,
         doctor});
    add({QStringLiteral("prompt"),
         skills,
         {QString()},
         text("the archive prompt for an AI agent, exactly as the window copies it"),
         QString(),
         {},
         0,
         0,
         false,
         false,
         prompt});
    add({QStringLiteral("watch"),
         skills,
         {QString()},
         text("print one line each time a change on disk makes Corvala reload, until interrupted"),
         text("Watches the repository, its groups, the shown agents' directories and the projects, like the "
              "window does, and prints a line after each reload (with --json, one JSON object per line)."),
         {},
         0,
         0,
         false,
         true,
         watch});

    add({QStringLiteral("enable"),
         links,
         {QStringLiteral("SKILL… --agent ID[,ID…]"),
          QStringLiteral("--all [--group G] [--search TEXT] --agent ID[,ID…]")},
         text("link skills into agents' directories"),
         text("A link to somewhere else is replaced; a real file or folder in the way is never touched and is "
              "reported. With --all every selected skill is tried and each failure is reported on its own line."),
         {agentOption, allOption, groupOption, searchOption},
         0,
         -1,
         true,
         false,
         enable});
    add({QStringLiteral("disable"),
         links,
         {QStringLiteral("SKILL… --agent ID[,ID…]"),
          QStringLiteral("--all [--group G] [--search TEXT] --agent ID[,ID…]")},
         text("remove skills' links from agents' directories"),
         text("Only symbolic links are removed. With --all only links to the repository are removed; links to "
              "other places and real folders are left alone."),
         {agentOption, allOption, groupOption, searchOption},
         0,
         -1,
         true,
         false,
         disable});
    add({QStringLiteral("mount"),
         links,
         {QStringLiteral("SKILL… --project DIR"), QStringLiteral("--all [--group G] [--search TEXT] --project DIR")},
         text("link skills into a project's .agents/skills"),
         text("Also makes .claude/skills a link to ../.agents/skills when nothing is there. A directory that is not "
              "a saved project yet is added to the project list."),
         {projectOption, allOption, groupOption, searchOption},
         0,
         -1,
         true,
         false,
         mount});
    add({QStringLiteral("unmount"),
         links,
         {QStringLiteral("SKILL… --project DIR"), QStringLiteral("--all [--group G] [--search TEXT] --project DIR")},
         text("remove skills' links from a project"),
         QString(),
         {projectOption, allOption, groupOption, searchOption},
         0,
         -1,
         true,
         false,
         unmount});

    add({QStringLiteral("project list"),
         projects,
         {QString()},
         text("the saved projects"),
         QString(),
         {},
         0,
         0,
         false,
         false,
         projectList});
    add({QStringLiteral("project add"),
         projects,
         {QStringLiteral("DIR")},
         text("add a project directory"),
         QString(),
         {},
         1,
         1,
         false,
         false,
         projectAdd});
    add({QStringLiteral("project remove"),
         projects,
         {QStringLiteral("DIR")},
         text("forget a project (its links stay on disk)"),
         QString(),
         {},
         1,
         1,
         false,
         false,
         projectRemove});
    add({QStringLiteral("project exclude"),
         projects,
         {QStringLiteral("DIR")},
         text("add .agents/skills and .claude/skills to the project's .git/info/exclude"),
         QString(),
         {},
         1,
         1,
         false,
         false,
         projectExclude});

    add({QStringLiteral("agent list"),
         agents,
         {QString()},
         text("every agent target, shown or hidden, and whether its directory exists"),
         QString(),
         {},
         0,
         0,
         false,
         false,
         agentList});
    add({QStringLiteral("agent hide"),
         agents,
         {QStringLiteral("ID")},
         text("hide an agent (its links stay)"),
         QString(),
         {},
         1,
         1,
         false,
         false,
         agentHide});
    add({QStringLiteral("agent show"),
         agents,
         {QStringLiteral("ID")},
         text("show a hidden agent again"),
         QString(),
         {},
         1,
         1,
         false,
         false,
         agentShow});
    add({QStringLiteral("agent detect"),
         agents,
         {QString()},
         text("show only the agents present on this computer"),
         QString(),
         {},
         0,
         0,
         false,
         false,
         agentDetect});
    add({QStringLiteral("agent show-all"),
         agents,
         {QString()},
         text("show every agent"),
         QString(),
         {},
         0,
         0,
         false,
         false,
         agentShowAll});
    add({QStringLiteral("agent add"),
         agents,
         {QStringLiteral("--name N --label L --dir D [--ignore a,b]")},
         text("add a custom agent"),
         text("The label is the one- or two-character badge; --ignore names entries of the directory that are "
              "never touched."),
         {option("name", "N", "the agent's name"), option("label", "L", "its badge, at most two characters"),
          option("dir", "D", "its global skills directory"),
          option("ignore", "a,b", "entry names never touched, comma separated")},
         0,
         0,
         false,
         false,
         agentAdd});
    add({QStringLiteral("agent remove"),
         agents,
         {QStringLiteral("ID")},
         text("remove a custom agent"),
         QString(),
         {},
         1,
         1,
         false,
         false,
         agentRemove});
    add({QStringLiteral("agent init"),
         agents,
         {QStringLiteral("ID")},
         text("create an agent's skills directory"),
         QString(),
         {},
         1,
         1,
         false,
         false,
         agentInit});

    add({QStringLiteral("root"),
         repository,
         {QString()},
         text("where the repository is and whether it exists"),
         QString(),
         {},
         0,
         0,
         false,
         false,
         root});
    add({QStringLiteral("root set"),
         repository,
         {QStringLiteral("DIR")},
         text("use another directory as the repository"),
         QString(),
         {},
         1,
         1,
         false,
         false,
         rootSet});
    add({QStringLiteral("root reset"),
         repository,
         {QString()},
         text("go back to the default repository (~/skills)"),
         QString(),
         {},
         0,
         0,
         false,
         false,
         rootReset});
    add({QStringLiteral("root init"),
         repository,
         {QString()},
         text("create the starter repository with an example skill"),
         QString(),
         {},
         0,
         0,
         false,
         false,
         rootInit});
    add({QStringLiteral("clone"),
         repository,
         {QStringLiteral("URL [DIR]")},
         text("clone a repository of skills and make it the repository"),
         text("DIR defaults to the default repository location."),
         {},
         1,
         2,
         false,
         false,
         clone});

    add({QStringLiteral("plugin list"),
         plugins,
         {QString()},
         text("the Codex and Claude Code plugin switches"),
         QString(),
         {},
         0,
         0,
         false,
         false,
         pluginList});
    add({QStringLiteral("plugin enable"),
         plugins,
         {QStringLiteral("ID")},
         text("switch a plugin on"),
         text("ID is the plugin's id as listed: codex:KEY or claude:KEY."),
         {},
         1,
         1,
         false,
         false,
         pluginEnable});
    add({QStringLiteral("plugin disable"),
         plugins,
         {QStringLiteral("ID")},
         text("switch a plugin off"),
         QString(),
         {},
         1,
         1,
         false,
         false,
         pluginDisable});
    add({QStringLiteral("plugin toggle"),
         plugins,
         {QStringLiteral("ID")},
         text("flip a plugin's switch"),
         QString(),
         {},
         1,
         1,
         false,
         false,
         pluginToggle});

    add({QStringLiteral("git status"),
         git,
         {QString()},
         text("the repository's branch, remote and changed files"),
         QString(),
         {},
         0,
         0,
         false,
         false,
         gitStatus});
    add({QStringLiteral("git init"),
         git,
         {QString()},
         text("make the repository a git repository"),
         QString(),
         {},
         0,
         0,
         false,
         false,
         gitInit});
    add({QStringLiteral("git commit"),
         git,
         {QStringLiteral("-m MESSAGE")},
         text("commit every change"),
         QString(),
         {option("message", "MESSAGE", "the commit message", QLatin1Char('m'))},
         0,
         0,
         false,
         false,
         gitCommit});
    add({QStringLiteral("git push"),
         git,
         {QString()},
         text("push to the configured remote"),
         QString(),
         {},
         0,
         0,
         false,
         false,
         gitPush});

    add({QStringLiteral("registry top"),
         registry,
         {QStringLiteral("[--board all-time|trending|hot]")},
         text("a leaderboard of the online skill registry"),
         QString(),
         {option("board", "BOARD", "all-time (the default), trending or hot")},
         0,
         0,
         false,
         false,
         registryTop});
    add({QStringLiteral("registry search"),
         registry,
         {QStringLiteral("TEXT")},
         text("search the registry"),
         QString(),
         {},
         1,
         -1,
         false,
         false,
         registrySearch});
    add({QStringLiteral("registry preview"),
         registry,
         {QStringLiteral("SOURCE/SKILLID")},
         text("a registry skill's SKILL.md"),
         text("SOURCE is owner/repository on GitHub, SKILLID the skill's folder."),
         {},
         1,
         1,
         false,
         false,
         registryPreview});
    add({QStringLiteral("registry install"),
         registry,
         {QStringLiteral("SOURCE/SKILLID [--group G] [--agent ID,…]")},
         text("install a registry skill into the repository"),
         text("The skill is copied into <repository>/<group>/ (default group: agents when it exists, otherwise "
              "registry) and then enabled for the given agents."),
         {option("group", "G", "the group to install into"), agentOption},
         1,
         1,
         false,
         false,
         registryInstall});
    return table;
}

} // namespace

const QList<CommandSpec>& commands() {
    static const QList<CommandSpec> table = buildTable();
    return table;
}

const QList<OptionSpec>& globalOptions() {
    static const QList<OptionSpec> options{
        option("json", nullptr, "print one JSON document instead of text"),
        option("help", nullptr, "describe the command", QLatin1Char('h')),
    };
    return options;
}

const CommandSpec* find(const QString& name) {
    for (const CommandSpec& spec : commands()) {
        if (spec.name == name)
            return &spec;
    }
    return nullptr;
}

bool isFamily(const QString& word) {
    const QString prefix = word + QLatin1Char(' ');
    for (const CommandSpec& spec : commands()) {
        if (spec.name.startsWith(prefix))
            return true;
    }
    return false;
}

QList<const CommandSpec*> family(const QString& word) {
    const QString prefix = word + QLatin1Char(' ');
    QList<const CommandSpec*> members;
    for (const CommandSpec& spec : commands()) {
        if (spec.name == word || spec.name.startsWith(prefix))
            members.append(&spec);
    }
    return members;
}

QStringList firstWords() {
    QStringList words;
    for (const CommandSpec& spec : commands()) {
        const QString first = spec.name.section(QLatin1Char(' '), 0, 0);
        if (!words.contains(first))
            words.append(first);
    }
    return words;
}

} // namespace CommandTable
