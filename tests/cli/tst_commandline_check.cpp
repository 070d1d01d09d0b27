// `check`: findings per skill in text and JSON, the exit status scripts rely on, and the errors `doctor` adds.

#include "tests/cli/CliFixture.h"

class TestCommandLineCheck : public QObject {
    Q_OBJECT

private slots:
    void checkReportsFindingsAndExitsOnErrors_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("codes");

        QTest::newRow("clean skill") << "Writes poems" << QStringList({"check", "poet"}) << 0 << QStringList();
        QTest::newRow("error") << "Use when: the user asks" << QStringList({"check", "poet"}) << 1
                               << QStringList({"yaml-syntax"});
        QTest::newRow("every skill when none is named")
            << "Use when: the user asks" << QStringList({"check"}) << 1 << QStringList({"yaml-syntax", "unknown-key"});
        QTest::newRow("only a notice") << "Writes poems" << QStringList({"check", "translator"}) << 0
                                       << QStringList({"unknown-key"});
    }

    void checkReportsFindingsAndExitsOnErrors() {
        QFETCH(QString, description);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QStringList, codes);
        CliFixture fixture;
        fixture.addSkill("writing", "poet", "poet", description);
        TestSupport::writeFile(fixture.root() + "/writing/translator/SKILL.md",
                               "---\nname: translator\ndescription: Translates\nversion: 2\n---\n# Translator\n");

        const CliResult json = fixture.run(arguments + QStringList{"--json"});
        QVERIFY2(json.finished && json.exitCode == exitCode, json.describe().constData());
        QStringList found;
        for (const QJsonValue& skill : json.object().value("skills").toArray())
            for (const QJsonValue& finding : skill.toObject().value("findings").toArray())
                found.append(finding.toObject().value("code").toString());
        QCOMPARE(found, codes);
        QCOMPARE(json.object().value("errors").toInt(), exitCode);

        const CliResult text = fixture.run(arguments);
        QVERIFY2(text.finished && text.exitCode == exitCode, text.describe().constData());
        for (const QString& code : codes)
            QVERIFY2(text.outText().contains(code), text.describe().constData());
        if (codes.isEmpty())
            QVERIFY2(text.outText().startsWith("No findings in 1 skill."), text.describe().constData());
    }

    // A name with capitals breaks only the format's own rule: no agent's loader refuses it, so it is a warning.
    void findingsCarryLineAndHint() {
        CliFixture fixture;
        fixture.addSkill("writing", "poet", "Poet", "Writes poems");
        const CliResult show = fixture.run({"show", "poet", "--json"});
        RUN_OK(show);
        const QJsonArray findings = show.object().value("findings").toArray();
        QCOMPARE(findings.size(), 1);
        const QJsonObject finding = findings.first().toObject();
        QCOMPARE(finding.value("severity").toString(), "warning");
        QCOMPARE(finding.value("code").toString(), "name-invalid");
        QCOMPARE(finding.value("line").toInt(), 2);
        QVERIFY(!finding.value("hint").toString().isEmpty());

        const CliResult status = fixture.run({"status", "--json"});
        RUN_OK(status);
        QCOMPARE(status.object().value("skills").toArray().first().toObject().value("findings").toArray(), findings);

        const CliResult text = fixture.run({"check"});
        QCOMPARE(text.exitCode, 0);
        QVERIFY2(text.outText().contains("line 2"), text.describe().constData());
        QVERIFY2(text.outText().contains("0 errors, 1 warning, 0 notices in 1 skill"), text.describe().constData());
    }

    void doctorReportsErrorsOnly() {
        CliFixture fixture;
        fixture.addSkill("writing", "poet", "poet", "Writes poems");
        TestSupport::writeFile(fixture.root() + "/writing/broken/SKILL.md", "---\nname: broken\n---\n");
        TestSupport::writeFile(fixture.root() + "/writing/extra/SKILL.md",
                               "---\nname: extra\ndescription: x\nversion: 2\n---\n");
        const CliResult json = fixture.run({"doctor", "--json"});
        QCOMPARE(json.exitCode, 1);
        QList<QJsonObject> problems;
        for (const QJsonValue& value : json.object().value("problems").toArray())
            if (value.toObject().value("kind").toString() == "skillCheck")
                problems.append(value.toObject());
        QCOMPARE(problems.size(), 1);
        const QJsonObject problem = problems.first();
        QCOMPARE(problem.value("kind").toString(), "skillCheck");
        QCOMPARE(problem.value("skill").toString(), "writing/broken");
        QCOMPARE(problem.value("code").toString(), "description-missing");

        const CliResult text = fixture.run({"doctor"});
        QCOMPARE(text.exitCode, 1);
        QVERIFY2(text.outText().contains("agents reject SKILL.md"), text.describe().constData());
    }

    void unknownSkillIsAUsageError() {
        CliFixture fixture;
        fixture.addSkill("writing", "poet", "poet", "Writes poems");
        const CliResult result = fixture.run({"check", "nobody"});
        QCOMPARE(result.exitCode, 2);
        QVERIFY(result.errText().startsWith("corvala: unknown skill 'nobody'"));
    }
};

QTEST_GUILESS_MAIN(TestCommandLineCheck)
#include "tst_commandline_check.moc"
