#include "cli/CommandTable.h"

#include "cli/Commands.h"

namespace CommandTable {

namespace {

OptionInfo option(const char* name, const char* valueName, const char* help, QChar shortName = {}) {
    OptionInfo entry;
    entry.name = QString::fromLatin1(name);
    entry.takesValue = valueName != nullptr;
    entry.valueName = valueName ? QString::fromUtf8(valueName) : QString();
    entry.help = QString::fromUtf8(help);
    entry.shortName = shortName;
    return entry;
}

const OptionInfo agentOption = option("agent", "ID[,ID…]", "the agents, by id (see 'corvala agent list')");
const OptionInfo allOption = option("all", nullptr, "every skill of the list that --group and --search select");
const OptionInfo groupOption = option("group", "G", "only the skills of this group");
const OptionInfo searchOption = option("search", "TEXT", "only skills whose name, group or description has TEXT");
const OptionInfo projectOption = option("project", "DIR", "the project directory (or the name of a saved project)");

// Reads as a sentence in the table below: command(…).forms(…).summary(…).
class Builder {
public:
    Builder(const char* name, QString section, int (*run)(CommandContext&, const Arguments&)) {
        m_spec.name = QString::fromLatin1(name);
        m_spec.section = std::move(section);
        m_spec.synopses = {QString()};
        m_spec.run = run;
    }
    Builder& forms(std::initializer_list<const char*> synopses) {
        m_spec.synopses.clear();
        for (const char* synopsis : synopses)
            m_spec.synopses.append(QString::fromUtf8(synopsis));
        return *this;
    }
    Builder& summary(const char* text) {
        m_spec.summary = QString::fromUtf8(text);
        return *this;
    }
    Builder& details(const char* text) {
        m_spec.details = QString::fromUtf8(text);
        return *this;
    }
    Builder& options(QList<OptionInfo> options) {
        m_spec.options = std::move(options);
        return *this;
    }
    Builder& positionals(int minimum, int maximum) {
        m_spec.minimumPositionals = minimum;
        m_spec.maximumPositionals = maximum;
        return *this;
    }
    Builder& readsSkills() {
        m_spec.needsScan = true;
        return *this;
    }
    Builder& watches() {
        m_spec.watches = true;
        return *this;
    }
    Builder& readsGit() {
        m_spec.readsGit = true;
        return *this;
    }
    Builder& showsBodies() {
        m_spec.showsBodies = true;
        return *this;
    }
    operator CommandInfo() const { return m_spec; }

private:
    CommandInfo m_spec;
};

QList<CommandInfo> buildTable() {
    using namespace Commands;
    const QString skills = QStringLiteral("Skills");
    const QString links = QStringLiteral("Links and mounts");
    const QString projects = QStringLiteral("Projects");
    const QString agents = QStringLiteral("Agents");
    const QString repository = QStringLiteral("Repository");
    const QString plugins = QStringLiteral("Plugins");
    const QString git = QStringLiteral("Git");
    const QString registry = QStringLiteral("Registry");
    const QString moveIn = QStringLiteral("Moving in and between machines");
    const QList<OptionInfo> linkOptions{agentOption, allOption, groupOption, searchOption};
    const QList<OptionInfo> mountOptions{projectOption, allOption, groupOption, searchOption};
    const OptionInfo replaceOption =
        option("replace", nullptr, "also replace links of your own that point outside the repository");

    return {
        Builder("status", skills, status)
            .forms({"[--long]"})
            .summary("the repository, the shown agents, and every skill's status for every agent")
            .details("A table with one row per skill and one column per shown agent, each status as one "
                     "character: + 已启用 (linked to the repository), . 未启用 (nothing there), > 指向其他源 (a "
                     "link to somewhere else), ! 链接失效 (a link that leads nowhere), X 实体目录冲突 (a real file or "
                     "folder in the way), ~ enabled but held back by the agent's own switch. --long lists every "
                     "skill with its statuses in words, the projects' mounts included.")
            .options({option("long", nullptr, "every skill's statuses in words, with paths and project mounts")})
            .readsSkills(),
        Builder("list", skills, list)
            .forms({"[--group G] [--search TEXT]"})
            .summary("the skills, narrowed as the skill list narrows them")
            .options({groupOption, searchOption})
            .readsSkills(),
        Builder("show", skills, show)
            .forms({"SKILL"})
            .summary("one skill: its fields, companion files, statuses and SKILL.md body")
            .details("SKILL is a skill's id (group/directory), or its directory name or name when only one skill "
                     "has it.")
            .positionals(1, 1)
            .readsSkills()
            .showsBodies(),
        Builder("doctor", skills, doctor)
            .summary("every link place that is not clean, missing agent directories and vanished projects")
            .details("Reports real entries in the way, links to other places, dangling links, shown agents whose "
                     "directory is missing, saved projects that no longer exist, skills an agent loads twice "
                     "through the several folders it reads, and same-named entries that may shadow a skill, each "
                     "with the folders involved and a fix. Exits with status 1 when it finds anything.")
            .readsSkills(),
        Builder("effective", skills, effective)
            .forms({"--agent ID"})
            .summary("what one agent will load and from which of the folders it reads")
            .details("Lists every folder the agent reads, its own first, and for each skill the folders it is "
                     "loaded from; skills loaded twice and same-named entries that may shadow them are marked, and "
                     "entries of those folders that are no skill of the repository are listed too. Claude Code and "
                     "Codex follow CLAUDE_CONFIG_DIR and CODEX_HOME when they are set.")
            .options({option("agent", "ID", "the agent, by id (see 'corvala agent list')")})
            .readsSkills(),
        Builder("budget", skills, budget)
            .forms({"[--agent ID]"})
            .summary("how much of each shown agent's skill-list budget its skills take, and what it cuts")
            .details("Finds the skills each agent loads the way it looks for them, leaves out those its own rules "
                     "reject, and measures the rest as it lists them: the budget (from the context window set with "
                     "'corvala agent set', else the agent's default), which descriptions it shortens or drops and "
                     "which skills it leaves out, in its own order. An agent whose budget is unknown says so. "
                     "Exits with status 1 when a shown agent would leave a skill out.")
            .options({option("agent", "ID", "only this agent, by id (see 'corvala agent list')")})
            .readsSkills(),
        Builder("check", skills, check)
            .forms({"[SKILL…]"})
            .summary("what agents would reject or mis-read in skills' SKILL.md files (all skills when none is named)")
            .details("Checks the front matter as YAML and against the skill format (name, description, "
                     "compatibility, metadata), and the repository for directory names used twice and SKILL.md "
                     "files nested in another skill. Each finding has a severity (error: agents will not load the "
                     "skill; warning: some will mis-read it; notice), a code, the line and a hint. Exits with "
                     "status 1 when any error is found.")
            .positionals(0, -1)
            .readsSkills(),
        Builder("review", skills, review)
            .forms({"[SKILL…] [--all-agents]"})
            .summary("look for suspicious content in skills' files (all skills when none is named)")
            .details("Reads every file of each skill folder without running anything or following links: hidden "
                     "characters (zero-width, bidirectional controls, tag characters, HTML comments in SKILL.md), "
                     "commands that fetch and run code, reverse shells, reads of keys and credentials next to a "
                     "network command, instructions that tell the agent to ignore its rules or hide from the user, "
                     "binaries, archives, set-uid files, large files, links, and an unrestricted Bash in "
                     "allowed-tools. Each finding has a severity (high, medium, low), a code, the file and line and "
                     "the matched text with invisible characters escaped. A finding means \"look here\"; no finding "
                     "means only that no known pattern matched. Exits with status 1 when anything high is found.")
            .options({option("all-agents", nullptr,
                             "also review real folders in every agent's skills folders that are not from the "
                             "repository")})
            .positionals(0, -1)
            .readsSkills(),
        Builder("prompt", skills, prompt)
            .summary("the archive prompt for an AI agent, exactly as the window copies it"),
        Builder("watch", skills, watch)
            .summary("print one line each time a change on disk makes Corvala reload, until interrupted")
            .details("Watches the repository, its groups, the shown agents' directories and the projects, as the "
                     "window does, and prints a line after each reload (with --json, one JSON object per line).")
            .watches(),

        Builder("enable", links, enable)
            .forms({"SKILL… --agent ID[,ID…]", "--all [--group G] [--search TEXT] --agent ID[,ID…]"})
            .summary("link skills into agents' directories")
            .details("A link to another skill of the repository is replaced; a link of your own that points "
                     "outside it (or nowhere) is kept and reported unless --replace is given; a real file or folder "
                     "in the way is never touched and is reported. With --all every selected skill is tried and "
                     "each failure is reported on its own line. When an agent already loads a skill through another "
                     "folder it reads, the link is still made and a warning line says it will now load the skill "
                     "twice. When the agent's own switch turns the skill off, a warning line says so; --switch-on "
                     "turns that switch on as well.")
            .options(linkOptions +
                     QList<OptionInfo>{replaceOption,
                                       option("switch-on", nullptr,
                                              "also turn on the agent's own switch where it turns the skill off")})
            .positionals(0, -1)
            .readsSkills(),
        Builder("disable", links, disable)
            .forms({"SKILL… --agent ID[,ID…]", "--all [--group G] [--search TEXT] --agent ID[,ID…]"})
            .summary("remove skills' links from agents' directories")
            .details("Only symbolic links are removed. With --all only links to the repository are removed; links "
                     "to other places and real folders are left alone.")
            .options(linkOptions)
            .positionals(0, -1)
            .readsSkills(),
        Builder("off", links, switchOff)
            .forms({"SKILL… --agent ID [--name-only]"})
            .summary("turn skills off in one agent's own settings, leaving every link and folder alone")
            .details("Writes the agent's own switch: Claude Code's skillOverrides (settings.json), Codex's "
                     "[[skills.config]] (config.toml, by the SKILL.md's real path), Gemini CLI's skills.disabled, "
                     "OpenCode's permission.skill and Copilot CLI's disabledSkills. Only the one entry changes; a "
                     "file that cannot be edited keeping everything else (comments in the way, a shape Corvala "
                     "does not know) is left alone and reported. --name-only (Claude Code) keeps the name and "
                     "drops the description.")
            .options({option("agent", "ID", "the agent, by id (see 'corvala agent list')"),
                      option("name-only", nullptr, "Claude Code: list the skill by its name only")})
            .positionals(1, -1)
            .readsSkills(),
        Builder("on", links, switchOn)
            .forms({"SKILL… --agent ID"})
            .summary("turn skills on again in one agent's own settings")
            .details("Removes the entries that turn the skills off, and nothing else. A pattern that also matches "
                     "other skills is not changed; the command says where it is.")
            .options({option("agent", "ID", "the agent, by id (see 'corvala agent list')")})
            .positionals(1, -1)
            .readsSkills(),
        Builder("mount", links, mount)
            .forms({"SKILL… --project DIR", "--all [--group G] [--search TEXT] --project DIR"})
            .summary("link skills into a project's .agents/skills")
            .details("Also makes .claude/skills a link to ../.agents/skills when nothing is there. A directory that "
                     "is not a saved project yet is added to the project list. A link of your own in the way is "
                     "kept unless --replace is given.")
            .options(mountOptions + QList<OptionInfo>{replaceOption})
            .positionals(0, -1)
            .readsSkills(),
        Builder("unmount", links, unmount)
            .forms({"SKILL… --project DIR", "--all [--group G] [--search TEXT] --project DIR"})
            .summary("remove skills' links from a project")
            .details("With --all only links to the repository are removed.")
            .options(mountOptions)
            .positionals(0, -1)
            .readsSkills(),

        Builder("project list", projects, projectList).summary("the saved projects"),
        Builder("project add", projects, projectAdd)
            .forms({"DIR"})
            .summary("add a project directory")
            .positionals(1, 1),
        Builder("project remove", projects, projectRemove)
            .forms({"DIR"})
            .summary("forget a project (its links stay on disk)")
            .positionals(1, 1),
        Builder("project exclude", projects, projectExclude)
            .forms({"DIR"})
            .summary("add .agents/skills and .claude/skills to the project's .git/info/exclude")
            .positionals(1, 1),

        Builder("agent list", agents, agentList)
            .summary("every agent target, shown or hidden, and whether its directory exists"),
        Builder("agent hide", agents, agentHide)
            .forms({"ID"})
            .summary("hide an agent (its links stay)")
            .positionals(1, 1),
        Builder("agent show", agents, agentShow).forms({"ID"}).summary("show a hidden agent again").positionals(1, 1),
        Builder("agent detect", agents, agentDetect)
            .forms({"[--add ID[,ID…]]"})
            .summary("show only the agents present on this computer, and offer the known ones found")
            .details("Also lists the agents Corvala knows beyond its built-in ones (Cursor, Windsurf, Goose, Kiro, "
                     "Roo Code, Cline, Qwen Code, Factory Droid, Kilo Code) whose folder exists in the home and that "
                     "are not in the list yet; --add adds the named ones as custom agents with the folders they read.")
            .options({option("add", "ID[,ID…]", "add these found agents, by the ids listed")}),
        Builder("agent show-all", agents, agentShowAll).summary("show every agent"),
        Builder("agent add", agents, agentAdd)
            .forms({"--name N --label L --dir D [--ignore a,b] [--reads D1,D2]"})
            .summary("add a custom agent")
            .details("The label is the one- or two-character badge; --ignore names entries of the directory that "
                     "are never touched; --reads lists other folders the agent also loads skills from (Corvala "
                     "never links into them, it only looks at what they hold).")
            .options({option("name", "N", "the agent's name"),
                      option("label", "L", "its badge, at most two characters"),
                      option("dir", "D", "its global skills directory"),
                      option("ignore", "a,b", "entry names never touched, comma separated"),
                      option("reads", "D1,D2", "other folders it reads skills from, comma separated")}),
        Builder("agent remove", agents, agentRemove).forms({"ID"}).summary("remove a custom agent").positionals(1, 1),
        Builder("agent set", agents, agentSet)
            .forms({"ID --context-window N"})
            .summary("set the context window (tokens) an agent's skill-list budget is measured against")
            .details("0 returns to the agent's own default.")
            .options({option("context-window", "N", "tokens of the agent's model context window")})
            .positionals(1, 1),
        Builder("agent init", agents, agentInit)
            .forms({"ID"})
            .summary("create an agent's skills directory")
            .positionals(1, 1),

        Builder("root", repository, root).summary("where the repository is and whether it exists"),
        Builder("root set", repository, rootSet)
            .forms({"DIR"})
            .summary("use another directory as the repository")
            .positionals(1, 1),
        Builder("root reset", repository, rootReset).summary("go back to the default repository (~/skills)"),
        Builder("root init", repository, rootInit).summary("create the starter repository with an example skill"),
        Builder("clone", repository, clone)
            .forms({"URL [DIR]"})
            .summary("clone a repository of skills and make it the repository")
            .details("DIR defaults to the default repository location.")
            .positionals(1, 2),

        Builder("plugin list", plugins, pluginList).summary("the Codex and Claude Code plugin switches"),
        Builder("plugin enable", plugins, pluginEnable)
            .forms({"ID"})
            .summary("switch a plugin on")
            .details("ID is the plugin's id as listed: codex:KEY or claude:KEY.")
            .positionals(1, 1),
        Builder("plugin disable", plugins, pluginDisable)
            .forms({"ID"})
            .summary("switch a plugin off")
            .positionals(1, 1),
        Builder("plugin toggle", plugins, pluginToggle)
            .forms({"ID"})
            .summary("flip a plugin's switch")
            .positionals(1, 1),

        Builder("adopt-folders", moveIn, adoptFolders)
            .forms({"[--group G] [--dry-run]"})
            .summary("bring skills the agents hold outside the repository into it, leaving links in their place")
            .details("Looks at every agent folder for real skill folders, links to folders elsewhere and dangling "
                     "links. A real folder is moved to <repository>/<group>/<name> (default group: adopted); a "
                     "folder only links lead to is copied in and stays; a copy whose content a repository skill "
                     "already has is skipped; a dangling link or a name a different skill already holds is left "
                     "alone and reported. Every agent folder that had the skill gets a link in its place; an "
                     "identical copy that a link replaces is kept in .corvala-set-aside beside its agent folder. "
                     "An interrupted run is finished by the next one. --dry-run prints the plan and changes "
                     "nothing. Exits with status 1 when an item could not be finished.")
            .options({option("group", "G", "the group new skills go into"),
                      option("dry-run", nullptr, "only show the plan")})
            .readsSkills(),

        Builder("export", moveIn, exportMachine)
            .forms({"[FILE|-] [--name N]"})
            .summary("write what is enabled on this computer to a manifest")
            .details("Records, for every agent (hidden and custom ones included), the repository skills linked in "
                     "its folder, and each saved project's mounts; paths under the home are written as ~/…. The "
                     "default file is <repository>/.corvala/machines/<name>.json, so git carries it; the name is "
                     "the host name unless --name says otherwise. FILE - prints the manifest instead.")
            .options({option("name", "N", "the machine's name in the manifest and the default file name")})
            .positionals(0, 1)
            .readsSkills(),
        Builder("apply", moveIn, applyMachine)
            .forms({"FILE|NAME [--dry-run] [--exact]"})
            .summary("make this computer's links and mounts match a manifest")
            .details("NAME is a manifest in <repository>/.corvala/machines/. Missing links are made; a link to "
                     "another repository skill of the same folder name is replaced. A real folder or a link the "
                     "user made is never touched and is reported as a conflict, as are skills the repository lacks "
                     "and projects missing here. With --exact, links into the repository the manifest does not "
                     "name are removed. Exits with status 1 on any conflict.")
            .options({option("dry-run", nullptr, "only show what would change"),
                      option("exact", nullptr, "also remove Corvala's links the manifest does not name")})
            .positionals(1, 1)
            .readsSkills(),
        Builder("profile list", moveIn, profileList).summary("the saved profiles"),
        Builder("profile save", moveIn, profileSave)
            .forms({"NAME"})
            .summary("save what is enabled now as a named profile")
            .details("Stored as <repository>/.corvala/profiles/NAME.json, in the manifest form.")
            .positionals(1, 1)
            .readsSkills(),
        Builder("profile apply", moveIn, profileApply)
            .forms({"NAME [--exact] [--yes]"})
            .summary("show what a profile changes, and apply it with --yes")
            .options({option("exact", nullptr, "also remove Corvala's links the profile does not name"),
                      option("yes", nullptr, "carry the changes out"),
                      option("dry-run", nullptr, "only show what would change (the default without --yes)")})
            .positionals(1, 1)
            .readsSkills(),
        Builder("profile delete", moveIn, profileDelete)
            .forms({"NAME"})
            .summary("delete a saved profile")
            .positionals(1, 1),

        Builder("import-lock", moveIn, importLock)
            .forms({"FILE [--dry-run]"})
            .summary("record the sources another installer's lock file names for skills already here")
            .details("Reads a project's skills-lock.json or ~/.agents/.skill-lock.json. A skill whose folder name is "
                     "in the repository gets a source record (as 'registry adopt' makes), unless it has one; skills "
                     "that are not here are listed with the command that installs them. --dry-run records nothing.")
            .options({option("dry-run", nullptr, "only show what would be recorded")})
            .positionals(1, 1)
            .readsSkills(),

        Builder("git status", git, gitStatus).readsGit().summary("the repository's branch, remote and changed files"),
        Builder("git init", git, gitInit).readsGit().summary("make the repository a git repository"),
        Builder("git commit", git, gitCommit)
            .readsGit()
            .forms({"-m MESSAGE"})
            .summary("commit every change")
            .options({option("message", "MESSAGE", "the commit message", QLatin1Char('m'))}),
        Builder("git push", git, gitPush)
            .readsGit()
            .forms({"[--set-upstream]"})
            .summary("push to the configured remote")
            .options({option("set-upstream", nullptr, "the first push of this branch: push -u origin BRANCH",
                             QLatin1Char('u'))}),
        Builder("git identity", git, gitIdentity)
            .readsGit()
            .forms({"--name NAME --email EMAIL"})
            .summary("set user.name and user.email for this repository, so commits can be made")
            .options({option("name", "NAME", "user.name"), option("email", "EMAIL", "user.email")}),

        Builder("registry top", registry, registryTop)
            .forms({"[--board all-time|trending|hot]"})
            .summary("a leaderboard of the online skill registry")
            .options({option("board", "BOARD", "all-time (the default), trending or hot")}),
        Builder("registry search", registry, registrySearch)
            .forms({"TEXT"})
            .summary("search the registry")
            .positionals(1, -1),
        Builder("registry preview", registry, registryPreview)
            .forms({"SOURCE/SKILLID"})
            .summary("a registry skill's SKILL.md")
            .details("SOURCE is owner/repository on GitHub, SKILLID the skill's folder in it.")
            .positionals(1, 1),
        Builder("registry install", registry, registryInstall)
            .forms({"SOURCE/SKILLID [--group G] [--agent ID,…] [--accept-risk]"})
            .summary("install a registry skill into the repository")
            .details("The skill is fetched into a temporary folder and reviewed there (see 'corvala review'); its "
                     "findings are printed, and a skill with a high finding is not installed unless --accept-risk "
                     "is given. Then it is copied into <repository>/<group>/ (default group: agents when it "
                     "exists, otherwise registry) and enabled for the given agents.")
            .options({option("group", "G", "the group to install into"), agentOption,
                      option("accept-risk", nullptr, "install even when the review finds something high")})
            .positionals(1, 1),
        Builder("registry outdated", registry, registryOutdated)
            .summary("whether skills installed from the registry have updates")
            .details("Asks each recorded source for its current commit (a few at a time) and, when it moved, "
                     "compares the source's folder with what was installed. States: 已是最新, 可更新, 有本地修改 "
                     "(the folder was edited since), 未知 (with the reason). Exits with status 1 when any update is "
                     "available or a source could not be reached (each such source is named on standard error "
                     "with the reason)."),
        Builder("registry update", registry, registryUpdate)
            .forms({"SKILL… [--force] [--dry-run] [--diff] [--accept-risk]",
                    "--all [--force] [--dry-run] [--diff] [--accept-risk]"})
            .summary("replace installed skills with their source's current version")
            .details("Prints what changes (added, removed and changed files, with line counts for text, and links "
                     "left out because they lead outside the skill) and what the review finds in the added and "
                     "changed files; a new version with a high finding is not applied unless --accept-risk is "
                     "given. The new copy is made beside the folder and swapped in, so links keep working; a folder "
                     "edited since its install is only replaced with --force. --dry-run shows the changes and "
                     "writes nothing; --diff adds each text file's changed lines (in --json, a \"diff\" per "
                     "change).")
            .options({option("all", nullptr, "every skill with a recorded source"),
                      option("force", nullptr, "replace folders with local edits too; the edits are lost"),
                      option("dry-run", nullptr, "only show what would change"),
                      option("diff", nullptr, "show the changed lines of every text file"),
                      option("accept-risk", nullptr, "update even when the review finds something high")})
            .positionals(0, -1)
            .readsSkills(),
        Builder("registry adopt", registry, registryAdopt)
            .forms({"SKILL --source OWNER/NAME [--skill-id ID]"})
            .summary("record the source of a skill installed before sources were recorded")
            .details("The source's folder must match the skill's folder exactly; otherwise nothing is recorded. "
                     "ID defaults to the skill's directory name.")
            .options({option("source", "OWNER/NAME", "the repository on the code host"),
                      option("skill-id", "ID", "the skill's folder name in that repository")})
            .positionals(1, 1)
            .readsSkills(),
    };
}

} // namespace

const QList<CommandInfo>& commands() {
    static const QList<CommandInfo> table = buildTable();
    return table;
}

const QList<OptionInfo>& globalOptions() {
    static const QList<OptionInfo> options{
        option("json", nullptr, "print one JSON document instead of text"),
        option("help", nullptr, "describe the command", QLatin1Char('h')),
    };
    return options;
}

const CommandInfo* find(const QString& name) {
    for (const CommandInfo& entry : commands()) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

bool isFamily(const QString& word) {
    const QString prefix = word + QLatin1Char(' ');
    for (const CommandInfo& entry : commands()) {
        if (entry.name.startsWith(prefix))
            return true;
    }
    return false;
}

QList<const CommandInfo*> family(const QString& word) {
    const QString prefix = word + QLatin1Char(' ');
    QList<const CommandInfo*> members;
    for (const CommandInfo& entry : commands()) {
        if (entry.name == word || entry.name.startsWith(prefix))
            members.append(&entry);
    }
    return members;
}

QStringList firstWords() {
    QStringList words;
    for (const CommandInfo& entry : commands()) {
        const QString first = entry.name.section(QLatin1Char(' '), 0, 0);
        if (!words.contains(first))
            words.append(first);
    }
    return words;
}

} // namespace CommandTable
