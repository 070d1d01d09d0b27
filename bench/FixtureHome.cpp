#include "bench/FixtureHome.h"

#include "core/agents/AgentTarget.h"
#include "core/config/AppSettingsStore.h"
#include "core/config/ProjectStore.h"
#include "core/fs/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>

#include <random>

namespace {

const char* const words[] = {
    "pdf",      "review",  "deploy",    "schema",   "docker", "testing", "refactor", "release", "api",
    "commit",   "design",  "database",  "frontend", "rust",   "python",  "lint",     "cloud",   "security",
    "markdown", "diagram", "benchmark", "profile",  "search", "index",   "notebook", "prompt",  "agent",
    "migrate",  "audit",   "specs",     "typing",   "shell",  "sql",     "graph",    "trace",   "cache",
};
constexpr int wordCount = int(sizeof(words) / sizeof(words[0]));

// A few sentences with something a reader of SKILL.md files meets: prose, Chinese text, code names.
const char* const sentences[] = {
    "Use this skill when the user asks for a careful, reproducible result and the repository has tests.",
    "Read the surrounding files first, then change as little as possible and explain every step.",
    "在修改之前先阅读相关文件，保持改动最小，并说明每一步的理由。",
    "Prefer the project's own helpers over new dependencies; keep `configure` and `build` steps unchanged.",
    "When a command fails, show its exact output and stop instead of guessing a fix.",
    "The checklist below is ordered: earlier items catch the more expensive mistakes.",
    "输出结果时使用中文标题，代码块保留原文。",
    "Large inputs are streamed; never load a whole archive into memory when a reader will do.",
};
constexpr int sentenceCount = int(sizeof(sentences) / sizeof(sentences[0]));

class Random {
public:
    explicit Random(unsigned seed)
        : m_engine(seed) {}
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_engine); }
    bool chance(double probability) { return std::uniform_real_distribution<double>(0, 1)(m_engine) < probability; }
    const char* word() { return words[between(0, wordCount - 1)]; }
    const char* sentence() { return sentences[between(0, sentenceCount - 1)]; }

private:
    std::mt19937 m_engine;
};

void writeBytes(const QString& path, const QByteArray& bytes) {
    FileSystem::createDirectories(FileSystem::parentPath(path));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

void makeLink(const QString& target, const QString& link) {
    FileSystem::createDirectories(FileSystem::parentPath(link));
    FileSystem::createSymlink(target, link);
}

QByteArray skillMarkdown(Random& random, const QString& name, int targetBytes) {
    QByteArray text = "---\nname: " + name.toUtf8() + "\ndescription: \"";
    text += QByteArray("Helps with ") + random.word() + " and " + random.word() + " work. " + random.sentence();
    text += "\"\nlicense: MIT\nallowed-tools: Read, Grep, Bash\n---\n\n# " + name.toUtf8() + "\n\n";
    int section = 0;
    while (text.size() < targetBytes) {
        text += "## Step " + QByteArray::number(++section) + ": " + random.word() + "\n\n";
        const int paragraph = random.between(2, 5);
        for (int i = 0; i < paragraph; ++i)
            text += QByteArray(random.sentence()) + (i + 1 < paragraph ? " " : "\n\n");
        switch (random.between(0, 3)) {
        case 0:
            text += "```bash\n" + QByteArray(random.word()) + " --check ./src\n" + QByteArray(random.word()) +
                    " run --all\n```\n\n";
            break;
        case 1:
            for (int i = 0; i < random.between(3, 6); ++i)
                text += "- " + QByteArray(random.word()) + ": " + random.sentence() + "\n";
            text += "\n";
            break;
        case 2:
            text += "| option | meaning |\n| --- | --- |\n| `--" + QByteArray(random.word()) + "` | " +
                    random.sentence() + " |\n\n";
            break;
        default:
            text += "> " + QByteArray(random.sentence()) + "\n\n";
        }
    }
    return text;
}

void writeCompanions(Random& random, const QString& skillDirectory) {
    if (random.chance(0.6))
        writeBytes(skillDirectory + QStringLiteral("/scripts/run.sh"), "#!/bin/sh\nexec echo run \"$@\"\n");
    if (random.chance(0.3))
        writeBytes(skillDirectory + QStringLiteral("/assets/template.txt"), "template\n");
    if (random.chance(0.2))
        writeBytes(skillDirectory + QStringLiteral("/references/api.md"), "# API\n");
    if (random.chance(0.5))
        writeBytes(skillDirectory + QStringLiteral("/REFERENCE.md"), "# Reference\n\nMore detail.\n");
    if (random.chance(0.3))
        writeBytes(skillDirectory + QStringLiteral("/LICENSE.txt"), "MIT\n");
    if (random.chance(0.1))
        writeBytes(skillDirectory + QStringLiteral("/examples.json"), "{\"examples\": []}\n");
}

void runGit(const QString& directory, const QStringList& arguments) {
    QProcess git;
    git.setWorkingDirectory(directory);
    git.start(QStringLiteral("/usr/bin/git"),
              QStringList{QStringLiteral("-c"), QStringLiteral("user.name=Bench"), QStringLiteral("-c"),
                          QStringLiteral("user.email=bench@example.invalid"), QStringLiteral("-c"),
                          QStringLiteral("commit.gpgsign=false")} +
                  arguments);
    if (!git.waitForFinished(600000) || git.exitCode() != 0)
        qFatal("git %s failed: %s", qPrintable(arguments.join(QLatin1Char(' '))),
               git.readAllStandardError().constData());
}

struct Skill {
    QString group;
    QString directoryName;
    QString sourcePath;
};

} // namespace

