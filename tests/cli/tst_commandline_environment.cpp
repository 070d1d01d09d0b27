// project, agent, root and plugin commands: the settings and files the environment screens change.

#include "core/fs/FileSystem.h"
#include "tests/cli/CliFixture.h"
#include "tests/support/LockedDirectory.h"

#include <memory>

namespace {

QStringList values(const QJsonArray& array, const QString& key) {
    QStringList found;
    for (const QJsonValue& value : array)
        found.append(value.toObject().value(key).toVariant().toString());
    return found;
}

QJsonObject withId(const QJsonArray& array, const QString& id) {
    for (const QJsonValue& value : array) {
        if (value.toObject().value("id").toString() == id)
            return value.toObject();
    }
    return {};
}

QStringList shownAgents(CliFixture& fixture) {
    QStringList shown;
    for (const QJsonValue& value : fixture.run({"agent", "list", "--json"}).array()) {
        if (value.toObject().value("enabled").toBool())
            shown.append(value.toObject().value("id").toString());
    }
    return shown;
}

} // namespace

class TestCommandLineEnvironment : public QObject {
    Q_OBJECT

private slots:
    void projectsAreAddedSortedAndRemoved() {
        CliFixture fixture;
        for (const char* name : {"gamma", "Beta", "alpha"})
            QVERIFY(TestSupport::makeDirectory(fixture.path(QString("work/") + name)));
        QVERIFY(TestSupport::writeFile(fixture.path("work/notes.txt"), "x"));

        for (const char* name : {"gamma", "Beta", "alpha"}) {
            const CliResult added = fixture.run({"project", "add", QString("work/sub/../") + name, "--json"});
            RUN_OK(added);
            QCOMPARE(added.object().value("project").toObject().value("path").toString(),
                     fixture.path(QString("work/") + name));
        }
        const QByteArray stored = TestSupport::readFile(fixture.path(".local/share/Corvala/projects.json"));
        // Adding a known project only selects it; the file stays as it was.
        RUN_OK(fixture.run({"project", "add", fixture.path("work/gamma")}));
        QCOMPARE(TestSupport::readFile(fixture.path(".local/share/Corvala/projects.json")), stored);

        const CliResult list = fixture.run({"project", "list", "--json"});
        RUN_OK(list);
        QCOMPARE(values(list.array(), "name"), QStringList({"alpha", "Beta", "gamma"}));

        const CliResult notDirectory = fixture.run({"project", "add", "work/notes.txt"});
        QCOMPARE(notDirectory.exitCode, 1);
        QCOMPARE(notDirectory.errText(), "所选路径不是有效目录：" + fixture.path("work/notes.txt") + "\n");

        const CliResult removed = fixture.run({"project", "remove", "Beta"});
        RUN_OK(removed);
        QCOMPARE(values(fixture.run({"project", "list", "--json"}).array(), "name"), QStringList({"alpha", "gamma"}));
        QVERIFY(QFileInfo(fixture.path("work/Beta")).isDir());
    }

    void projectExcludeWritesTheGitExcludeLines() {
        CliFixture fixture;
        const QString app = fixture.path("work/app");
        const QString plain = fixture.path("work/plain");
        QVERIFY(TestSupport::makeDirectory(plain));
        QVERIFY(TestSupport::makeDirectory(app));
        QCOMPARE(QProcess::execute("/usr/bin/git", {"init", "-q", app}), 0);
        QVERIFY(TestSupport::writeFile(app + "/.git/info/exclude", "# mine\n*.log"));
        RUN_OK(fixture.run({"project", "add", app}));
        RUN_OK(fixture.run({"project", "add", plain}));

        const CliResult excluded = fixture.run({"project", "exclude", "app", "--json"});
        RUN_OK(excluded);
        QCOMPARE(excluded.object().value("project").toObject().value("gitExcludeConfigured").toBool(), true);
        QCOMPARE(TestSupport::readFile(app + "/.git/info/exclude"), "# mine\n*.log\n.agents/skills\n.claude/skills\n");

        const CliResult noGit = fixture.run({"project", "exclude", plain});
        QCOMPARE(noGit.exitCode, 1);
        QCOMPARE(noGit.errText(), "当前项目不是 Git 仓库（未找到 .git 目录）\n");
    }

