// adopt-folders: bringing skills the agents hold outside the repository into it, and finishing a run that was
// killed at any step.

#include "tests/cli/CliFixture.h"

#include <QDirIterator>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

QByteArray skillText(const QByteArray& name, const QByteArray& body) {
    return "---\nname: " + name + "\ndescription: " + name + " skill\n---\n" + body;
}

// A first start: skills copied by hand into three agents' folders, a link to a folder in Downloads, a dangling
// link, two same-named copies with different content, a copy of a skill the repository already has and a name a
// different repository skill holds.
class MoveInFixture : public CliFixture {
public:
    MoveInFixture() {
        addSkill("team", "existing", "existing", "kept", "# Existing\n");
        addSkill("team", "clash", "clash", "repository's own", "# Clash in the repository\n");
        writeSkill(".claude/skills/alpha", "alpha", "# Alpha\n");
        TestSupport::writeFile(path(".claude/skills/alpha/scripts/run.sh"), "#!/bin/sh\necho alpha\n");
        QFile::setPermissions(path(".claude/skills/alpha/scripts/run.sh"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        copyFolder(path(".claude/skills/alpha"), path(".codex/skills/alpha"));
        writeSkill(".agents/skills/beta", "beta", "# Beta\n");
        TestSupport::writeFile(path(".agents/skills/beta/reference/notes.md"), "notes\n");
        writeSkill("Downloads/x", "x", "# Downloaded\n");
        TestSupport::makeSymlink(path("Downloads/x"), path(".claude/skills/x"));
        TestSupport::makeSymlink(path("nowhere/gone"), path(".codex/skills/gone"));
        writeSkill(".claude/skills/twin", "twin", "# Twin from Claude\n");
        writeSkill(".agents/skills/twin", "twin", "# Twin from the shared folder\n");
        copyFolder(root() + "/team/existing", path(".codex/skills/existing"));
        writeSkill(".agents/skills/clash", "clash", "# Another clash\n");
        originals = skillFolders();
    }

    void writeSkill(const QString& where, const QByteArray& name, const QByteArray& body) {
        TestSupport::writeFile(path(where) + "/SKILL.md", skillText(name, body));
    }

    static void copyFolder(const QString& from, const QString& to) {
        QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        QDir().mkpath(to);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString target = to + file.mid(from.size());
            if (it.fileInfo().isDir()) {
                QDir().mkpath(target);
            } else {
                QFile::copy(file, target);
                QFile::setPermissions(target, QFile::permissions(file));
            }
        }
    }

    // Every folder holding a SKILL.md anywhere in the home (links not followed), with a snapshot of its tree.
    QHash<QString, QStringList> skillFolders() const {
        QHash<QString, QStringList> folders;
        QDirIterator it(home.path(), {"SKILL.md"}, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString folder = QFileInfo(it.next()).path();
            if (!QFileInfo(folder).isSymLink() && !folder.contains("/.corvala-incoming-"))
                folders.insert(folder, TestSupport::snapshotTree(folder));
        }
        return folders;
    }

    // Each skill folder there was at the start is still somewhere, byte for byte (mode bits included).
    QString lostSkill() const {
        const QHash<QString, QStringList> now = skillFolders();
        QList<QStringList> contents = now.values();
        for (auto it = originals.begin(); it != originals.end(); ++it) {
            if (!contents.contains(it.value()))
                return it.key();
        }
        return {};
    }

    QString linkTarget(const QString& relative) const { return QFileInfo(path(relative)).symLinkTarget(); }

    QHash<QString, QStringList> originals;
};

QHash<QString, QString> actionsByName(const QJsonArray& items) {
    QHash<QString, QString> actions;
    for (const QJsonValue& value : items) {
        const QJsonObject item = value.toObject();
        const QString name = item.value("name").toString();
        actions.insert(actions.contains(name) ? name + "#2" : name, item.value("action").toString());
    }
    return actions;
}

// What a finished run leaves, however many runs it took.
void verifyFinished(const MoveInFixture& fixture) {
    const QString adopted = fixture.root() + "/adopted";
    QCOMPARE(fixture.lostSkill(), QString());
    QCOMPARE(TestSupport::snapshotTree(adopted + "/alpha"),
             fixture.originals.value(fixture.path(".claude/skills/alpha")));
    QCOMPARE(TestSupport::snapshotTree(adopted + "/beta"),
             fixture.originals.value(fixture.path(".agents/skills/beta")));
    QCOMPARE(TestSupport::snapshotTree(adopted + "/x"), fixture.originals.value(fixture.path("Downloads/x")));
    QCOMPARE(TestSupport::snapshotTree(adopted + "/twin"),
             fixture.originals.value(fixture.path(".claude/skills/twin")));
    QVERIFY(QFileInfo(adopted + "/alpha/scripts/run.sh").isExecutable());

    const QList<std::pair<QString, QString>> links{
        {".claude/skills/alpha", adopted + "/alpha"}, {".codex/skills/alpha", adopted + "/alpha"},
        {".agents/skills/beta", adopted + "/beta"},   {".claude/skills/x", adopted + "/x"},
        {".claude/skills/twin", adopted + "/twin"},   {".codex/skills/existing", fixture.root() + "/team/existing"},
    };
    for (const auto& [place, target] : links) {
        QVERIFY2(QFileInfo(fixture.path(place)).isSymLink(), qPrintable(place));
        QCOMPARE(fixture.linkTarget(place), target);
    }
    // Left alone: the dangling link, the different twin, the clashing name, the downloaded original.
    QCOMPARE(QFileInfo(fixture.path(".codex/skills/gone")).symLinkTarget(), fixture.path("nowhere/gone"));
    for (const char* place : {".agents/skills/twin", ".agents/skills/clash", "Downloads/x"}) {
        QVERIFY2(QFileInfo(fixture.path(place)).isDir() && !QFileInfo(fixture.path(place)).isSymLink(), place);
        QCOMPARE(TestSupport::snapshotTree(fixture.path(place)), fixture.originals.value(fixture.path(place)));
    }
    // Identical copies a link replaced are kept aside, not deleted.
    QCOMPARE(TestSupport::snapshotTree(fixture.path(".codex/.corvala-set-aside/skills/alpha")),
             fixture.originals.value(fixture.path(".codex/skills/alpha")));
    QVERIFY(!QFileInfo::exists(fixture.root() + "/.corvala/move-in-journal.json"));
}

} // namespace

