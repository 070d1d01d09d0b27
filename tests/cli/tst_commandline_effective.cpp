#include "tests/cli/CliFixture.h"

namespace {

QJsonObject findObject(const QJsonArray& array, const QString& key, const QString& value) {
    for (const QJsonValue& item : array) {
        if (item.toObject().value(key).toString() == value)
            return item.toObject();
    }
    return {};
}

QStringList texts(const QJsonArray& array) {
    QStringList list;
    for (const QJsonValue& value : array)
        list.append(value.toString());
    return list;
}

} // namespace

// What each agent really loads, as the command line reports it, and the agents' own home variables reaching
// every command.
class TestCommandLineEffective : public QObject {
    Q_OBJECT

private slots:
    // Values relative to the fake home; "-" leaves the variable unset.
    void agentVariablesReachLinksStatusesAndPlugins_data() {
        QTest::addColumn<QString>("claudeVariable");
        QTest::addColumn<QString>("codexVariable");
        QTest::addColumn<QString>("claudeHome");
        QTest::addColumn<QString>("codexHome");
        QTest::newRow("unset") << "-"
                               << "-"
                               << ".claude"
                               << ".codex";
        QTest::newRow("empty") << ""
                               << ""
                               << ".claude"
                               << ".codex";
        QTest::newRow("both set") << "moved/claude"
                                  << "moved/codex"
                                  << "moved/claude"
                                  << "moved/codex";
        QTest::newRow("only Codex set") << "-"
                                        << "elsewhere"
                                        << ".claude"
                                        << "elsewhere";
    }
    void agentVariablesReachLinksStatusesAndPlugins() {
        QFETCH(QString, claudeVariable);
        QFETCH(QString, codexVariable);
        QFETCH(QString, claudeHome);
        QFETCH(QString, codexHome);
        CliFixture fixture;
        const auto set = [&](const char* name, const QString& value) {
            if (value == "-")
                fixture.environment().remove(name);
            else
                fixture.environment().insert(name, value.isEmpty() ? value : fixture.path(value));
        };
        set("CLAUDE_CONFIG_DIR", claudeVariable);
        set("CODEX_HOME", codexVariable);
        const QString source = fixture.addSkill("g", "x", "x");
        QVERIFY(
            TestSupport::writeFile(fixture.path(codexHome + "/config.toml"), "[plugins.\"a@m\"]\nenabled = true\n"));
        QVERIFY(TestSupport::writeFile(fixture.path(claudeHome + "/settings.json"),
                                       "{\"enabledPlugins\": {\"b@m\": true}}"));

        RUN_OK(fixture.run({"enable", "x", "--agent", "claude,codex"}));
        QCOMPARE(FileSystem::symlinkTarget(fixture.path(claudeHome + "/skills/x")), source);
        QCOMPARE(FileSystem::symlinkTarget(fixture.path(codexHome + "/skills/x")), source);

        const CliResult status = fixture.run({"status", "--json"});
        QVERIFY2(status.exitCode == 0, status.describe().constData());
        const QJsonArray agents = status.object().value("agents").toArray();
        QCOMPARE(findObject(agents, "id", "claude").value("skillsDirectory").toString(),
                 fixture.path(claudeHome + "/skills"));
        QCOMPARE(findObject(agents, "id", "codex").value("skillsDirectory").toString(),
                 fixture.path(codexHome + "/skills"));
        const QJsonObject skill = status.object().value("skills").toArray().first().toObject();
        QCOMPARE(skill.value("statuses").toObject().value("codex").toObject().value("state").toString(), "linked");

        const CliResult plugins = fixture.run({"plugin", "list", "--json"});
        QVERIFY2(plugins.exitCode == 0, plugins.describe().constData());
        QCOMPARE(findObject(plugins.array(), "id", "codex:a@m").value("configPath").toString(),
                 fixture.path(codexHome + "/config.toml"));
        QCOMPARE(findObject(plugins.array(), "id", "claude:b@m").value("configPath").toString(),
                 fixture.path(claudeHome + "/settings.json"));
    }

