// export, apply and profiles: what is enabled, written down and made true again.

#include "tests/cli/CliFixture.h"

#include <QFileInfo>

namespace {

class MachineFixture : public CliFixture {
public:
    MachineFixture() {
        for (const char* name : {"a", "b", "c", "d"})
            addSkill("team", name, name, QString("skill ") + name);
        QDir().mkpath(project());
        QDir().mkpath(path(".claude/skills"));
        QDir().mkpath(path(".codex/skills"));
    }

    QString project() const { return path("code/app"); }
    QString manifest() const { return root() + "/.corvala/machines/laptop.json"; }

    void enableDefaults() {
        RUN_OK(run({"enable", "a", "b", "--agent", "claude"}));
        RUN_OK(run({"enable", "c", "--agent", "codex"}));
        RUN_OK(run({"mount", "a", "--project", project()}));
    }

    // Every link and entry of the places links go, with link texts: equal only when nothing moved.
    QStringList linkSet() const {
        QStringList lines;
        for (const QString& folder : {path(".claude/skills"), path(".codex/skills"), project() + "/.agents/skills"}) {
            for (const QString& line : TestSupport::snapshotTree(folder))
                lines.append(folder + ": " + line);
        }
        return lines;
    }

    void removeEveryLink() const {
        for (const QString& folder : {path(".claude/skills"), path(".codex/skills"), project() + "/.agents/skills"}) {
            for (const QFileInfo& entry :
                 QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
                if (entry.isSymLink())
                    QFile::remove(entry.filePath());
            }
        }
    }
};

QStringList kinds(const CliResult& result) {
    QStringList list;
    for (const QJsonValue& value : result.object().value("changes").toArray())
        list.append(value.toObject().value("kind").toString() + " " + value.toObject().value("skill").toString());
    list.sort();
    return list;
}

} // namespace

class TestCommandLineMachines : public QObject {
    Q_OBJECT

private slots:
    void exportRemoveApplyGivesTheSameLinks() {
        MachineFixture fixture;
        fixture.enableDefaults();
        const QStringList original = fixture.linkSet();

        RUN_OK(fixture.run({"export", "--name", "laptop"}));
        const QByteArray written = TestSupport::readFile(fixture.manifest());
        QVERIFY2(written.contains("\"~/.claude/skills\""), written.constData());
        QVERIFY2(written.contains("\"~/code/app\""), written.constData());
        QVERIFY(!written.contains(fixture.home.path().toUtf8()));
        QVERIFY(written.contains("\"switches\""));

        fixture.removeEveryLink();
        const QStringList emptied = fixture.linkSet();
        QVERIFY(emptied != original);

        const CliResult dryRun = fixture.run({"apply", "laptop", "--dry-run", "--json"});
        QVERIFY2(dryRun.exitCode == 0, dryRun.describe().constData());
        QCOMPARE(kinds(dryRun), QStringList({"link team/a", "link team/a", "link team/b", "link team/c"}));
        QCOMPARE(fixture.linkSet(), emptied);

        const CliResult applied = fixture.run({"apply", fixture.manifest()});
        QVERIFY2(applied.exitCode == 0, applied.describe().constData());
        QCOMPARE(fixture.linkSet(), original);

        // Applying again has nothing left to do.
        const CliResult again = fixture.run({"apply", "laptop", "--json"});
        QVERIFY2(again.exitCode == 0, again.describe().constData());
        QCOMPARE(kinds(again), QStringList());
    }

    void whatTheUserPutThereIsAConflictAndStays_data() {
        QTest::addColumn<QString>("place");
        QTest::addColumn<bool>("folder");
        QTest::newRow("real folder") << ".codex/skills/c" << true;
        QTest::newRow("user's link") << ".claude/skills/b" << false;
    }

    void whatTheUserPutThereIsAConflictAndStays() {
        QFETCH(QString, place);
        QFETCH(bool, folder);
        MachineFixture fixture;
        fixture.enableDefaults();
        RUN_OK(fixture.run({"export", "--name", "laptop"}));
        fixture.removeEveryLink();
        if (folder) {
            QVERIFY(TestSupport::writeFile(fixture.path(place) + "/SKILL.md", "mine\n"));
        } else {
            QVERIFY(TestSupport::writeFile(fixture.path("elsewhere/b/SKILL.md"), "mine\n"));
            QVERIFY(TestSupport::makeSymlink(fixture.path("elsewhere/b"), fixture.path(place)));
        }
        const QStringList before = TestSupport::snapshotTree(fixture.path(place));

        for (const char* exact : {"--dry-run", "--exact"}) {
            const CliResult result = fixture.run({"apply", "laptop", exact, "--json"});
            QVERIFY2(result.exitCode == 1, result.describe().constData());
            QVERIFY2(kinds(result).contains("conflict team/" + fixture.path(place).section('/', -1)),
                     result.describe().constData());
        }
        QCOMPARE(TestSupport::snapshotTree(fixture.path(place)), before);
        QCOMPARE(QFileInfo(fixture.path(place)).isSymLink(), !folder);
        // Everything else was still made.
        QVERIFY(QFileInfo(fixture.path(".claude/skills/a")).isSymLink());
    }

