// enable, disable, mount, unmount: single skills, batches with failures, and what is never touched.

#include "core/fs/FileSystem.h"
#include "tests/cli/CliFixture.h"

#include <QScopeGuard>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString linkTarget(const QString& path) {
    return FileSystem::symlinkTarget(path);
}

bool isLink(const QString& path) {
    return FileSystem::entryType(path) == FileSystem::FileType::symlink;
}

QJsonObject result(const QJsonArray& results, const QString& skill) {
    for (const QJsonValue& value : results) {
        if (value.toObject().value("skill").toString() == skill)
            return value.toObject();
    }
    return {};
}

} // namespace

class TestCommandLineLinks : public QObject {
    Q_OBJECT

private slots:
    void enableAndDisableOneSkill() {
        CliFixture fixture;
        const QString poet = fixture.addSkill("writing", "poet", "Poet");

        const CliResult enabled = fixture.run({"enable", "poet", "--agent", "claude,codex"});
        RUN_OK(enabled);
        QCOMPARE(linkTarget(fixture.path(".claude/skills/poet")), poet);
        QCOMPARE(linkTarget(fixture.path(".codex/skills/poet")), poet);
        QCOMPARE(enabled.outText(), "writing/poet  Claude Code  已启用\n"
                                    "writing/poet  Codex        已启用\n");
        QVERIFY(enabled.err.isEmpty());

        const CliResult disabled = fixture.run({"disable", "writing/poet", "--agent", "Claude Code", "--json"});
        RUN_OK(disabled);
        QCOMPARE(disabled.object().value("ok").toBool(), true);
        QCOMPARE(disabled.object().value("messages").toArray(), QJsonArray());
        QCOMPARE(result(disabled.object().value("results").toArray(), "writing/poet"),
                 QJsonObject(
                     {{"skill", "writing/poet"},
                      {"agent", "claude"},
                      {"sharedWith", QJsonArray()},
                      {"status", QJsonObject{{"state", "notLinked"}, {"text", "未启用"}, {"target", QJsonValue()}}}}));
        QVERIFY(!isLink(fixture.path(".claude/skills/poet")));
        QCOMPARE(linkTarget(fixture.path(".codex/skills/poet")), poet);
    }

    // A foreign link is replaced; a real folder of the same name is reported and left exactly as it was.
    void enableReplacesForeignLinkWhenToldButLeavesConflictUntouched() {
        CliFixture fixture;
        const QString poet = fixture.addSkill("writing", "poet", "Poet");
        QVERIFY(TestSupport::makeDirectory(fixture.path("elsewhere/poet")));
        QVERIFY(TestSupport::makeSymlink(fixture.path("elsewhere/poet"), fixture.path(".claude/skills/poet")));
        QVERIFY(TestSupport::writeFile(fixture.path(".codex/skills/poet/SKILL.md"), "mine\n"));
        const QStringList codexBefore = TestSupport::snapshotTree(fixture.path(".codex"));

        // The user's own link is theirs until they say otherwise.
        const CliResult kept = fixture.run({"enable", "poet", "--agent", "claude"});
        QCOMPARE(kept.exitCode, 1);
        QCOMPARE(linkTarget(fixture.path(".claude/skills/poet")), fixture.path("elsewhere/poet"));
        const CliResult replaced = fixture.run({"enable", "poet", "--agent", "claude", "--replace"});
        RUN_OK(replaced);
        QCOMPARE(linkTarget(fixture.path(".claude/skills/poet")), poet);
        QVERIFY(QFileInfo(fixture.path("elsewhere/poet")).isDir());

        const CliResult refused = fixture.run({"enable", "poet", "--agent", "codex"});
        QCOMPARE(refused.exitCode, 1);
        QCOMPARE(refused.errText(),
                 "目标位置存在实体目录或文件，无法覆盖：" + fixture.path(".codex/skills/poet") + "\n");
        QCOMPARE(refused.outText(), "writing/poet  Codex  实体目录冲突\n");
        QCOMPARE(TestSupport::snapshotTree(fixture.path(".codex")), codexBefore);

        // Disabling refuses too: only links are ever removed.
        const CliResult notRemoved = fixture.run({"disable", "poet", "--agent", "codex", "--json"});
        QCOMPARE(notRemoved.exitCode, 1);
        QCOMPARE(notRemoved.object().value("messages").toArray(),
                 QJsonArray({"安全拦截：目标不是软链接，拒绝删除实体路径 " + fixture.path(".codex/skills/poet")}));
        QCOMPARE(TestSupport::snapshotTree(fixture.path(".codex")), codexBefore);
    }

