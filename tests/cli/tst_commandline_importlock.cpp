// import-lock: another installer's lock files become Corvala's source records.

#include "tests/cli/CliFixture.h"

namespace {

// A project's lock file: per skill its source, the ref it follows, the kind of source and that installer's hash.
const QByteArray projectLock = R"({
  "version": 1,
  "skills": {
    "lint": { "source": "acme/tools", "ref": "main", "sourceType": "github", "computedHash": "9f2c41aa" },
    "pdf": { "source": "acme/docs", "ref": "0123456789abcdef0123456789abcdef01234567", "sourceType": "github",
             "computedHash": "51be02c3" },
    "absent": { "source": "acme/tools", "ref": "main", "sourceType": "github", "computedHash": "77aa10f0" },
    "vendored": { "source": "./vendor/skills/vendored", "sourceType": "local", "computedHash": "0c0c0c0c" }
  }
})";

// The per-user lock file: the source, its address, where the skill sits inside it and a hash of its folder. The
// addresses' slashes are written as JSON's "\/" escape, which reads the same, because moc takes "//" inside a raw
// string for the start of a comment.
const QByteArray userLock = R"({
  "version": 3,
  "skills": {
    "lint": { "source": "acme/tools", "sourceType": "github", "sourceUrl": "https:\/\/github.com/acme/tools.git",
              "skillPath": "skills/lint/SKILL.md", "skillFolderHash": "3b1f", "installedAt": "2025-11-02T10:00:00.000Z",
              "updatedAt": "2025-11-02T10:00:00.000Z" },
    "web": { "source": "https:\/\/github.com/acme/web.git", "sourceType": "git",
             "sourceUrl": "https:\/\/github.com/acme/web.git", "skillPath": "SKILL.md", "skillFolderHash": "e0e0",
             "installedAt": "2025-11-03T08:30:00.000Z", "updatedAt": "2025-11-03T08:30:00.000Z" }
  }
})";

class LockFixture : public CliFixture {
public:
    LockFixture() {
        for (const char* name : {"lint", "pdf", "vendored", "web"})
            addSkill("team", name, name, "a skill");
        TestSupport::writeFile(path("project/skills-lock.json"), projectLock);
        TestSupport::writeFile(path(".agents/.skill-lock.json"), userLock);
    }
    QString ledger() const { return root() + "/.corvala-sources.json"; }
    QJsonObject records() const {
        return QJsonDocument::fromJson(TestSupport::readFile(ledger())).object().value("skills").toObject();
    }
};

QHash<QString, QString> states(const CliResult& result) {
    QHash<QString, QString> map;
    for (const QJsonValue& value : result.object().value("skills").toArray())
        map.insert(value.toObject().value("name").toString(), value.toObject().value("state").toString());
    return map;
}

} // namespace

class TestCommandLineImportLock : public QObject {
    Q_OBJECT

private slots:
    void bothLockFilesBecomeRecords() {
        LockFixture fixture;
        const CliResult project = fixture.run({"import-lock", fixture.path("project/skills-lock.json"), "--json"});
        QVERIFY2(project.exitCode == 0, project.describe().constData());
        const QHash<QString, QString> expectedProject{
            {"lint", "recorded"}, {"pdf", "recorded"}, {"absent", "notInstalled"}, {"vendored", "unsupported"}};
        QCOMPARE(states(project), expectedProject);

        QJsonObject records = fixture.records();
        QCOMPARE(records.value("team/lint").toObject().value("source").toString(), QString("acme/tools"));
        QCOMPARE(records.value("team/lint").toObject().value("commit").toString(), QString());
        QCOMPARE(records.value("team/pdf").toObject().value("commit").toString(),
                 QString("0123456789abcdef0123456789abcdef01234567"));
        QVERIFY(records.value("team/pdf").toObject().value("contentHash").toString().startsWith("sha256:"));
        QVERIFY(!records.contains("team/vendored"));

        const CliResult user = fixture.run({"import-lock", fixture.path(".agents/.skill-lock.json"), "--json"});
        QVERIFY2(user.exitCode == 0, user.describe().constData());
        const QHash<QString, QString> expectedUser{{"lint", "alreadyRecorded"}, {"web", "recorded"}};
        QCOMPARE(states(user), expectedUser);
        records = fixture.records();
        QCOMPARE(records.value("team/web").toObject().value("source").toString(), QString("acme/web"));
        QCOMPARE(records.value("team/web").toObject().value("path").toString(), QString());
        QCOMPARE(records.value("team/web").toObject().value("skillId").toString(), QString("web"));

        // The text form names the command that installs what is missing.
        LockFixture other;
        const CliResult text = other.run({"import-lock", other.path("project/skills-lock.json"), "--dry-run"});
        QVERIFY2(text.exitCode == 0, text.describe().constData());
        QVERIFY(text.outText().contains("corvala registry install acme/tools/absent"));
        QVERIFY(!QFileInfo::exists(other.ledger()));
    }

    void badInputChangesNothing_data() {
        QTest::addColumn<QByteArray>("lock");
        QTest::addColumn<QByteArray>("ledger");
        QTest::newRow("lock not json") << QByteArray("{") << QByteArray();
        QTest::newRow("lock without skills") << QByteArray(R"({"version":1})") << QByteArray();
        QTest::newRow("entry name is a path") << QByteArray(R"({"skills":{"../x":{"source":"a/b"}}})") << QByteArray();
        QTest::newRow("record file broken") << projectLock << QByteArray("{ broken");
    }

    void badInputChangesNothing() {
        QFETCH(QByteArray, lock);
        QFETCH(QByteArray, ledger);
        LockFixture fixture;
        QVERIFY(TestSupport::writeFile(fixture.path("lock.json"), lock));
        if (!ledger.isEmpty())
            QVERIFY(TestSupport::writeFile(fixture.ledger(), ledger));
        const CliResult result = fixture.run({"import-lock", fixture.path("lock.json")});
        QVERIFY2(result.exitCode == 1, result.describe().constData());
        QCOMPARE(QFileInfo::exists(fixture.ledger()), !ledger.isEmpty());
        if (!ledger.isEmpty())
            QCOMPARE(TestSupport::readFile(fixture.ledger()), ledger);
    }
};

QTEST_GUILESS_MAIN(TestCommandLineImportLock)
#include "tst_commandline_importlock.moc"