FixtureHome::Summary FixtureHome::generate(const QString& homePath, int skillCount, unsigned seed) {
    const QString home = FileSystem::standardizedPath(homePath);
    FileSystem::createDirectories(home);
    Random random(seed);
    Summary summary;

    const QString root = home + QStringLiteral("/skills");
    std::vector<Skill> skills;
    skills.reserve(size_t(skillCount));
    while (int(skills.size()) < skillCount) {
        const QString group = QStringLiteral("%1-%2").arg(QString::fromLatin1(random.word())).arg(summary.groups++);
        const int size = std::min(random.between(10, 50), skillCount - int(skills.size()));
        for (int i = 0; i < size; ++i) {
            const int number = int(skills.size());
            const QString directoryName =
                QStringLiteral("%1-%2-%3")
                    .arg(QString::fromLatin1(random.word()), QString::fromLatin1(random.word()))
                    .arg(number);
            const QString source = root + QLatin1Char('/') + group + QLatin1Char('/') + directoryName;
            const QString name =
                QStringLiteral("%1 %2 %3")
                    .arg(QString::fromLatin1(random.word()).toUpper(), QString::fromLatin1(random.word()))
                    .arg(number);
            const QByteArray markdown = skillMarkdown(random, name, random.between(2048, 8192));
            writeBytes(source + QStringLiteral("/SKILL.md"), markdown);
            summary.skillFileBytes += markdown.size();
            writeCompanions(random, source);
            skills.push_back({group, directoryName, source});
        }
    }
    summary.skills = int(skills.size());
    // Things a scan must pass over: a non-skill folder, a loose file, the git directory. The repository is under
    // git with a few uncommitted changes, as a user's usually is.
    writeBytes(root + QStringLiteral("/README.md"), "# My skills\n");
    writeBytes(root + QStringLiteral("/drafts/unfinished/notes.txt"), "todo\n");
    runGit(root, {QStringLiteral("init"), QStringLiteral("--quiet")});
    runGit(root, {QStringLiteral("add"), QStringLiteral("-A")});
    runGit(root, {QStringLiteral("commit"), QStringLiteral("--quiet"), QStringLiteral("-m"), QStringLiteral("Skills")});
    writeBytes(root + QStringLiteral("/README.md"), "# My skills\n\nChanged.\n");
    writeBytes(skills.front().sourcePath + QStringLiteral("/NOTES.md"), "new\n");

    // The preferences file the application reads under this home: two custom agents.
    QList<AgentTarget> agents = AgentTarget::defaultTargets(home);
    {
        QSettings preferences(home + QStringLiteral("/.config/Corvala/Corvala.conf"), QSettings::IniFormat);
        AppSettingsStore settings(&preferences, home);
        settings.addCustomAgent(QStringLiteral("Team Agent"), QStringLiteral("TA"),
                                home + QStringLiteral("/.team-agent/skills"), {});
        settings.addCustomAgent(QStringLiteral("Lab Agent"), QStringLiteral("LA"),
                                home + QStringLiteral("/work/lab-agent/skills"), {QStringLiteral("vendor")});
        agents += settings.customAgents();
        preferences.sync();
    }
    // Codex keeps a protected folder of its own.
    FileSystem::createDirectories(home + QStringLiteral("/.codex/skills/.system/builtin"));

    const QString foreign = home + QStringLiteral("/other-skills");
    const auto fillDirectory = [&](const QString& directory, double linkShare) {
        FileSystem::createDirectories(directory);
        for (const Skill& skill : skills) {
            const QString place = directory + QLatin1Char('/') + skill.directoryName;
            if (random.chance(linkShare)) {
                if (random.chance(0.03)) {
                    makeLink(QDir(directory).relativeFilePath(skill.sourcePath), place);
                    ++summary.relativeLinks;
                } else {
                    makeLink(skill.sourcePath, place);
                }
                ++summary.links;
            } else if (random.chance(0.01)) {
                const QString elsewhere = foreign + QLatin1Char('/') + skill.directoryName;
                FileSystem::createDirectories(elsewhere);
                makeLink(elsewhere, place);
                ++summary.foreignLinks;
            } else if (random.chance(0.005)) {
                makeLink(root + QStringLiteral("/deleted/") + skill.directoryName, place);
                ++summary.danglingLinks;
            } else if (random.chance(0.005)) {
                writeBytes(place + QStringLiteral("/SKILL.md"), "---\nname: local copy\n---\n");
                ++summary.conflicts;
            }
        }
        // Entries of the agent's own that no skill is named after.
        for (int i = 0; i < 5; ++i)
            writeBytes(directory + QStringLiteral("/own-skill-%1/SKILL.md").arg(i), "---\nname: own\n---\n");
    };
    for (const AgentTarget& agent : std::as_const(agents)) {
        fillDirectory(agent.skillsDirectoryURL, 0.4);
        summary.agentDirectories.append(agent.skillsDirectoryURL);
    }

    QList<ProjectItem> projects;
    for (int i = 0; i < 5; ++i) {
        const QString project = home + QStringLiteral("/code/project-%1").arg(i);
        FileSystem::createDirectories(project + QStringLiteral("/.git/info"));
        writeBytes(project + QStringLiteral("/.git/info/exclude"), ".agents/skills\n.claude/skills\n");
        writeBytes(project + QStringLiteral("/README.md"), "# Project\n");
        fillDirectory(project + QStringLiteral("/.agents/skills"), 0.1);
        makeLink(QStringLiteral("../.agents/skills"), project + QStringLiteral("/.claude/skills"));
        projects.append(ProjectItem(project));
        summary.projectDirectories.append(project);
    }
    ProjectStore(home + QStringLiteral("/.local/share/Corvala/projects.json")).save(projects);

    writeBytes(home + QStringLiteral("/.codex/config.toml"), codexConfig(12));
    writeBytes(home + QStringLiteral("/.claude/settings.json"),
               "{\n  \"enabledPlugins\": {\n    \"notes@official\": true,\n    \"review@official\": false\n  },\n"
               "  \"model\": \"opus\"\n}\n");
    return summary;
}