class TestCommandLineMoveIn : public QObject {
    Q_OBJECT

private slots:
    void planNamesEveryEntryAndChangesNothing() {
        MoveInFixture fixture;
        const QStringList before = TestSupport::snapshotTree(fixture.home.path());
        const CliResult result = fixture.run({"adopt-folders", "--dry-run", "--json"});
        QVERIFY2(result.exitCode == 0, result.describe().constData());
        QCOMPARE(TestSupport::snapshotTree(fixture.home.path()), before);

        const QHash<QString, QString> expected{
            {"alpha", "move"}, {"beta", "move"}, {"x", "copy"},     {"existing", "skip"},
            {"gone", "ask"},   {"twin", "move"}, {"twin#2", "ask"}, {"clash", "ask"},
        };
        QCOMPARE(actionsByName(result.object().value("items").toArray()), expected);
        for (const QJsonValue& value : result.object().value("items").toArray()) {
            const QJsonObject item = value.toObject();
            if (item.value("name") == "alpha")
                QCOMPARE(item.value("places").toArray().size(), 2);
            if (item.value("action") == "ask")
                QVERIFY(!item.value("reason").toString().isEmpty());
        }

        const CliResult text = fixture.run({"adopt-folders", "--dry-run"});
        QVERIFY2(text.exitCode == 0, text.describe().constData());
        for (const char* word : {"移入", "复制", "跳过", "询问", "adopted/alpha"})
            QVERIFY2(text.outText().contains(QString::fromUtf8(word)), text.describe().constData());
    }

    void runBringsEverythingInAndLosesNothing() {
        MoveInFixture fixture;
        const CliResult result = fixture.run({"adopt-folders", "--json"});
        QVERIFY2(result.exitCode == 0, result.describe().constData());
        verifyFinished(fixture);

        // The repository now lists the skills and every link reads as linked.
        const CliResult list = fixture.run({"list", "--group", "adopted", "--json"});
        QVERIFY2(list.exitCode == 0, list.describe().constData());
        QCOMPARE(list.array().size(), 4);

        // A second run has only what it must still ask about.
        const CliResult again = fixture.run({"adopt-folders", "--dry-run", "--json"});
        const QHash<QString, QString> remaining{{"gone", "ask"}, {"twin", "ask"}, {"clash", "ask"}};
        QCOMPARE(actionsByName(again.object().value("items").toArray()), remaining);
    }

    void groupOptionIsValidated_data() {
        QTest::addColumn<QString>("group");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("plain") << "inbox" << 0;
        QTest::newRow("hidden") << ".git" << 2;
        QTest::newRow("nested") << "a/b" << 2;
        QTest::newRow("parent") << ".." << 2;
        QTest::newRow("control character") << "a\x1b" << 2;
    }

    void groupOptionIsValidated() {
        QFETCH(QString, group);
        QFETCH(int, exitCode);
        MoveInFixture fixture;
        const CliResult result = fixture.run({"adopt-folders", "--group", group});
        QVERIFY2(result.exitCode == exitCode, result.describe().constData());
        if (exitCode == 0)
            QVERIFY(QFileInfo(fixture.root() + "/" + group + "/alpha/SKILL.md").isFile());
        else
            QVERIFY(!QFileInfo(fixture.path(".claude/skills/alpha")).isSymLink());
    }

    void journalIsNeverWrittenThroughALink() {
        MoveInFixture fixture;
        QVERIFY(QDir().mkpath(fixture.path("outside")));
        QVERIFY(TestSupport::makeSymlink(fixture.path("outside"), fixture.root() + "/.corvala"));
        const QStringList before = TestSupport::snapshotTree(fixture.path(".claude"));
        const CliResult result = fixture.run({"adopt-folders"});
        QVERIFY2(result.exitCode == 1, result.describe().constData());
        QVERIFY(QDir(fixture.path("outside")).isEmpty());
        QCOMPARE(TestSupport::snapshotTree(fixture.path(".claude")), before);
    }