    // A project list that cannot be read is reported with its path by every command that lists or changes
    // projects, and none of them writes over it; commands that need no projects still work.
    void brokenProjectListIsReportedAndKept_data() {
        QTest::addColumn<QString>("shape");
        QTest::newRow("not JSON") << "not JSON";
        QTest::newRow("not a list") << "object";
        QTest::newRow("directory at the file's place") << "directory";
    }
    void brokenProjectListIsReportedAndKept() {
        QFETCH(QString, shape);
        CliFixture fixture;
        const QString file = fixture.path(".local/share/Corvala/projects.json");
        const QString app = fixture.path("work/app");
        QCOMPARE(QProcess::execute("/usr/bin/git", {"init", "-q", app}), 0);
        fixture.addSkill("g", "s", "s");
        if (shape == "directory")
            QVERIFY(TestSupport::makeDirectory(file));
        else
            QVERIFY(TestSupport::writeFile(file, shape == "object" ? "{\"projects\": []}\n" : "[{\"id\": \"/a\",\n"));
        const QStringList before = TestSupport::snapshotTree(fixture.path(".local"));

        const QList<QStringList> commands{
            {"project", "list"},         {"project", "add", app},          {"project", "remove", "app"},
            {"project", "exclude", app}, {"mount", "s", "--project", app}, {"status"}};
        for (const QStringList& command : commands) {
            const CliResult result = fixture.run(command);
            QVERIFY2(result.finished && result.exitCode == 1, result.describe().constData());
            QVERIFY2(result.errText().contains(file), result.describe().constData());
        }
        const CliResult json = fixture.run({"project", "add", app, "--json"});
        QCOMPARE(json.exitCode, 1);
        QCOMPARE(json.object().value("ok").toBool(true), false);
        QCOMPARE(TestSupport::snapshotTree(fixture.path(".local")), before);
        QVERIFY(!QFile::exists(app + "/.agents"));
        RUN_OK(fixture.run({"agent", "list"}));

        // Moved away by the user: the list starts afresh.
        FileSystem::removeTree(file);
        RUN_OK(fixture.run({"project", "add", app}));
        QCOMPARE(values(fixture.run({"project", "list", "--json"}).array(), "path"), QStringList{app});
    }

    // Preferences that cannot be saved make `agent hide` (and every other preference change) fail with the
    // file's path instead of reporting a change that is lost with the process.
    void preferenceChangesFailWhenTheyCannotBeSaved_data() {
        QTest::addColumn<QString>("shape");
        QTest::newRow("locked config folder") << "locked";
        QTest::newRow("file at the config folder's place") << "file at folder";
        QTest::newRow("directory at the file's place") << "directory";
    }
    void preferenceChangesFailWhenTheyCannotBeSaved() {
        QFETCH(QString, shape);
        CliFixture fixture;
        const QString folder = fixture.path(".config/Corvala");
        const QString file = folder + "/Corvala.conf";
        std::unique_ptr<LockedDirectory> locked;
        if (shape == "locked") {
            QVERIFY(TestSupport::writeFile(file, "[General]\ncorvala.disabledAgentIDs=gemini\n"));
            locked = std::make_unique<LockedDirectory>(folder);
            if (!locked->isLocked())
                QSKIP("cannot make a directory refuse writes here");
        } else if (shape == "file at folder") {
            QVERIFY(TestSupport::writeFile(folder, "not a folder"));
        } else {
            QVERIFY(TestSupport::makeDirectory(file));
        }
        const QStringList before = TestSupport::snapshotTree(fixture.path(".config"));

        const QList<QStringList> commands{
            {"agent", "hide", "claude"},
            {"agent", "show-all"},
            {"agent", "add", "--name", "Kiro", "--label", "KI", "--dir", fixture.path("kiro")},
            {"root", "set", fixture.path("work")}};
        QVERIFY(TestSupport::makeDirectory(fixture.path("work")));
        for (const QStringList& command : commands) {
            const CliResult result = fixture.run(command);
            QVERIFY2(result.finished && result.exitCode == 1, result.describe().constData());
            QVERIFY2(result.errText().contains(file), result.describe().constData());
        }
        QVERIFY(shownAgents(fixture).contains("claude"));
        QCOMPARE(TestSupport::snapshotTree(fixture.path(".config")), before);
    }