QString FixtureHome::cachedHome(const QString& parent, int skillCount) {
    const QString home = parent + QStringLiteral("/home-%1").arg(skillCount);
    const QString marker = parent + QStringLiteral("/home-%1.complete").arg(skillCount);
    if (FileSystem::exists(marker))
        return home;
    FileSystem::removeTree(home);
    generate(home, skillCount);
    writeBytes(marker, "complete\n");
    return home;
}

QString FixtureHome::longSkillMarkdown(int lineCount) {
    Random random(7);
    QStringList lines{QStringLiteral("# A long skill"), QString()};
    while (lines.size() < lineCount) {
        lines.append(QStringLiteral("## Section %1").arg(lines.size()));
        lines.append(QString());
        for (int i = 0; i < 4; ++i)
            lines.append(QString::fromUtf8(random.sentence()) + QStringLiteral(" **strong** and `code`."));
        lines.append(QString());
        lines.append(QStringLiteral("```python"));
        for (int i = 0; i < 6; ++i)
            lines.append(QStringLiteral("    value_%1 = compute(%1)  # keep indentation").arg(i));
        lines.append(QStringLiteral("```"));
        lines.append(QString());
        for (int i = 1; i <= 4; ++i)
            lines.append(
                QStringLiteral("%1. %2 [link](https://example.org/%2)").arg(i).arg(QString::fromLatin1(random.word())));
        lines.append(QStringLiteral("- a bullet with *emphasis*"));
        lines.append(QStringLiteral("> a quoted remark"));
        lines.append(QString());
        lines.append(QStringLiteral("| name | value |"));
        lines.append(QStringLiteral("| --- | --- |"));
        for (int i = 0; i < 5; ++i)
            lines.append(QStringLiteral("| %1 | %2 \\| escaped |").arg(QString::fromLatin1(random.word())).arg(i));
        lines.append(QStringLiteral("---"));
        lines.append(QString());
    }
    lines.resize(lineCount);
    return lines.join(QLatin1Char('\n'));
}