    void effectiveListsWhatAnAgentLoadsAndFromWhere() {
        CliFixture fixture;
        const QString x = fixture.addSkill("g", "x", "x");
        const QString y = fixture.addSkill("g", "y", "y");
        fixture.addSkill("g", "unused", "unused");
        QVERIFY(TestSupport::makeDirectory(fixture.path(".codex/skills")));
        QVERIFY(TestSupport::makeSymlink(x, fixture.path(".codex/skills/x")));
        QVERIFY(TestSupport::makeSymlink(x, fixture.path(".agents/skills/x")));
        QVERIFY(TestSupport::makeSymlink(y, fixture.path(".agents/skills/y")));
        QVERIFY(TestSupport::writeFile(fixture.path(".agents/skills/z/SKILL.md"), "---\nname: z\n---\n"));

        const CliResult json = fixture.run({"effective", "--agent", "codex", "--json"});
        QVERIFY2(json.exitCode == 0, json.describe().constData());
        QCOMPARE(texts(json.object().value("agent").toObject().value("readDirectories").toArray()),
                 (QStringList{fixture.path(".codex/skills"), fixture.path(".agents/skills")}));
        const QJsonArray skills = json.object().value("skills").toArray();
        QCOMPARE(skills.size(), 2);
        const QJsonObject twice = findObject(skills, "skill", "g/x");
        QCOMPARE(texts(twice.value("loadedFrom").toArray()),
                 (QStringList{fixture.path(".codex/skills"), fixture.path(".agents/skills")}));
        // Both links lead to one folder, and Codex keeps one skill per real path.
        QVERIFY(!twice.value("duplicate").toBool());
        const QJsonObject shared = findObject(skills, "skill", "g/y");
        QCOMPARE(texts(shared.value("loadedFrom").toArray()), QStringList{fixture.path(".agents/skills")});
        QVERIFY(shared.value("throughOtherFolder").toBool());
        QVERIFY(!shared.value("duplicate").toBool());
        const QJsonArray others = json.object().value("otherEntries").toArray();
        QCOMPARE(others.size(), 1);
        QCOMPARE(others.first().toObject().value("name").toString(), "z");

        const CliResult text = fixture.run({"effective", "--agent", "codex"});
        QVERIFY2(text.exitCode == 0, text.describe().constData());
        QVERIFY2(!text.outText().contains("加载两次") && text.outText().contains("经由其他目录") &&
                     text.outText().contains(fixture.path(".agents/skills/z")),
                 text.describe().constData());

        // The same folders in the status document, for every shown agent.
        const CliResult status = fixture.run({"status", "--json"});
        const QJsonObject loadedFrom =
            findObject(status.object().value("skills").toArray(), "id", "g/y").value("loadedFrom").toObject();
        QCOMPARE(texts(loadedFrom.value("gemini").toArray()), QStringList{fixture.path(".agents/skills")});
        QCOMPARE(texts(loadedFrom.value("claude").toArray()), QStringList());

        const CliResult missing = fixture.run({"effective"});
        QCOMPARE(missing.exitCode, 2);
        QVERIFY(missing.errText().contains("--agent"));
    }

    void doctorReportsDuplicatesAndShadowing_data() {
        QTest::addColumn<QStringList>("links");  // folders below the home with a link to the skill
        QTest::addColumn<QStringList>("copies"); // folders below the home with a real folder of that name
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("fix");
        QTest::newRow("Pi loads it twice")
            << QStringList{".pi/agent/skills", ".agents/skills"} << QStringList() << "pi"
            << "loadedTwice"
            << "'corvala disable g/x --agent pi' removes the link in its own folder";
        QTest::newRow("Copilot loads it twice through two shared folders")
            << QStringList{".claude/skills", ".agents/skills"} << QStringList() << "copilot"
            << "loadedTwice"
            << "'corvala disable g/x --agent agents' removes the link in";
        QTest::newRow("Codex loads two different folders of one name twice")
            << QStringList{".codex/skills"} << QStringList{".agents/skills"} << "codex"
            << "loadedTwice"
            << "rename or remove one of the two";
        QTest::newRow("a real copy may shadow it")
            << QStringList{".gemini/skills"} << QStringList{".agents/skills"} << "gemini"
            << "shadowed"
            << "rename or remove one of the two";
    }
    void doctorReportsDuplicatesAndShadowing() {
        QFETCH(QStringList, links);
        QFETCH(QStringList, copies);
        QFETCH(QString, agent);
        QFETCH(QString, kind);
        QFETCH(QString, fix);
        CliFixture fixture;
        const QString source = fixture.addSkill("g", "x", "x");
        for (const QString& folder : std::as_const(links)) {
            QVERIFY(TestSupport::makeDirectory(fixture.path(folder)));
            QVERIFY(TestSupport::makeSymlink(source, fixture.path(folder + "/x")));
        }
        for (const QString& folder : std::as_const(copies))
            QVERIFY(TestSupport::writeFile(fixture.path(folder + "/x/SKILL.md"), "---\nname: x\n---\n"));

        const CliResult json = fixture.run({"doctor", "--json"});
        QCOMPARE(json.exitCode, 1);
        QJsonObject found;
        for (const QJsonValue& value : json.object().value("problems").toArray()) {
            const QJsonObject problem = value.toObject();
            if (problem.value("kind").toString() == kind && problem.value("agent").toString() == agent)
                found = problem;
        }
        QVERIFY2(!found.isEmpty(), json.describe().constData());
        QCOMPARE(found.value("skill").toString(), "g/x");
        QVERIFY2(found.value("fix").toString().contains(fix), json.describe().constData());
        QStringList involved = links + copies;
        for (QString& folder : involved)
            folder = fixture.path(folder);
        QStringList folders = texts(found.value("folders").toArray());
        involved.sort();
        folders.sort();
        QCOMPARE(folders, involved);

        const CliResult text = fixture.run({"doctor"});
        QCOMPARE(text.exitCode, 1);
        QVERIFY2(text.outText().contains("Fix (g/x, " + agent + "): ") && text.outText().contains(fix),
                 text.describe().constData());
    }