    // What sits at the place, and what enable and mount do with and without --replace: a link into the
    // repository (another skill of that directory name, or one deleted) is Corvala's to move; a link of the
    // user's own, live or dangling, is kept and reported unless --replace says otherwise.
    void replacingAForeignLinkNeedsReplace_data() {
        QTest::addColumn<QString>("pointee"); // relative to the home
        QTest::addColumn<bool>("pointeeExists");
        QTest::addColumn<bool>("mount");
        QTest::addColumn<bool>("replace");
        QTest::addColumn<bool>("replaced");

        for (const bool mount : {false, true}) {
            const QString where = mount ? ", mount" : ", enable";
            for (const bool replace : {false, true}) {
                const QString flag = replace ? " --replace" : "";
                QTest::addRow("user's link to Downloads%s%s", qPrintable(where), qPrintable(flag))
                    << "Downloads/poet-dev" << true << mount << replace << replace;
                QTest::addRow("user's dangling link%s%s", qPrintable(where), qPrintable(flag))
                    << "Downloads/gone" << false << mount << replace << replace;
                QTest::addRow("another skill of the repository%s%s", qPrintable(where), qPrintable(flag))
                    << "skills/other/poet" << true << mount << replace << true;
                QTest::addRow("a skill deleted from the repository%s%s", qPrintable(where), qPrintable(flag))
                    << "skills/old/poet" << false << mount << replace << true;
            }
        }
    }
    void replacingAForeignLinkNeedsReplace() {
        QFETCH(QString, pointee);
        QFETCH(bool, pointeeExists);
        QFETCH(bool, mount);
        QFETCH(bool, replace);
        QFETCH(bool, replaced);
        CliFixture fixture;
        const QString poet = fixture.addSkill("writing", "poet", "Poet");
        if (pointeeExists)
            QVERIFY(TestSupport::writeFile(fixture.path(pointee + "/SKILL.md"), "---\nname: poet\n---\n"));
        const QString project = fixture.path("work/app");
        QVERIFY(TestSupport::makeDirectory(project + "/.agents/skills"));
        const QString place = mount ? project + "/.agents/skills/poet" : fixture.path(".claude/skills/poet");
        QVERIFY(TestSupport::makeDirectory(FileSystem::parentPath(place)));
        QVERIFY(TestSupport::makeSymlink(fixture.path(pointee), place));

        QStringList arguments = mount ? QStringList{"mount", "writing/poet", "--project", project}
                                      : QStringList{"enable", "writing/poet", "--agent", "claude"};
        if (replace)
            arguments.append("--replace");
        const CliResult result = fixture.run(arguments);
        if (replaced) {
            RUN_OK(result);
            QCOMPARE(linkTarget(place), poet);
        } else {
            QCOMPARE(result.exitCode, 1);
            QCOMPARE(linkTarget(place), fixture.path(pointee));
            QVERIFY2(
                result.errText().contains("此处已有指向别处的软链接，未替换：" + place + " → " + fixture.path(pointee)),
                result.describe().constData());
            QVERIFY2(result.errText().contains("--replace"), result.describe().constData());
        }
        // Whatever the link pointed to is never touched.
        QCOMPARE(QFileInfo::exists(fixture.path(pointee + "/SKILL.md")), pointeeExists);
    }