QByteArray FixtureHome::codexConfig(int sectionCount) {
    Random random(11);
    QByteArray text = "# Codex configuration\nmodel = \"gpt-5\"\napproval_policy = \"on-request\"\n\n"
                      "[mcp_servers.docs]\ncommand = \"docs-server\"\nargs = [\"--stdio\"]\n\n";
    for (int i = 0; i < sectionCount; ++i) {
        const QByteArray key = QByteArray(random.word()) + "-" + QByteArray::number(i) + "@" +
                               (random.chance(0.5) ? "openai-curated" : "community");
        text += "[plugins.\"" + key + "\"]\n";
        if (random.chance(0.1))
            text += "# switched by hand\n";
        if (!random.chance(0.05))
            text += QByteArray("enabled = ") + (random.chance(0.5) ? "true" : "false") + "\n";
        if (random.chance(0.2))
            text += "version = \"1." + QByteArray::number(i % 7) + "\"\n";
        text += "\n";
        if (i % 100 == 99)
            text += "[profiles.p" + QByteArray::number(i) + "]\nmodel = \"o3\"\n\n";
    }
    return text;
}

QString FixtureHome::porcelainStatus(int lineCount) {
    Random random(13);
    const char* const codes[] = {" M", "M ", "MM", "A ", " D", "R ", "??", "UU"};
    QString text;
    text.reserve(qsizetype(lineCount) * 48);
    for (int i = 0; i < lineCount; ++i) {
        const QString code = QString::fromLatin1(codes[random.between(0, 7)]);
        const QString path = QStringLiteral("%1/%2-%3/SKILL.md")
                                 .arg(QString::fromLatin1(random.word()), QString::fromLatin1(random.word()))
                                 .arg(i);
        text += code + QLatin1Char(' ');
        if (code.startsWith(QLatin1Char('R')))
            text += QStringLiteral("old/") + path + QStringLiteral(" -> ") + path;
        else if (i % 97 == 0)
            text += QStringLiteral("\"with space/") + path + QStringLiteral("\"");
        else
            text += path;
        text += QLatin1Char('\n');
    }
    return text;
}