    // `status --json` says for every shown agent what it makes of each skill by its own rules, in the words of
    // `effective`: one state, and the reason when the agent rejects the skill.
    void statusSaysEachAgentsRuleState_data() {
        QTest::addColumn<QStringList>("links");  // folders below the home with a link to the skill
        QTest::addColumn<QStringList>("copies"); // folders below the home with another folder of its name
        QTest::addColumn<int>("descriptionLength");
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("reason"); // a part of it; empty: none
        QTest::newRow("linked nowhere") << QStringList() << QStringList() << 20 << "codex"
                                        << "notLoaded"
                                        << "";
        QTest::newRow("Claude lists it whole") << QStringList{".claude/skills"} << QStringList() << 20 << "claude"
                                               << "full"
                                               << "";
        QTest::newRow("Codex rejects 1,025 characters")
            << QStringList{".codex/skills"} << QStringList() << 1025 << "codex"
            << "rejected"
            << "1024";
        QTest::newRow("Codex takes 1,024 characters")
            << QStringList{".codex/skills"} << QStringList() << 1024 << "codex"
            << "full"
            << "";
        QTest::newRow("Codex: one folder through two links, once")
            << QStringList{".codex/skills", ".agents/skills"} << QStringList() << 20 << "codex"
            << "full"
            << "";
        QTest::newRow("Codex: two folders of one name, twice")
            << QStringList{".codex/skills"} << QStringList{".agents/skills"} << 20 << "codex"
            << "twice"
            << "";
        QTest::newRow("Pi: two links, twice")
            << QStringList{".pi/agent/skills", ".agents/skills"} << QStringList() << 20 << "pi"
            << "twice"
            << "";
        QTest::newRow("Gemini: a copy beside it may shadow it")
            << QStringList{".gemini/skills"} << QStringList{".agents/skills"} << 20 << "gemini"
            << "shadowed"
            << "";
        QTest::newRow("Gemini's rules unknown") << QStringList{".gemini/skills"} << QStringList() << 20 << "gemini"
                                                << "unknown"
                                                << "";
    }
    void statusSaysEachAgentsRuleState() {
        QFETCH(QStringList, links);
        QFETCH(QStringList, copies);
        QFETCH(int, descriptionLength);
        QFETCH(QString, agent);
        QFETCH(QString, state);
        QFETCH(QString, reason);
        CliFixture fixture;
        const QString source = fixture.addSkill("g", "x", "x", QString(descriptionLength, 'd'));
        for (const QString& folder : std::as_const(links)) {
            QVERIFY(TestSupport::makeDirectory(fixture.path(folder)));
            QVERIFY(TestSupport::makeSymlink(source, fixture.path(folder + "/x")));
        }
        for (const QString& folder : std::as_const(copies))
            QVERIFY(
                TestSupport::writeFile(fixture.path(folder + "/x/SKILL.md"), "---\nname: x\ndescription: y\n---\n"));

        const CliResult status = fixture.run({"status", "--json"});
        RUN_OK(status);
        const QJsonObject skill = status.object().value("skills").toArray().first().toObject();
        const QJsonObject found = skill.value("ruleStates").toObject().value(agent).toObject();
        QCOMPARE(found.value("state").toString(), state);
        QVERIFY2(found.value("reason").toString().contains(reason), status.describe().constData());
        QCOMPARE(found.contains("reason"), !reason.isEmpty());
        QCOMPARE(skill.value("ruleStates").toObject().keys().size(), status.object().value("agents").toArray().size());
    }

