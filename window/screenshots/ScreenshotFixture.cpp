#include "window/screenshots/ScreenshotFixture.h"

#include "core/fs/Paths.h"
#include "core/registry/RegistrySkillItem.h"
#include "store/RegistryModel.h"
#include "store/SkillsStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstdio>

namespace ScreenshotFixture {

namespace {

void write(const QString& path, const QByteArray& content) {
    QDir().mkpath(FileSystem::parentPath(path));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

void link(const QString& target, const QString& linkPath) {
    QDir().mkpath(FileSystem::parentPath(linkPath));
    if (!QFile::link(target, linkPath))
        std::fprintf(stderr, "cannot link %s\n", qPrintable(linkPath));
}

void git(const QString& directory, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(directory);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("/usr/bin/git"), arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        std::fprintf(stderr, "git %s: %s\n", qPrintable(arguments.join(QLatin1Char(' '))),
                     process.readAll().constData());
}

void addSkill(const QString& root, const QString& group, const QString& directory, const QString& description,
              const QByteArray& body) {
    const QString skill = root + QLatin1Char('/') + group + QLatin1Char('/') + directory;
    write(skill + QStringLiteral("/SKILL.md"),
          "---\nname: " + directory.toUtf8() + "\ndescription: " + description.toUtf8() + "\n---\n\n" + body);
}

} // namespace

void build(const QString& home) {
    const QString root = home + QStringLiteral("/skills");
    addSkill(root, QStringLiteral("agents"), QStringLiteral("hello-skill"),
             QStringLiteral("A first skill that says hello and shows the layout of a skill."),
             "# Hello skill\n\nSay **hello** to the user, then list the files in `scripts/`.\n\n"
             "## Steps\n\n1. Greet the user.\n2. Run `scripts/hello.sh`.\n");
    write(root + QStringLiteral("/agents/hello-skill/scripts/hello.sh"), "#!/bin/sh\necho hello\n");
    addSkill(root, QStringLiteral("agents"), QStringLiteral("code-review"),
             QStringLiteral("Review a change for correctness, tests and style before it lands."),
             "# Code review\n\n- Read the diff first.\n- Run the tests.\n- Leave *specific* comments.\n");
    write(root + QStringLiteral("/agents/code-review/reference.md"), "# Checklist\n\n- [ ] tests\n- [ ] docs\n");
    addSkill(root, QStringLiteral("writing"), QStringLiteral("release-notes"),
             QStringLiteral("Turn a list of merged changes into release notes for users."),
             "# Release notes\n\nGroup the changes by *feature*, *fix* and *chore*.\n\n"
             "| Kind | Heading |\n|---|---|\n| feature | 新功能 |\n| fix | 修复 |\n");
    addSkill(root, QStringLiteral("writing"), QStringLiteral("blog-post"),
             QStringLiteral("Draft a technical blog post from notes, with an outline first."),
             "# Blog post\n\n> Start with the reader's problem.\n\n```markdown\n# Title\n## Why\n## How\n```\n");
    // Every kind of block the previewer draws, for the detail column's pictures.
    addSkill(root, QStringLiteral("writing"), QStringLiteral("style-guide"),
             QStringLiteral("House style for user-facing text: tone, terms, formatting and examples."),
             "# Style guide\n\nWrite for the reader who is *busy*: lead with the answer, then the **why**.\n\n"
             "## Tone\n\n> Plain words beat clever ones.\n> Say what the user can do next.\n\n"
             "- Short sentences.\n- Active voice.\n- One idea per paragraph.\n\n"
             "## Terms\n\n| Use | Avoid | Note |\n|---|---|---|\n| sign in | log in | verb |\n"
             "| folder | directory | in UI text |\n| 技能 | Skill | 中文界面 |\n\n"
             "### Checking a draft\n\n1. Read it aloud.\n2. Run the linter:\n\n"
             "```sh\nnpx textlint --rule terminology --fix docs/**/*.md\n```\n\n---\n\n"
             "See [the writing guide](https://example.com/guide) and `docs/terms.md`.\n");
    // A Markdown example inside a longer fence, with its own fences and a numbered item starting with code.
    addSkill(root, QStringLiteral("writing"), QStringLiteral("readme-template"),
             QStringLiteral("A README skeleton to copy."),
             "# README template\n\n1. `README.md` at the root.\n2. Copy the block below.\n\n"
             "````markdown\n# Project\n\n```sh\nmake install\n```\n\n~~~\nnot a fence here\n~~~\n````\n\n"
             "Everything after the example is ordinary text again.\n");
    write(root + QStringLiteral("/writing/style-guide/examples/before-after.md"), "# Before and after\n");
    write(root + QStringLiteral("/writing/style-guide/terms.csv"), "use,avoid\nsign in,log in\n");
    addSkill(root, QStringLiteral("data"), QStringLiteral("sql-helper"),
             QStringLiteral("Write and explain SQL queries against a described schema."),
             "# SQL helper\n\n```sql\nSELECT name, count(*) FROM skills GROUP BY name;\n```\n");
    addSkill(root, QStringLiteral("data"), QStringLiteral("csv-cleaner"),
             QStringLiteral("Clean a CSV file: trim cells, fix dates, drop empty rows."),
             "# CSV cleaner\n\nUse `scripts/clean.py input.csv`.\n");
    write(root + QStringLiteral("/data/csv-cleaner/scripts/clean.py"), "print('clean')\n");

    // A file with a Chinese name, changed after the first commit: git's screen shows it as written.
    write(root + QStringLiteral("/writing/blog-post/草稿.md"), "# 草稿\n");

    // A repository with history and work in progress.
    git(root, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
    git(root, {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Corvala Screenshots")});
    git(root, {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("screenshots@example.invalid")});
    git(root, {QStringLiteral("config"), QStringLiteral("commit.gpgsign"), QStringLiteral("false")});
    git(root, {QStringLiteral("add"), QStringLiteral("-A")});
    git(root,
        {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("Add the first skills")});
    write(root + QStringLiteral("/agents/code-review/SKILL.md"),
          "---\nname: code-review\ndescription: Review a change for correctness, tests, style and docs.\n---\n\n"
          "# Code review\n\n- Read the diff first.\n- Run the tests.\n");
    addSkill(root, QStringLiteral("data"), QStringLiteral("chart-maker"),
             QStringLiteral("Pick a chart for a data set and draw it."), "# Chart maker\n");
    write(root + QStringLiteral("/writing/blog-post/草稿.md"), "# 草稿\n\n第二版\n");
    addSkill(root, QStringLiteral("写作"), QStringLiteral("weekly-report"),
             QStringLiteral("根据本周的提交与笔记写一份周报。"), "# 周报\n");
    QFile::remove(root + QStringLiteral("/writing/blog-post/SKILL.md"));
    addSkill(root, QStringLiteral("writing"), QStringLiteral("blog-post"),
             QStringLiteral("Draft a technical blog post from notes, with an outline first."), "# Blog post\n\nv2\n");

    // Claude Code: one link of ours, one foreign link, one real folder in the way; the rest not linked.
    const QString claude = home + QStringLiteral("/.claude/skills");
    link(root + QStringLiteral("/agents/hello-skill"), claude + QStringLiteral("/hello-skill"));
    link(root + QStringLiteral("/writing/release-notes"), claude + QStringLiteral("/release-notes"));
    write(home + QStringLiteral("/elsewhere/code-review/SKILL.md"), "---\nname: code-review\n---\n");
    link(home + QStringLiteral("/elsewhere/code-review"), claude + QStringLiteral("/code-review"));
    write(claude + QStringLiteral("/sql-helper/SKILL.md"), "---\nname: sql-helper\n---\nA copy, not a link.\n");
    // Codex: two links and two dangling ones.
    const QString codex = home + QStringLiteral("/.codex/skills");
    link(root + QStringLiteral("/agents/hello-skill"), codex + QStringLiteral("/hello-skill"));
    link(root + QStringLiteral("/data/sql-helper"), codex + QStringLiteral("/sql-helper"));
    link(home + QStringLiteral("/gone/blog-post"), codex + QStringLiteral("/blog-post"));
    link(home + QStringLiteral("/Downloads/code-review-dev"), codex + QStringLiteral("/code-review"));
    // Gemini CLI: one link.
    link(root + QStringLiteral("/data/csv-cleaner"), home + QStringLiteral("/.gemini/skills/csv-cleaner"));

    // Plugin files of both providers.
    write(home + QStringLiteral("/.codex/config.toml"),
          "model = \"o4-mini\"\n\n[plugins.\"github@openai-curated\"]\nenabled = true\n\n"
          "[plugins.\"linear@openai-curated\"]\nenabled = false\n");
    write(home + QStringLiteral("/.claude/settings.json"),
          "{\n  \"enabledPlugins\": {\n    \"code-review@claude-plugins-official\": true,\n"
          "    \"frontend-design@claude-plugins-official\": false,\n    \"pyright-lsp@claude-plugins-official\": true\n"
          "  }\n}\n");

    // Two projects; the first is a git work tree.
    const QString web = home + QStringLiteral("/work/web-app");
    write(web + QStringLiteral("/README.md"), "# web-app\n");
    git(web, {QStringLiteral("init"), QStringLiteral("-q")});
    write(home + QStringLiteral("/work/data-pipeline/README.md"), "# data-pipeline\n");
}

void populate(SkillsStore& store, WindowState& state, const QString& home) {
    // The registry as if one leaderboard load and one preview had come back, so its screens need no request.
    const QList<RegistrySkillItem> registry = {
        RegistrySkillItem(std::nullopt, QStringLiteral("anthropics/skills"), QStringLiteral("pdf"),
                          QStringLiteral("pdf"), 15300, true),
        RegistrySkillItem(std::nullopt, QStringLiteral("acme/agent-skills"), QStringLiteral("code-review"),
                          QStringLiteral("code-review"), 8420, false),
        RegistrySkillItem(std::nullopt, QStringLiteral("vercel-labs/agent-skills"), QStringLiteral("frontend-design"),
                          QStringLiteral("frontend-design"), 2480000, true),
        RegistrySkillItem(std::nullopt, QStringLiteral("someone/notes"), QStringLiteral("meeting-notes"),
                          QStringLiteral("meeting-notes"), 999, false),
    };
    RegistryModel& market = RegistryModel::of(store);
    market.stageSkills(registry);
    state.setSelectedRegistrySkillID(registry.first().id);
    market.stagePreviewMarkdown(
        registry.first().id,
        QStringLiteral("---\nname: pdf\ndescription: Read, fill and merge PDF files.\n---\n\n# PDF\n\n"
                       "Use **pdfplumber** to read text and tables.\n\n## Steps\n\n1. Open the file.\n"
                       "2. Extract the pages.\n\n```python\nimport pdfplumber\n```\n"));

    // An agent of the user's own, and a built-in one hidden from the lists.
    store.environmentActions().addCustomAgent(QStringLiteral("Cursor"), QStringLiteral("Cu"),
                                              home + QStringLiteral("/.cursor/skills"), {QStringLiteral(".cache")});
    // A copy: each switch reloads the store's list.
    const QList<AgentTarget> targets = store.allAgentTargets();
    for (const AgentTarget& target : targets) {
        if (target.id == QLatin1String("qoder"))
            store.environmentActions().setAgentEnabled(false, target);
    }
    store.projectActions().addProject(home + QStringLiteral("/work/web-app"));
    store.projectActions().addProject(home + QStringLiteral("/work/data-pipeline"));
    for (const ProjectItem& project : store.projects()) {
        if (project.name != QLatin1String("web-app"))
            continue;
        for (const SkillItem& skill : store.skills()) {
            if (skill.directoryName == QLatin1String("code-review") ||
                skill.directoryName == QLatin1String("release-notes"))
                store.linkActions().setProjectEnabled(true, skill, project);
        }
    }
}

} // namespace ScreenshotFixture