    // Two agents whose folders are one (one folder a link to the other): a switch for one is a switch for both,
    // and the result names both.
    void sharedFolderIsReportedForBothAgents_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("enable") << "enable";
        QTest::newRow("disable") << "disable";
    }
    void sharedFolderIsReportedForBothAgents() {
        QFETCH(QString, command);
        CliFixture fixture;
        const QString poet = fixture.addSkill("writing", "poet", "Poet");
        QVERIFY(TestSupport::makeDirectory(fixture.path(".claude/skills")));
        QVERIFY(TestSupport::makeSymlink(fixture.path(".claude/skills"), fixture.path(".codex/skills")));
        if (command == "disable")
            QVERIFY(TestSupport::makeSymlink(poet, fixture.path(".claude/skills/poet")));

        const CliResult text = fixture.run({command, "writing/poet", "--agent", "codex"});
        RUN_OK(text);
        QVERIFY2(text.errText().contains("Codex 与 Claude Code 共用同一个目录"), text.describe().constData());
        QVERIFY2(text.errText().contains("此更改对它们同时生效"), text.describe().constData());
        QCOMPARE(isLink(fixture.path(".claude/skills/poet")), command == "enable");

        const CliResult json = fixture.run({command, "writing/poet", "--agent", "claude", "--json"});
        RUN_OK(json);
        const QJsonObject entry = result(json.object().value("results").toArray(), "writing/poet");
        QCOMPARE(entry.value("sharedWith").toArray(), QJsonArray({"codex"}));
        QVERIFY(json.object().value("warnings").toArray().first().toString().contains("Claude Code 与 Codex 共用"));

        const CliResult doctor = fixture.run({"doctor", "--json"});
        QVERIFY2(doctor.out.contains("sharedAgentDirectory"), doctor.describe().constData());
    }

    // Every skill is tried; each failure is one line (name, ": ", message) in skill order; the rest is done.
    void batchReportsEveryFailureAndDoesTheRest() {
        CliFixture fixture;
        const QString alpha = fixture.addSkill("writing", "alpha", "Alpha");
        fixture.addSkill("writing", "beta", "Beta");
        const QString gamma = fixture.addSkill("writing", "gamma", "Gamma");
        fixture.addSkill("writing", "delta", "Delta");
        QVERIFY(TestSupport::makeDirectory(fixture.path(".claude/skills/beta")));
        QVERIFY(TestSupport::writeFile(fixture.path(".claude/skills/delta"), "a file\n"));

        const CliResult text = fixture.run({"enable", "--all", "--agent", "claude"});
        QCOMPARE(text.exitCode, 1);
        QCOMPARE(text.errText(), "Beta: 目标位置存在实体目录或文件，无法覆盖：" + fixture.path(".claude/skills/beta") +
                                     "\nDelta: 目标位置存在实体目录或文件，无法覆盖：" +
                                     fixture.path(".claude/skills/delta") + "\n");
        QCOMPARE(linkTarget(fixture.path(".claude/skills/alpha")), alpha);
        QCOMPARE(linkTarget(fixture.path(".claude/skills/gamma")), gamma);
        QVERIFY(QFileInfo(fixture.path(".claude/skills/beta")).isDir());
        QCOMPARE(TestSupport::readFile(fixture.path(".claude/skills/delta")), "a file\n");

        const CliResult json = fixture.run({"enable", "--all", "--agent", "claude", "--json"});
        QCOMPARE(json.exitCode, 1);
        const QJsonObject document = json.object();
        QCOMPARE(document.value("ok").toBool(true), false);
        QCOMPARE(document.value("messages").toArray().size(), 2);
        QVERIFY(document.value("messages").toArray().at(0).toString().startsWith("Beta: "));
        QCOMPARE(result(document.value("results").toArray(), "writing/alpha").value("status")["state"], "linked");
        QCOMPARE(result(document.value("results").toArray(), "writing/beta").value("status")["state"],
                 "conflictEntity");
    }

    // Disabling a batch removes only links to the repository: foreign links and real folders are not the batch's.
    void batchDisableSkipsWhatIsNotLinked() {
        CliFixture fixture;
        const QString alpha = fixture.addSkill("writing", "alpha", "Alpha");
        fixture.addSkill("writing", "beta", "Beta");
        fixture.addSkill("writing", "gamma", "Gamma");
        QVERIFY(TestSupport::makeSymlink(alpha, fixture.path(".claude/skills/alpha")));
        QVERIFY(TestSupport::makeSymlink(fixture.path("elsewhere/beta"), fixture.path(".claude/skills/beta")));
        QVERIFY(TestSupport::makeDirectory(fixture.path(".claude/skills/gamma")));

        const CliResult result = fixture.run({"disable", "--all", "--agent", "claude"});
        RUN_OK(result);
        QVERIFY(result.err.isEmpty());
        QVERIFY(!QFileInfo::exists(fixture.path(".claude/skills/alpha")) &&
                !isLink(fixture.path(".claude/skills/alpha")));
        QCOMPARE(linkTarget(fixture.path(".claude/skills/beta")), fixture.path("elsewhere/beta"));
        QVERIFY(QFileInfo(fixture.path(".claude/skills/gamma")).isDir());
    }

    void batchFollowsGroupAndSearch_data() {
        QTest::addColumn<QStringList>("filter");
        QTest::addColumn<QStringList>("linked");

        QTest::newRow("group") << QStringList({"--group", "writing"}) << QStringList({"essay", "poet"});
        QTest::newRow("search") << QStringList({"--search", "rhym"}) << QStringList({"poet"});
        QTest::newRow("group and search")
            << QStringList({"--group", "agents", "--search", "help"}) << QStringList({"helper"});
        QTest::newRow("nothing matches") << QStringList({"--search", "zzz"}) << QStringList();
    }

    void batchFollowsGroupAndSearch() {
        QFETCH(QStringList, filter);
        QFETCH(QStringList, linked);
        CliFixture fixture;
        fixture.addSkill("writing", "poet", "Poet", "Rhymes");
        fixture.addSkill("writing", "essay", "Essay", "Prose");
        fixture.addSkill("agents", "helper", "Helper", "Helps");

        RUN_OK(fixture.run(QStringList({"enable", "--all", "--agent", "gemini"}) + filter));
        QStringList present = QDir(fixture.path(".gemini/skills"))
                                  .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        QCOMPARE(present, linked);
    }

    // A failure line names its skill whenever the command touched more than one skill-and-agent pair, whichever
    // way the pairs came about; the path in the message then tells the agents apart.
    void failureLinesNameTheSkill_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("obstacles");
        QTest::addColumn<QString>("expected");

        const QString refused = "目标位置存在实体目录或文件，无法覆盖：";
        QTest::newRow("one skill, one agent")
            << QStringList({"enable", "poet", "--agent", "codex"}) << QStringList({".codex/skills/poet"})
            << refused + "{home}/.codex/skills/poet\n";
        QTest::newRow("two skills, one agent")
            << QStringList({"enable", "poet", "essay", "--agent", "codex"}) << QStringList({".codex/skills/poet"})
            << "Poet: " + refused + "{home}/.codex/skills/poet\n";
        QTest::newRow("one skill, two agents")
            << QStringList({"enable", "poet", "--agent", "claude,codex"}) << QStringList({".codex/skills/poet"})
            << "Poet: " + refused + "{home}/.codex/skills/poet\n";
        QTest::newRow("one skill, three agents, two refuse")
            << QStringList({"enable", "poet", "--agent", "claude,codex,gemini"})
            << QStringList({".claude/skills/poet", ".gemini/skills/poet"})
            << "Poet: " + refused + "{home}/.claude/skills/poet\nPoet: " + refused + "{home}/.gemini/skills/poet\n";
        QTest::newRow("one skill, two agents, disabling")
            << QStringList({"disable", "poet", "--agent", "claude,codex"}) << QStringList({".claude/skills/poet"})
            << "Poet: 安全拦截：目标不是软链接，拒绝删除实体路径 {home}/.claude/skills/poet\n";
        QTest::newRow("all, two agents") << QStringList(
                                                {"enable", "--all", "--search", "rhym", "--agent", "claude,codex"})
                                         << QStringList({".claude/skills/poet", ".codex/skills/poet"})
                                         << "Poet: " + refused + "{home}/.claude/skills/poet\nPoet: " + refused +
                                                "{home}/.codex/skills/poet\n";
    }
    void failureLinesNameTheSkill() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, obstacles);
        QFETCH(QString, expected);
        CliFixture fixture;
        fixture.addSkill("writing", "poet", "Poet", "Rhymes");
        const QString essay = fixture.addSkill("writing", "essay", "Essay");
        for (const QString& obstacle : obstacles)
            QVERIFY(TestSupport::makeDirectory(fixture.path(obstacle)));

        const CliResult result = fixture.run(arguments);
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.errText(), expected.replace("{home}", fixture.home.path()));
        if (arguments.contains("essay"))
            QCOMPARE(linkTarget(fixture.path(".codex/skills/essay")), essay);
        for (const QString& obstacle : obstacles)
            QVERIFY(QFileInfo(fixture.path(obstacle)).isDir());
    }

    // Two skills of different groups with one directory name: whichever comes first in the batch keeps the
    // place, and the other is reported as a conflict instead of quietly replacing it.
    void batchKeepsTheFirstOfOneDirectoryName_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("winner");
        QTest::addColumn<QString>("loserName");

        QTest::newRow("all") << QStringList({"enable", "--all", "--agent", "claude"}) << "agents"
                             << "Hello W";
        QTest::newRow("named") << QStringList({"enable", "writing/hello", "agents/hello", "--agent", "claude"})
                               << "writing"
                               << "Hello A";
    }
    void batchKeepsTheFirstOfOneDirectoryName() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, winner);
        QFETCH(QString, loserName);
        CliFixture fixture;
        fixture.addSkill("agents", "hello", "Hello A");
        fixture.addSkill("writing", "hello", "Hello W");
        const QString place = fixture.path(".claude/skills/hello");

        const CliResult run = fixture.run(arguments + QStringList({"--json"}));
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.object().value("messages").toArray(),
                 QJsonArray({loserName + ": 目标位置存在实体目录或文件，无法覆盖：" + place}));
        QCOMPARE(linkTarget(place), fixture.root() + "/" + winner + "/hello");
        const QString loser = winner == "agents" ? "writing/hello" : "agents/hello";
        const QJsonArray results = run.object().value("results").toArray();
        QCOMPARE(result(results, winner + "/hello").value("status")["state"], "linked");
        QCOMPARE(result(results, loser).value("status")["state"], "linkedElsewhere");
    }

    // Folder names that are not UTF-8 are listed and linked by their own bytes, and shown escaped.
    void namesThatAreNotUtf8KeepTheirBytes_data() {
        QTest::addColumn<QByteArray>("group");
        QTest::addColumn<QByteArray>("directory");
        QTest::addColumn<QString>("shownID");
        QTest::newRow("group") << QByteArray("g\xff") << QByteArray("poet") << "g\\xff/poet";
        QTest::newRow("skill folder") << QByteArray("writing") << QByteArray("caf\xe9") << "writing/caf\\xe9";
    }

    void namesThatAreNotUtf8KeepTheirBytes() {
        QFETCH(QByteArray, group);
        QFETCH(QByteArray, directory);
        QFETCH(QString, shownID);
        CliFixture fixture;
        // Made with the system calls themselves: Qt's file classes would store other bytes.
        const QByteArray skill = FileSystem::encodedPath(fixture.root()) + "/" + group + "/" + directory;
        QVERIFY(TestSupport::makeDirectory(fixture.root()));
        QVERIFY(::mkdir((FileSystem::encodedPath(fixture.root()) + "/" + group).constData(), 0755) == 0 ||
                errno == EEXIST);
        QVERIFY(::mkdir(skill.constData(), 0755) == 0);
        const QByteArray text = "---\nname: odd\ndescription: Odd bytes\n---\n# Odd\n";
        const int fd = ::open((skill + "/SKILL.md").constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, text.constData(), size_t(text.size())), ssize_t(text.size()));
        ::close(fd);
        const auto cleanUp = qScopeGuard([&] {
            FileSystem::removeTree(FileSystem::decodedPath(FileSystem::encodedPath(fixture.root()) + "/" + group));
        });

        const CliResult list = fixture.run({"list"});
        RUN_OK(list);
        QVERIFY2(list.outText().contains(shownID), list.describe().constData());

        RUN_OK(fixture.run({"enable", "--all", "--agent", "claude"}));
        const QByteArray link = FileSystem::encodedPath(fixture.path(".claude/skills")) + "/" + directory;
        char target[4096];
        const ssize_t length = ::readlink(link.constData(), target, sizeof target);
        QVERIFY2(length > 0, link.constData());
        QCOMPARE(QByteArray(target, length), skill);
    }

    void ambiguousSkillChangesNothing() {
        CliFixture fixture;
        fixture.addSkill("writing", "hello", "Hello");
        fixture.addSkill("agents", "hello", "Hello");
        fixture.addSkill("agents", "solo", "Solo");
        const CliResult result = fixture.run({"enable", "solo", "hello", "--agent", "claude"});
        QCOMPARE(result.exitCode, 2);
        QVERIFY(result.errText().startsWith("corvala: ambiguous skill 'hello'"));
        QVERIFY(result.errText().contains("\n  agents/hello\n  writing/hello\n"));
        QVERIFY(!QFileInfo::exists(fixture.path(".claude/skills")));
    }

    // A directory that is not a project yet becomes one; the mount brings the compatibility link with it.
    void mountAddsTheProjectAndUnmountKeepsIt() {
        CliFixture fixture;
        const QString poet = fixture.addSkill("writing", "poet", "Poet");
        const QString app = fixture.path("work/app");
        QVERIFY(TestSupport::makeDirectory(app));

        const CliResult mounted = fixture.run({"mount", "poet", "--project", "app"}, fixture.path("work"));
        RUN_OK(mounted);
        QCOMPARE(mounted.outText(), "writing/poet  project app  已启用\n");
        QCOMPARE(linkTarget(app + "/.agents/skills/poet"), poet);
        QCOMPARE(linkTarget(app + "/.claude/skills"), "../.agents/skills");
        const CliResult projects = fixture.run({"project", "list", "--json"});
        QCOMPARE(projects.array().size(), 1);
        QCOMPARE(projects.array().at(0).toObject().value("path").toString(), app);
        QCOMPARE(projects.array().at(0).toObject().value("mountedCount").toInt(), 1);

        // Named by the project's name this time.
        RUN_OK(fixture.run({"unmount", "poet", "--project", "app"}));
        QVERIFY(!isLink(app + "/.agents/skills/poet"));
        QCOMPARE(linkTarget(app + "/.claude/skills"), "../.agents/skills");
        QCOMPARE(fixture.run({"project", "list", "--json"}).array().size(), 1);
    }

    void mountAllWithAFailure() {
        CliFixture fixture;
        const QString poet = fixture.addSkill("writing", "poet", "Poet");
        fixture.addSkill("writing", "essay", "Essay");
        fixture.addSkill("agents", "helper", "Helper");
        const QString app = fixture.path("work/app");
        QVERIFY(TestSupport::makeDirectory(app + "/.agents/skills/essay"));

        const CliResult result = fixture.run({"mount", "--all", "--group", "writing", "--project", app, "--json"});
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.object().value("messages").toArray(),
                 QJsonArray({"Essay: 目标位置存在实体目录或文件，无法覆盖：" + app + "/.agents/skills/essay"}));
        QCOMPARE(linkTarget(app + "/.agents/skills/poet"), poet);
        QVERIFY(!QFileInfo::exists(app + "/.agents/skills/helper"));
        QVERIFY(QFileInfo(app + "/.agents/skills/essay").isDir());

        RUN_OK(fixture.run({"unmount", "--all", "--project", app}));
        QVERIFY(!isLink(app + "/.agents/skills/poet"));
        QVERIFY(QFileInfo(app + "/.agents/skills/essay").isDir());
    }

    void mountNeedsARealDirectory() {
        CliFixture fixture;
        fixture.addSkill("writing", "poet", "Poet");
        const CliResult missing = fixture.run({"mount", "poet", "--project", "nowhere"});
        QCOMPARE(missing.exitCode, 2);
        QVERIFY(missing.errText().startsWith("corvala: 所选路径不是有效目录：" + fixture.path("nowhere") + "\n"));
        QVERIFY(!QFileInfo::exists(fixture.path(".local/share/Corvala/projects.json")));

        const CliResult unknown = fixture.run({"unmount", "poet", "--project", fixture.root()});
        QCOMPARE(unknown.exitCode, 2);
        QVERIFY(unknown.errText().startsWith("corvala: unknown project '" + fixture.root() + "'"));
    }
};

QTEST_GUILESS_MAIN(TestCommandLineLinks)
#include "tst_commandline_links.moc"