    void agentsAreListedHiddenDetectedAndShown() {
        CliFixture fixture;
        QVERIFY(TestSupport::makeDirectory(fixture.path(".claude/skills")));
        QVERIFY(TestSupport::makeDirectory(fixture.path(".codex")));

        const CliResult list = fixture.run({"agent", "list", "--json"});
        RUN_OK(list);
        QCOMPARE(values(list.array(), "id"), QStringList({"claude", "codex", "pi", "agents", "opencode", "gemini",
                                                          "copilot", "workbuddy", "qoder"}));
        QCOMPARE(values(list.array(), "detected"),
                 QStringList({"true", "false", "false", "false", "false", "false", "false", "false", "false"}));

        RUN_OK(fixture.run({"agent", "hide", "claude"}));
        QCOMPARE(shownAgents(fixture).first(), "codex");
        RUN_OK(fixture.run({"agent", "show", "claude"}));
        QCOMPARE(shownAgents(fixture).first(), "claude");

        // Present: the skills directory or the folder holding it exists.
        const CliResult detected = fixture.run({"agent", "detect"});
        RUN_OK(detected);
        QCOMPARE(shownAgents(fixture), QStringList({"claude", "codex"}));
        QVERIFY(detected.outText().startsWith("ID "));
        RUN_OK(fixture.run({"agent", "show-all"}));
        QCOMPARE(shownAgents(fixture).size(), 9);
    }

    // `agent detect` also names the known agents installed in the home and not yet in the list; --add adds the
    // named ones as custom agents with the folders they read. An id not offered is refused and nothing changes.
    void knownAgentsAreDetectedAndAdded() {
        CliFixture fixture;
        QVERIFY(TestSupport::makeDirectory(fixture.path(".cursor")));
        QVERIFY(TestSupport::makeDirectory(fixture.path(".codeium/windsurf")));
        QVERIFY(TestSupport::writeFile(fixture.path(".kiro"), "a file, not Kiro\n"));

        const CliResult found = fixture.run({"agent", "detect", "--json"});
        RUN_OK(found);
        const QJsonArray offered = found.object().value("found").toArray();
        QCOMPARE(values(offered, "id"), QStringList({"cursor", "windsurf"}));
        QCOMPARE(withId(offered, "cursor").value("skillsDirectory").toString(), fixture.path(".cursor/skills"));
        QCOMPARE(withId(offered, "cursor").value("reads").toArray(),
                 QJsonArray({fixture.path(".claude/skills"), fixture.path(".codex/skills")}));
        QVERIFY(!withId(offered, "cursor").value("source").toString().isEmpty());

        const CliResult text = fixture.run({"agent", "detect"});
        RUN_OK(text);
        QVERIFY2(text.outText().contains("  windsurf  Windsurf  " + fixture.path(".codeium/windsurf/skills") +
                                         " (also reads " + fixture.path(".agents/skills") + ")\n"),
                 text.describe().constData());

        const QStringList settingsBefore = TestSupport::snapshotTree(fixture.path(".config"));
        const CliResult unknown = fixture.run({"agent", "detect", "--add", "cursor,kiro"});
        QCOMPARE(unknown.exitCode, 2);
        QVERIFY2(unknown.errText().contains("'kiro' is not a known agent found on this computer"),
                 unknown.describe().constData());
        QCOMPARE(TestSupport::snapshotTree(fixture.path(".config")), settingsBefore);

        const CliResult added = fixture.run({"agent", "detect", "--add", "cursor", "--json"});
        RUN_OK(added);
        QCOMPARE(added.object().value("added").toArray(), QJsonArray({"cursor"}));
        QCOMPARE(values(added.object().value("found").toArray(), "id"), QStringList({"windsurf"}));
        const QJsonObject cursor = withId(added.object().value("agents").toArray(),
                                          values(added.object().value("agents").toArray(), "id").last());
        QCOMPARE(cursor.value("displayName").toString(), "Cursor");
        QCOMPARE(cursor.value("shortLabel").toString(), "Cu");
        QCOMPARE(cursor.value("skillsDirectory").toString(), fixture.path(".cursor/skills"));
        QCOMPARE(cursor.value("isCustom").toBool(), true);
        QCOMPARE(values(fixture.run({"agent", "detect", "--json"}).object().value("found").toArray(), "id"),
                 QStringList({"windsurf"}));
    }