    // One repository folder reached through ~/.codex/skills and ~/.agents/skills is one skill for Codex.
    void doctorDoesNotCallOneFolderThroughTwoLinksTwiceForCodex() {
        CliFixture fixture;
        const QString source = fixture.addSkill("g", "x", "x");
        for (const QString& folder : {QString(".codex/skills"), QString(".agents/skills")}) {
            QVERIFY(TestSupport::makeDirectory(fixture.path(folder)));
            QVERIFY(TestSupport::makeSymlink(source, fixture.path(folder + "/x")));
        }
        RUN_OK(fixture.run({"agent", "hide", "pi"}));
        RUN_OK(fixture.run({"agent", "hide", "gemini"}));
        RUN_OK(fixture.run({"agent", "hide", "opencode"}));
        RUN_OK(fixture.run({"agent", "hide", "copilot"}));
        const CliResult json = fixture.run({"doctor", "--json"});
        for (const QJsonValue& value : json.object().value("problems").toArray()) {
            const QJsonObject problem = value.toObject();
            QVERIFY2(!(problem.value("kind").toString() == "loadedTwice" && problem.value("agent").toString() == "codex"),
                     json.describe().constData());
        }
    }

    // A whole group folder linked into ~/.codex/skills: Codex looks six folders deep and loads every skill in it,
    // and its own rules still refuse a description past 1,024 characters.
    void effectiveShowsWhatCodexFindsThroughALinkedGroup() {
        CliFixture fixture;
        fixture.addSkill("team", "x", "x", "Does x");
        fixture.addSkill("team", "long", "long", QString(1025, QChar('d')));
        QVERIFY(TestSupport::makeDirectory(fixture.path(".codex/skills")));
        QVERIFY(TestSupport::makeSymlink(fixture.root() + "/team", fixture.path(".codex/skills/team")));
        const CliResult json = fixture.run({"effective", "--agent", "codex", "--json"});
        QVERIFY2(json.exitCode == 0, json.describe().constData());
        const QJsonArray skills = json.object().value("skills").toArray();
        const QJsonObject x = findObject(skills, "skill", "team/x");
        QCOMPARE(x.value("depth").toInt(), 2);
        QCOMPARE(x.value("listState").toString(), "full");
        QCOMPARE(texts(x.value("loadedFrom").toArray()), QStringList{fixture.path(".codex/skills/team")});
        QCOMPARE(findObject(skills, "skill", "team/long").value("listState").toString(), "rejected");

        const CliResult text = fixture.run({"effective", "--agent", "codex"});
        QVERIFY2(text.outText().contains("第 2 层") && text.outText().contains("不会加载：description 超过 1024 字符"),
                 text.describe().constData());
        // Claude Code documents one level: it finds neither.
        const CliResult claude = fixture.run({"effective", "--agent", "claude", "--json"});
        QCOMPARE(claude.object().value("skills").toArray().size(), 0);
    }

    void budgetMeasuresWhatEachAgentLists_data() {
        QTest::addColumn<int>("skills");          // skills with a description of 500 characters, linked for Codex
        QTest::addColumn<QString>("window");      // empty: not set
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("limit");
        QTest::newRow("within the fallback") << 2 << "" << 0 << "characters" << 8000;
        // 2% of 10,000 tokens: 200 tokens, less than the names and paths of 20 skills.
        QTest::newRow("a small window leaves skills out") << 20 << "10000" << 1 << "tokens" << 200;
    }
    void budgetMeasuresWhatEachAgentLists() {
        QFETCH(int, skills);
        QFETCH(QString, window);
        QFETCH(int, exitCode);
        QFETCH(QString, unit);
        QFETCH(int, limit);
        CliFixture fixture;
        QVERIFY(TestSupport::makeDirectory(fixture.path(".codex/skills")));
        for (int i = 0; i < skills; ++i) {
            const QString name = QString("s%1").arg(i, 2, 10, QChar('0'));
            const QString source = fixture.path("skills/g/" + name);
            QVERIFY(TestSupport::writeFile(source + "/SKILL.md", "---\nname: " + name.toUtf8() + "\ndescription: " +
                                                                   QByteArray(500, 'd') + "\n---\n"));
            QVERIFY(TestSupport::makeSymlink(source, fixture.path(".codex/skills/" + name)));
        }
        if (!window.isEmpty())
            RUN_OK(fixture.run({"agent", "set", "codex", "--context-window", window}));
        const CliResult json = fixture.run({"budget", "--agent", "codex", "--json"});
        QVERIFY2(json.exitCode == exitCode, json.describe().constData());
        const QJsonObject codex = json.object().value("agents").toArray().first().toObject();
        QCOMPARE(codex.value("unit").toString(), unit);
        QCOMPARE(codex.value("limit").toInt(), limit);
        QCOMPARE(codex.value("entries").toArray().size(), skills);
        QCOMPARE(codex.value("notListed").toInt() > 0, exitCode == 1);

        const CliResult text = fixture.run({"budget", "--agent", "codex"});
        QCOMPARE(text.exitCode, exitCode);
        QVERIFY2(text.outText().contains("Codex (codex)"), text.describe().constData());
        if (exitCode == 1)
            QVERIFY2(text.outText().contains("not listed"), text.describe().constData());

        // Back to the agent's own default.
        RUN_OK(fixture.run({"agent", "set", "codex", "--context-window", "0"}));
        QCOMPARE(fixture.run({"budget", "--agent", "codex", "--json"})
                     .object().value("agents").toArray().first().toObject().value("limit").toInt(),
                 8000);
        QCOMPARE(fixture.run({"agent", "set", "codex", "--context-window", "lots"}).exitCode, 2);
    }