    void exactRemovesOnlyCorvalasOtherLinks() {
        MachineFixture fixture;
        fixture.enableDefaults();
        RUN_OK(fixture.run({"export", "--name", "laptop"}));
        RUN_OK(fixture.run({"enable", "d", "--agent", "claude"}));
        QVERIFY(TestSupport::makeSymlink(fixture.path("elsewhere/own"), fixture.path(".claude/skills/own")));

        const CliResult loose = fixture.run({"apply", "laptop", "--json"});
        QVERIFY2(loose.exitCode == 0, loose.describe().constData());
        QVERIFY(QFileInfo(fixture.path(".claude/skills/d")).isSymLink());

        const CliResult exact = fixture.run({"apply", "laptop", "--exact", "--json"});
        QVERIFY2(exact.exitCode == 0, exact.describe().constData());
        QCOMPARE(kinds(exact), QStringList({"unlink team/d"}));
        QVERIFY(!QFileInfo(fixture.path(".claude/skills/d")).exists() &&
                !QFileInfo(fixture.path(".claude/skills/d")).isSymLink());
        QVERIFY(QFileInfo(fixture.path(".claude/skills/own")).isSymLink());
    }

    void missingSkillsAndProjectsAreReported() {
        MachineFixture fixture;
        fixture.enableDefaults();
        RUN_OK(fixture.run({"export", "--name", "laptop"}));
        fixture.removeEveryLink();
        QVERIFY(QDir(fixture.root() + "/team/b").removeRecursively());
        QVERIFY(QDir(fixture.project()).removeRecursively());
        const CliResult result = fixture.run({"apply", "laptop", "--json"});
        QVERIFY2(result.exitCode == 1, result.describe().constData());
        QCOMPARE(kinds(result), QStringList({"link team/a", "link team/c", "missingPlace ", "missingSkill team/b"}));
        QVERIFY(QFileInfo(fixture.path(".claude/skills/a")).isSymLink());
    }

    void unreadableManifestIsRefused_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not json") << QByteArray("{ nope");
        QTest::newRow("other format") << QByteArray(R"({"format":"else","version":1,"agents":[],"projects":[]})");
        QTest::newRow("newer version") << QByteArray(
            R"({"format":"corvala-machine","version":9,"agents":[],"projects":[]})");
        QTest::newRow("skill outside a group") << QByteArray(
            R"({"format":"corvala-machine","version":1,"agents":[{"id":"claude","folder":"~/.claude/skills","skills":["../x"]}],"projects":[]})");
    }

    void unreadableManifestIsRefused() {
        QFETCH(QByteArray, content);
        MachineFixture fixture;
        QVERIFY(TestSupport::writeFile(fixture.path("m.json"), content));
        const QStringList before = fixture.linkSet();
        const CliResult result = fixture.run({"apply", fixture.path("m.json")});
        QVERIFY2(result.exitCode == 1, result.describe().constData());
        QCOMPARE(fixture.linkSet(), before);
        QCOMPARE(TestSupport::readFile(fixture.path("m.json")), content);
    }

    void profilesShowFirstAndApplyOnlyWhenConfirmed() {
        MachineFixture fixture;
        fixture.enableDefaults();
        RUN_OK(fixture.run({"profile", "save", "前端"}));
        const CliResult list = fixture.run({"profile", "list", "--json"});
        QCOMPARE(list.array().toVariantList(), QVariantList({"前端"}));

        fixture.removeEveryLink();
        const QStringList emptied = fixture.linkSet();
        const CliResult shown = fixture.run({"profile", "apply", "前端"});
        QVERIFY2(shown.exitCode == 0, shown.describe().constData());
        QVERIFY(shown.errText().contains("--yes"));
        QCOMPARE(fixture.linkSet(), emptied);

        RUN_OK(fixture.run({"profile", "apply", "前端", "--yes"}));
        QVERIFY(QFileInfo(fixture.path(".claude/skills/a")).isSymLink());

        RUN_OK(fixture.run({"profile", "delete", "前端"}));
        QCOMPARE(fixture.run({"profile", "list", "--json"}).array().size(), 0);
        QCOMPARE(fixture.run({"profile", "delete", "前端"}).exitCode, 1);
    }

    void namesAreValidated_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("hidden profile") << QStringList{"profile", "save", ".x"};
        QTest::newRow("nested profile") << QStringList{"profile", "save", "a/b"};
        QTest::newRow("machine with a control character") << QStringList{"export", "--name", "a\x1b"};
    }

    void namesAreValidated() {
        QFETCH(QStringList, arguments);
        MachineFixture fixture;
        const CliResult result = fixture.run(arguments);
        QVERIFY2(result.exitCode == 2, result.describe().constData());
        QVERIFY(!QFileInfo::exists(fixture.root() + "/.corvala"));
    }

    void linkInsideTheRepositoryIsNotWrittenThrough() {
        MachineFixture fixture;
        QVERIFY(QDir().mkpath(fixture.path("outside")));
        QVERIFY(TestSupport::makeSymlink(fixture.path("outside"), fixture.root() + "/.corvala"));
        const CliResult result = fixture.run({"export", "--name", "laptop"});
        QVERIFY2(result.exitCode == 1, result.describe().constData());
        QVERIFY(QDir(fixture.path("outside")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCommandLineMachines)
#include "tst_commandline_machines.moc"