    void customAgentsAreAddedInitialisedAndRemoved() {
        CliFixture fixture;
        const CliResult blank = fixture.run({"agent", "add", "--name", "  ", "--label", "Cu", "--dir", "x"});
        QCOMPARE(blank.exitCode, 2);
        QVERIFY(blank.errText().startsWith("corvala: --name is required and may not be blank"));

        const CliResult added = fixture.run({"agent", "add", "--name", "Cursor", "--label", "Cur", "--dir",
                                             " ~/.cursor/skills ", "--ignore", " .system, ,cache ", "--json"});
        RUN_OK(added);
        const QJsonObject agent = added.object().value("agent").toObject();
        const QString id = agent.value("id").toString();
        QVERIFY(id.startsWith("custom-"));
        QCOMPARE(agent.value("displayName").toString(), "Cursor");
        QCOMPARE(agent.value("shortLabel").toString(), "Cu");
        QCOMPARE(agent.value("skillsDirectory").toString(), fixture.path(".cursor/skills"));
        QCOMPARE(agent.value("ignoredEntryNames").toArray(), QJsonArray({".system", "cache"}));
        QCOMPARE(agent.value("isCustom").toBool(), true);
        QCOMPARE(agent.value("detected").toBool(), false);

        const CliResult initialised = fixture.run({"agent", "init", id, "--json"});
        RUN_OK(initialised);
        QVERIFY(QFileInfo(fixture.path(".cursor/skills")).isDir());
        QCOMPARE(withId(initialised.object().value("agents").toArray(), id).value("detected").toBool(), true);

        const CliResult builtIn = fixture.run({"agent", "remove", "claude"});
        QCOMPARE(builtIn.exitCode, 2);
        QVERIFY(builtIn.errText().contains("  " + id + "\n"));

        RUN_OK(fixture.run({"agent", "remove", "Cursor"}));
        QCOMPARE(fixture.run({"agent", "list", "--json"}).array().size(), 9);
    }