    void enablingWhatASharedFolderAlreadyGivesWarnsAndLinks_data() {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<bool>("warns");
        // Codex knows skills by their real path: the second link to the same folder changes nothing for it.
        QTest::newRow("Codex reads the shared folder, one real path") << "codex" << false;
        QTest::newRow("Pi reads the shared folder") << "pi" << true;
        QTest::newRow("Claude Code does not") << "claude" << false;
    }
    void enablingWhatASharedFolderAlreadyGivesWarnsAndLinks() {
        QFETCH(QString, agent);
        QFETCH(bool, warns);
        CliFixture fixture;
        const QString source = fixture.addSkill("g", "x", "x");
        QVERIFY(TestSupport::makeSymlink(source, fixture.path(".agents/skills/x")));

        const CliResult json = fixture.run({"enable", "x", "--agent", agent, "--json"});
        QVERIFY2(json.exitCode == 0, json.describe().constData());
        const QStringList warnings = texts(json.object().value("warnings").toArray());
        QCOMPARE(warnings.size(), warns ? 1 : 0);
        if (warns)
            QVERIFY2(warnings.first().contains(fixture.path(".agents/skills")), json.describe().constData());
        RUN_OK(fixture.run({"disable", "x", "--agent", agent}));

        const CliResult text = fixture.run({"enable", "x", "--agent", agent});
        QVERIFY2(text.exitCode == 0, text.describe().constData());
        QCOMPARE(text.errText().contains("警告："), warns);
        const CliResult status = fixture.run({"status", "--json"});
        QCOMPARE(status.object()
                     .value("skills")
                     .toArray()
                     .first()
                     .toObject()
                     .value("statuses")
                     .toObject()
                     .value(agent)
                     .toObject()
                     .value("state")
                     .toString(),
                 "linked");
    }

    void customAgentKeepsTheExtraFoldersItReads() {
        CliFixture fixture;
        const QString source = fixture.addSkill("g", "x", "x");
        QVERIFY(TestSupport::makeSymlink(source, fixture.path("team/skills/x")));
        RUN_OK(fixture.run({"agent", "add", "--name", "Kiro", "--label", "K", "--dir", "~/.kiro/skills", "--reads",
                            "~/team/skills, ~/.kiro/skills"}));
        const CliResult agents = fixture.run({"agent", "list", "--json"});
        QJsonObject kiro;
        for (const QJsonValue& value : agents.array()) {
            if (value.toObject().value("displayName").toString() == "Kiro")
                kiro = value.toObject();
        }
        QVERIFY2(!kiro.isEmpty(), agents.describe().constData());
        QCOMPARE(texts(kiro.value("readDirectories").toArray()),
                 (QStringList{fixture.path(".kiro/skills"), fixture.path("team/skills")}));

        const CliResult effective = fixture.run({"effective", "--agent", kiro.value("id").toString(), "--json"});
        QVERIFY2(effective.exitCode == 0, effective.describe().constData());
        QCOMPARE(texts(effective.object().value("skills").toArray().first().toObject().value("loadedFrom").toArray()),
                 QStringList{fixture.path("team/skills")});
    }
};

QTEST_GUILESS_MAIN(TestCommandLineEffective)
#include "tst_commandline_effective.moc"
