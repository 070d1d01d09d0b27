#include "tests/cli/CliFixture.h"

// The agents' own switches from the command line: off and on, what enable says about them, and the switch state
// in status, effective and doctor.
class TestCommandLineSwitches : public QObject {
    Q_OBJECT

    static void prepare(CliFixture& fixture) {
        for (const char* variable : {"CLAUDE_CONFIG_DIR", "CODEX_HOME", "COPILOT_HOME"})
            fixture.environment().remove(QString::fromLatin1(variable));
        fixture.addSkill("docs", "pdf", "pdf", "Reads PDFs");
        fixture.addSkill("docs", "csv", "csv", "Reads CSVs");
        QVERIFY(TestSupport::makeDirectory(fixture.path(".gemini")));
        QVERIFY(TestSupport::makeDirectory(fixture.path(".claude")));
    }

private slots:
    // Per skill results, exit 0 when every switch was written, and the file back as it was after `on`.
    void offAndOnReportEachSkill() {
        CliFixture fixture;
        prepare(fixture);
        const QByteArray before = "{\n  // theme\n  \"ui\": {\"theme\": \"dark\"}\n}\n";
        QVERIFY(TestSupport::writeFile(fixture.path(".gemini/settings.json"), before));

        const CliResult off = fixture.run({"off", "docs/pdf", "docs/csv", "--agent", "gemini", "--json"});
        QVERIFY2(off.exitCode == 0, off.describe());
        const QJsonArray results = off.object().value("results").toArray();
        QCOMPARE(results.size(), 2);
        for (const QJsonValue& result : results) {
            QCOMPARE(result.toObject().value("state").toString(), "off");
            QVERIFY(result.toObject().value("changed").toBool());
        }
        QVERIFY(TestSupport::readFile(fixture.path(".gemini/settings.json")).contains("\"pdf\""));

        // status --json and effective carry the switch.
        const QJsonArray skills = fixture.run({"status", "--json"}).object().value("skills").toArray();
        for (const QJsonValue& skill : skills) {
            const QJsonObject gemini = skill.toObject().value("switches").toObject().value("gemini").toObject();
            QCOMPARE(gemini.value("state").toString(), "off");
            QCOMPARE(gemini.value("file").toString(), fixture.path(".gemini/settings.json"));
        }

        const CliResult again = fixture.run({"off", "docs/pdf", "--agent", "gemini", "--json"});
        QCOMPARE(again.exitCode, 0);
        QVERIFY(!again.object().value("results").toArray().first().toObject().value("changed").toBool());

        RUN_OK(fixture.run({"on", "docs/pdf", "docs/csv", "--agent", "gemini"}));
        QCOMPARE(TestSupport::readFile(fixture.path(".gemini/settings.json")), before);
    }

    // A file that cannot be edited safely: exit 1, the file's own words, the bytes unchanged.
    void refusedEditFailsAndChangesNothing() {
        CliFixture fixture;
        prepare(fixture);
        const QByteArray settings = "{\"skillOverrides\": [\"pdf\"]}";
        QVERIFY(TestSupport::writeFile(fixture.path(".claude/settings.json"), settings));
        const CliResult result = fixture.run({"off", "docs/pdf", "--agent", "claude", "--name-only"});
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.errText().contains("skillOverrides"), result.describe());
        QCOMPARE(TestSupport::readFile(fixture.path(".claude/settings.json")), settings);

        // Usage: an agent without a switch, name-only where there is none, no agent.
        QCOMPARE(fixture.run({"off", "docs/pdf", "--agent", "pi"}).exitCode, 2);
        QCOMPARE(fixture.run({"off", "docs/pdf", "--agent", "gemini", "--name-only"}).exitCode, 2);
        QCOMPARE(fixture.run({"off", "docs/pdf"}).exitCode, 2);
    }

    // Enabled means enabled: a warning names the switch, --switch-on turns it on too, doctor reports the rest.
    void enableSaysWhenTheAgentsSwitchIsOff() {
        CliFixture fixture;
        prepare(fixture);
        QVERIFY(TestSupport::writeFile(fixture.path(".gemini/settings.json"),
                                       "{\"skills\": {\"disabled\": [\"pdf\", \"csv\"]}}"));
        QVERIFY(TestSupport::makeDirectory(fixture.path(".gemini/skills")));

        const CliResult warned = fixture.run({"enable", "docs/pdf", "--agent", "gemini", "--json"});
        QVERIFY2(warned.exitCode == 0, warned.describe());
        const QStringList warnings = [&] {
            QStringList list;
            for (const QJsonValue& value : warned.object().value("warnings").toArray())
                list.append(value.toString());
            return list;
        }();
        QVERIFY2(warnings.join('\n').contains("--switch-on"), qPrintable(warnings.join('\n')));
        QCOMPARE(warned.object()
                     .value("results")
                     .toArray()
                     .first()
                     .toObject()
                     .value("switch")
                     .toObject()
                     .value("state")
                     .toString(),
                 "off");

        const CliResult doctor = fixture.run({"doctor", "--json"});
        QCOMPARE(doctor.exitCode, 1);
        bool reported = false;
        for (const QJsonValue& problem : doctor.object().value("problems").toArray())
            reported = reported || (problem.toObject().value("kind").toString() == "switchedOff" &&
                                    problem.toObject().value("skill").toString() == "docs/pdf");
        QVERIFY2(reported, doctor.describe());

        const CliResult both = fixture.run({"enable", "docs/csv", "--agent", "gemini", "--switch-on"});
        QVERIFY2(both.exitCode == 0, both.describe());
        QCOMPARE(TestSupport::readFile(fixture.path(".gemini/settings.json")),
                 QByteArray("{\"skills\": {\"disabled\": [\"pdf\"]}}"));

        const CliResult effective = fixture.run({"effective", "--agent", "gemini"});
        QVERIFY2(effective.outText().contains("在 Gemini CLI 中关闭"), effective.describe());
    }
};

QTEST_GUILESS_MAIN(TestCommandLineSwitches)
#include "tst_commandline_switches.moc"
