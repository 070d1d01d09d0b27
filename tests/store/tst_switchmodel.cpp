#include "store/AgentBudgets.h"
#include "store/SwitchModel.h"
#include "tests/store/StoreFixture.h"

// The agents' own switches seen through the store: read after every reload, written one entry at a time, and
// shown beside where each agent finds the skill.
class TestSwitchModel : public QObject {
    Q_OBJECT

private slots:
    // One skill in the folder Codex, Gemini CLI, Pi and OpenCode all read: turned off for Codex only, the others
    // keep loading it; turned on again, the file is as it was, byte for byte.
    void offForOneAgentOfASharedFolder() {
        StoreFixture fixture;
        const QString source = fixture.addSkill("docs", "pdf", "pdf", "Reads PDFs");
        QVERIFY(TestSupport::makeDirectory(fixture.path(".agents/skills")));
        QVERIFY(TestSupport::makeSymlink(source, fixture.path(".agents/skills/pdf")));
        const QByteArray config = "# mine\r\nmodel = \"o3\"\r\n\r\n[plugins.\"notes@x\"]\r\nenabled = true\r\n";
        QVERIFY(TestSupport::writeFile(fixture.path(".codex/config.toml"), config));
        SkillsStore& store = fixture.make();
        SwitchModel& switches = SwitchModel::of(store);
        QCOMPARE(&SwitchModel::of(store), &switches);
        const SkillItem skill = fixture.skill("docs/pdf");

        QSignalSpy changed(&switches, &SwitchModel::switchesChanged);
        const QList<SwitchModel::Result> results =
            switches.setState({skill}, fixture.builtIn("codex"), SkillSwitch::State::off).value();
        QCOMPARE(results.size(), 1);
        QVERIFY2(results.first().succeeded(), qPrintable(results.first().error.value_or(QString())));
        QVERIFY(results.first().changed);
        QVERIFY(!changed.isEmpty());
        // Codex names the repository's SKILL.md, whichever folder links to it.
        QVERIFY(TestSupport::readFile(fixture.path(".codex/config.toml"))
                    .contains("path = \"" + QFileInfo(source + "/SKILL.md").canonicalFilePath().toUtf8() + "\""));

        for (const QString& id :
             {QStringLiteral("codex"), QStringLiteral("gemini"), QStringLiteral("pi"), QStringLiteral("opencode")}) {
            const AgentTarget agent = fixture.builtIn(id);
            QCOMPARE(store.effectiveLoads(skill, agent).loadDirectories(), QStringList{fixture.path(".agents/skills")});
            const auto restriction = switches.restriction(skill, agent);
            QCOMPARE(bool(restriction), id == "codex");
        }
        QCOMPARE(switches.restriction(skill, fixture.builtIn("codex"))->state, SkillSwitch::State::off);

        // A reload reads the files again: an entry written behind the store's back shows.
        QVERIFY(TestSupport::makeDirectory(fixture.path(".gemini")));
        QVERIFY(
            TestSupport::writeFile(fixture.path(".gemini/settings.json"), "{\"skills\": {\"disabled\": [\"PDF\"]}}"));
        store.reload();
        QCOMPARE(switches.restriction(skill, fixture.builtIn("gemini"))->file, fixture.path(".gemini/settings.json"));
        QVERIFY(QFile::remove(fixture.path(".gemini/settings.json")));

        QVERIFY(
            switches.setState({skill}, fixture.builtIn("codex"), SkillSwitch::State::on).value().first().succeeded());
        QCOMPARE(TestSupport::readFile(fixture.path(".codex/config.toml")), config);
        store.reload();
        QVERIFY(!switches.restriction(skill, fixture.builtIn("codex")));
    }

    // The budget counts what the agent really lists: a skill switched off is not in it, a name-only one costs
    // its name.
    void budgetFollowsTheSwitches() {
        StoreFixture fixture;
        QVERIFY(TestSupport::makeDirectory(fixture.path(".claude/skills")));
        for (const QString& name : {QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")}) {
            const QString source = fixture.addSkill("g", name, name, QString(300, QLatin1Char('d')));
            QVERIFY(TestSupport::makeSymlink(source, fixture.path(".claude/skills/" + name)));
        }
        SkillsStore& store = fixture.make();
        const AgentTarget claude = fixture.builtIn("claude");
        const AgentSkillList before = AgentBudgets::listFor(store, claude);
        QCOMPARE(before.budget.entries.size(), 3);
        QVERIFY(before.entryFor("g/beta")->descriptionChars > 0);

        SwitchModel& switches = SwitchModel::of(store);
        QVERIFY(
            switches.setState({fixture.skill("g/alpha")}, claude, SkillSwitch::State::off).value().first().succeeded());
        QVERIFY(switches.setState({fixture.skill("g/beta")}, claude, SkillSwitch::State::nameOnly)
                    .value()
                    .first()
                    .succeeded());
        const AgentSkillList after = AgentBudgets::listFor(store, claude);
        QVERIFY(!after.entryFor("g/alpha"));
        QCOMPARE(after.itemFor("g/alpha")->switchState, SkillSwitch::State::off);
        QCOMPARE(after.entryFor("g/beta")->descriptionChars, 0);
        QCOMPARE(after.entryFor("g/gamma")->descriptionChars, before.entryFor("g/gamma")->descriptionChars);
        QVERIFY(after.budget.fullCost < before.budget.fullCost);
    }

    // A failure is a result with the file's own words; nothing is thrown and the file stays.
    void refusalIsAResult() {
        StoreFixture fixture;
        fixture.addSkill("docs", "pdf", "pdf", "Reads PDFs");
        QVERIFY(TestSupport::makeDirectory(fixture.path(".claude")));
        const QByteArray settings = "{\n  // not JSON\n  \"model\": \"x\"\n}\n";
        QVERIFY(TestSupport::writeFile(fixture.path(".claude/settings.json"), settings));
        SkillsStore& store = fixture.make();
        const QList<SwitchModel::Result> results =
            SwitchModel::of(store)
                .setState({fixture.skill("docs/pdf")}, fixture.builtIn("claude"), SkillSwitch::State::nameOnly)
                .value();
        QVERIFY(!results.first().succeeded());
        const QString error = results.first().error.value_or(QString());
        QVERIFY2(error.contains("settings.json"), qPrintable(error));
        QCOMPARE(TestSupport::readFile(fixture.path(".claude/settings.json")), settings);
        // An agent without a switch says so.
        QVERIFY(!SwitchModel::of(store)
                     .setState({fixture.skill("docs/pdf")}, fixture.builtIn("pi"), SkillSwitch::State::off)
                     .value()
                     .first()
                     .succeeded());
    }
};

QTEST_GUILESS_MAIN(TestSwitchModel)
#include "tst_switchmodel.moc"