    void agentInitReportsTheStoreMessage() {
        CliFixture fixture;
        QVERIFY(TestSupport::writeFile(fixture.path(".gemini"), "not a folder"));
        const CliResult result = fixture.run({"agent", "init", "gemini"});
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.errText().startsWith("创建目录失败："), result.describe().constData());
        QCOMPARE(TestSupport::readFile(fixture.path(".gemini")), "not a folder");
    }

    void rootIsShownInitialisedSetAndReset() {
        CliFixture fixture;
        const CliResult missing = fixture.run({"root", "--json"});
        RUN_OK(missing);
        QCOMPARE(
            missing.object(),
            QJsonObject(
                {{"root", fixture.root()}, {"rootExists", false}, {"defaultRoot", fixture.root()}, {"skillCount", 0}}));

        const CliResult initialised = fixture.run({"root", "init"});
        RUN_OK(initialised);
        QVERIFY(QFileInfo(fixture.root() + "/agents/hello-skill/SKILL.md").isFile());
        QVERIFY(initialised.outText().contains("已就绪"));
        QVERIFY(initialised.outText().contains("1 个 Skill"));

        const QString other = fixture.path("elsewhere");
        QVERIFY(TestSupport::writeFile(other + "/tools/lint/SKILL.md", "---\nname: Lint\n---\n"));
        QVERIFY(TestSupport::writeFile(fixture.path("a-file"), "x"));
        const CliResult refused = fixture.run({"root", "set", "a-file"});
        QCOMPARE(refused.exitCode, 1);
        QCOMPARE(refused.errText(), "所选路径不是有效目录：" + fixture.path("a-file") + "\n");
        QCOMPARE(fixture.run({"root", "--json"}).object().value("root").toString(), fixture.root());

        const CliResult moved = fixture.run({"root", "set", "elsewhere", "--json"});
        RUN_OK(moved);
        QCOMPARE(moved.object().value("root").toString(), other);
        QCOMPARE(fixture.run({"list", "--json"}).array().at(0).toObject().value("id").toString(), "tools/lint");

        RUN_OK(fixture.run({"root", "reset"}));
        QCOMPARE(fixture.run({"root", "--json"}).object().value("root").toString(), fixture.root());
    }

    // A path word left empty (an unset variable in a script) would otherwise mean the current directory.
    void emptyPathWordsAreRefused_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");

        const QString empty = "an empty path names no folder";
        QTest::newRow("root set \"\"") << QStringList{"root", "set", ""} << empty;
        QTest::newRow("root set blank") << QStringList{"root", "set", "  "} << empty;
        QTest::newRow("project add \"\"") << QStringList{"project", "add", ""} << empty;
        QTest::newRow("mount --project \"\"") << QStringList{"mount", "g/lint", "--project", ""} << empty;
        QTest::newRow("agent add --dir \"\"")
            << QStringList{"agent", "add", "--name", "Cursor", "--label", "Cu", "--dir", ""}
            << "--dir is required and may not be blank";
    }
    void emptyPathWordsAreRefused() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        CliFixture fixture;
        QVERIFY(TestSupport::writeFile(fixture.root() + "/g/lint/SKILL.md", "---\nname: Lint\n---\n"));
        const QStringList before = TestSupport::snapshotTree(fixture.path("."));

        const CliResult result = fixture.run(arguments);
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.errText().contains(message), result.describe().constData());
        QCOMPARE(TestSupport::snapshotTree(fixture.path(".")), before);
        QCOMPARE(fixture.run({"root", "--json"}).object().value("root").toString(), fixture.root());
    }

    void pluginsAreListedAndSwitched() {
        CliFixture fixture;
        const QByteArray toml = "model = \"x\"\r\n[plugins.\"notes@market\"]\r\nenabled = true\r\n";
        QVERIFY(TestSupport::writeFile(fixture.path(".codex/config.toml"), toml));
        QVERIFY(TestSupport::writeFile(fixture.path(".claude/settings.json"),
                                       R"({"enabledPlugins": {"fmt@official": false}, "theme": "dark"})"));

        const CliResult list = fixture.run({"plugin", "list", "--json"});
        RUN_OK(list);
        QCOMPARE(list.array(), QJsonArray({QJsonObject{{"id", "codex:notes@market"},
                                                       {"provider", "codex"},
                                                       {"pluginKey", "notes@market"},
                                                       {"displayName", "notes"},
                                                       {"marketplace", "market"},
                                                       {"isEnabled", true},
                                                       {"configPath", fixture.path(".codex/config.toml")}},
                                           QJsonObject{{"id", "claude:fmt@official"},
                                                       {"provider", "claude"},
                                                       {"pluginKey", "fmt@official"},
                                                       {"displayName", "fmt"},
                                                       {"marketplace", "official"},
                                                       {"isEnabled", false},
                                                       {"configPath", fixture.path(".claude/settings.json")}}}));

        const CliResult toggled = fixture.run({"plugin", "toggle", "codex:notes@market"});
        RUN_OK(toggled);
        QVERIFY(toggled.outText().contains(" off "));
        QCOMPARE(TestSupport::readFile(fixture.path(".codex/config.toml")),
                 "model = \"x\"\r\n[plugins.\"notes@market\"]\r\nenabled = false\r\n");

        const CliResult enabled = fixture.run({"plugin", "enable", "fmt@official", "--json"});
        RUN_OK(enabled);
        QCOMPARE(enabled.object().value("plugin").toObject().value("isEnabled").toBool(), true);
        const QJsonObject settings =
            QJsonDocument::fromJson(TestSupport::readFile(fixture.path(".claude/settings.json"))).object();
        QCOMPARE(settings.value("enabledPlugins").toObject().value("fmt@official").toBool(), true);
        QCOMPARE(settings.value("theme").toString(), "dark");

        const CliResult unknown = fixture.run({"plugin", "disable", "nothing"});
        QCOMPARE(unknown.exitCode, 2);
        QVERIFY(unknown.errText().contains("  codex:notes@market\n  claude:fmt@official\n"));
    }

    void pluginWriteFailureIsReported() {
        CliFixture fixture;
        const QByteArray toml = "[plugins.\"notes@market\"]\nenabled = true\n";
        QVERIFY(TestSupport::writeFile(fixture.path(".codex/config.toml"), toml));
        const LockedDirectory locked(fixture.path(".codex"));
        if (!locked.isLocked())
            QSKIP("cannot make a directory refuse writes here");

        const CliResult result = fixture.run({"plugin", "disable", "codex:notes@market", "--json"});
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.object().value("ok").toBool(true), false);
        QCOMPARE(result.object().value("messages").toArray().size(), 1);
        QCOMPARE(result.object().value("plugin").toObject().value("isEnabled").toBool(), true);
        QCOMPARE(TestSupport::readFile(fixture.path(".codex/config.toml")), toml);
    }
};

QTEST_GUILESS_MAIN(TestCommandLineEnvironment)
#include "tst_commandline_environment.moc"