    // The run stops itself with SIGKILL right after change N (this home takes 14 changes), and the run that
    // finishes it may be killed too; a last run finishes and nothing is lost at any point.
    void killedRunIsFinishedByTheNext_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("stepOfSecondRun");
        QTest::addColumn<bool>("killed");
        for (int step = 1; step <= 15; ++step)
            QTest::addRow("after change %d", step) << step << 0 << (step <= 14);
        for (const auto& [step, second] : {std::pair{1, 1}, {3, 2}, {4, 1}, {8, 3}, {12, 1}, {13, 2}})
            QTest::addRow("after change %d, then %d of the next run", step, second) << step << second << true;
    }

    void killedRunIsFinishedByTheNext() {
        QFETCH(int, step);
        QFETCH(int, stepOfSecondRun);
        QFETCH(bool, killed);
        MoveInFixture fixture;
        for (const int kill : {step, stepOfSecondRun}) {
            if (kill == 0)
                continue;
            fixture.environment().insert("CORVALA_TEST_KILL_AFTER_STEP", QString::number(kill));
            const CliResult run = fixture.run({"adopt-folders"});
            QVERIFY(run.finished);
            QCOMPARE(run.exitCode == -1, killed);
            QCOMPARE(fixture.lostSkill(), QString());
        }
        fixture.environment().remove("CORVALA_TEST_KILL_AFTER_STEP");

        const CliResult plan = fixture.run({"adopt-folders", "--dry-run", "--json"});
        QVERIFY2(plan.exitCode == 0, plan.describe().constData());
        QCOMPARE(fixture.lostSkill(), QString());

        const CliResult again = fixture.run({"adopt-folders", "--json"});
        QVERIFY2(again.exitCode == 0, again.describe().constData());
        verifyFinished(fixture);
    }

    // A repository on another file system: the folder is copied, the copy checked, and only then is the original
    // replaced by a link and removed. Killed anywhere, the next run finishes and the skill is never lost.
    void acrossFileSystemsCopiesThenRemoves_data() {
        QTest::addColumn<int>("step");
        for (int step = 0; step <= 7; ++step)
            QTest::addRow("kill after change %d", step) << step;
    }

    void acrossFileSystemsCopiesThenRemoves() {
        QFETCH(int, step);
        QTemporaryDir other("/dev/shm/corvala-movein-XXXXXX");
        if (!other.isValid())
            QSKIP("no /dev/shm here");
        CliFixture fixture;
        struct stat home {
        }, repository{};
        ::stat(QFile::encodeName(fixture.home.path()).constData(), &home);
        ::stat(QFile::encodeName(other.path()).constData(), &repository);
        if (home.st_dev == repository.st_dev)
            QSKIP("/dev/shm is on the same file system as the temporary home");
        const QString root = other.path() + "/skills";
        QVERIFY(QDir().mkpath(root));
        RUN_OK(fixture.run({"root", "set", root}));
        const QString solo = fixture.path(".claude/skills/solo");
        QVERIFY(TestSupport::writeFile(solo + "/SKILL.md", skillText("solo", "# Solo\n")));
        QVERIFY(TestSupport::writeFile(solo + "/data/table.bin", QByteArray("\0\1\2binary", 9)));
        const QStringList original = TestSupport::snapshotTree(solo);

        if (step > 0) {
            fixture.environment().insert("CORVALA_TEST_KILL_AFTER_STEP", QString::number(step));
            const CliResult killed = fixture.run({"adopt-folders"});
            QVERIFY(killed.finished);
            const bool inRepository = TestSupport::snapshotTree(root + "/adopted/solo") == original;
            const bool inPlace = !QFileInfo(solo).isSymLink() && TestSupport::snapshotTree(solo) == original;
            const bool setAside =
                TestSupport::snapshotTree(fixture.path(".claude/.corvala-set-aside/skills/solo")) == original;
            QVERIFY2(inRepository || inPlace || setAside, qPrintable(QString::number(step)));
            fixture.environment().remove("CORVALA_TEST_KILL_AFTER_STEP");
        }
        const CliResult result = fixture.run({"adopt-folders", "--json"});
        QVERIFY2(result.exitCode == 0, result.describe().constData());
        QCOMPARE(TestSupport::snapshotTree(root + "/adopted/solo"), original);
        QCOMPARE(QFileInfo(solo).symLinkTarget(), root + "/adopted/solo");
        QVERIFY(!QFileInfo::exists(root + "/adopted/.corvala-incoming-solo"));
        // Uninterrupted, the original is gone once its copy is known to be whole.
        if (step == 0)
            QVERIFY(!QFileInfo::exists(fixture.path(".claude/.corvala-set-aside/skills/solo")));
    }
};

QTEST_GUILESS_MAIN(TestCommandLineMoveIn)
#include "tst_commandline_movein.moc"
