#include "core/agents/AgentReadPaths.h"
#include "core/agents/AgentTarget.h"
#include "core/links/SymlinkManager.h"
#include "core/skills/SkillItem.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>

class TestAgentTarget : public QObject {
    Q_OBJECT

private slots:
    // CODEX_HOME and CLAUDE_CONFIG_DIR as each agent reads them: no "~" expansion (no shell in between), a
    // relative value from the current directory, CODEX_HOME canonicalised when it exists. A home the variable
    // names that is not there is never created: linking for that agent is refused and nothing appears on disk.
    void agentHomeVariablesAreTakenAsTheAgentsTakeThem_data() {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("prepare");   // "", "dir <relative>" or "link <relative> -> <relative>"
        QTest::addColumn<QString>("directory"); // expected home, relative to the working folder
        QTest::addColumn<bool>("linkMade");

        QTest::newRow("CODEX_HOME literal ~") << "CODEX_HOME"
                                              << "~"
                                              << ""
                                              << "~" << false;
        QTest::newRow("CODEX_HOME literal ~/.codex") << "CODEX_HOME"
                                                     << "~/.codex"
                                                     << ""
                                                     << "~/.codex" << false;
        QTest::newRow("CODEX_HOME relative, missing") << "CODEX_HOME"
                                                      << "codex"
                                                      << ""
                                                      << "codex" << false;
        QTest::newRow("CODEX_HOME relative, present") << "CODEX_HOME"
                                                      << "codex"
                                                      << "dir codex"
                                                      << "codex" << true;
        QTest::newRow("CODEX_HOME through a link is canonical") << "CODEX_HOME"
                                                                << "alias"
                                                                << "link alias -> real-codex"
                                                                << "real-codex" << true;
        QTest::newRow("CODEX_HOME names a file") << "CODEX_HOME"
                                                 << "file"
                                                 << "file file"
                                                 << "file" << false;
        QTest::newRow("CLAUDE_CONFIG_DIR literal ~") << "CLAUDE_CONFIG_DIR"
                                                     << "~"
                                                     << ""
                                                     << "~" << false;
        QTest::newRow("CLAUDE_CONFIG_DIR relative, present") << "CLAUDE_CONFIG_DIR"
                                                             << "./claude/"
                                                             << "dir claude"
                                                             << "claude" << true;
        QTest::newRow("CLAUDE_CONFIG_DIR through a link is kept as given") << "CLAUDE_CONFIG_DIR"
                                                                           << "alias"
                                                                           << "link alias -> real-claude"
                                                                           << "alias" << true;
    }
    void agentHomeVariablesAreTakenAsTheAgentsTakeThem() {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(QString, prepare);
        QFETCH(QString, directory);
        QFETCH(bool, linkMade);
        FakeHome home;
        const QString work = home.filePath("work");
        QVERIFY(TestSupport::makeDirectory(work));
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work));
        const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });
        const QStringList words = prepare.split(' ', Qt::SkipEmptyParts);
        if (!words.isEmpty() && words.first() == "dir")
            QVERIFY(TestSupport::makeDirectory(work + "/" + words.at(1)));
        if (!words.isEmpty() && words.first() == "file")
            QVERIFY(TestSupport::writeFile(work + "/" + words.at(1), "x"));
        if (!words.isEmpty() && words.first() == "link") {
            QVERIFY(TestSupport::makeDirectory(work + "/" + words.at(3)));
            QVERIFY(TestSupport::makeSymlink(work + "/" + words.at(3), work + "/" + words.at(1)));
        }

        QProcessEnvironment environment;
        environment.insert(variable, value);
        const AgentHomes homes = AgentHomes::resolve(home.path(), environment);
        const QString expected = work + "/" + directory;
        QCOMPARE(variable == "CODEX_HOME" ? homes.codexHome : homes.claudeConfigDirectory, expected);
        QCOMPARE(homes.variables.size(), 1);
        QCOMPARE(homes.variables.first().name, variable);
        QCOMPARE(homes.variables.first().value, value);

        const QString id = variable == "CODEX_HOME" ? "codex" : "claude";
        const QList<AgentTarget> targets = AgentTarget::defaultTargets(homes);
        const AgentTarget& target = *std::find_if(targets.cbegin(), targets.cend(),
                                                  [&](const AgentTarget& candidate) { return candidate.id == id; });
        QCOMPARE(target.homeVariable, variable);
        QCOMPARE(target.homeFromVariable, expected);
        // The other agent keeps its folder under the home and no variable.
        const AgentTarget& other = *std::find_if(targets.cbegin(), targets.cend(), [&](const AgentTarget& candidate) {
            return candidate.id == (id == "codex" ? "claude" : "codex");
        });
        QVERIFY(other.homeVariable.isEmpty());

        QVERIFY(TestSupport::writeFile(home.filePath("skills/g/x/SKILL.md"), "---\nname: x\n---\n"));
        const SkillItem skill("g", "x", "x", {}, home.filePath("skills/g/x"), home.filePath("skills/g/x/SKILL.md"), {},
                              {});
        const QStringList before = TestSupport::snapshotTree(home.path());
        try {
            SymlinkManager().enable(skill, target, false);
            QVERIFY2(linkMade, "a link was made under a home that is not there");
            QCOMPARE(SymlinkManager().status(skill, target), SymlinkStatus::linked());
        } catch (const SymlinkError& error) {
            QVERIFY2(!linkMade, qPrintable(error.description()));
            QVERIFY2(error.description().startsWith(variable + " 指向的目录不存在"), qPrintable(error.description()));
            QCOMPARE(TestSupport::snapshotTree(home.path()), before);
        }
    }

    void defaultTargetsFollowTheFixedTable_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("shortLabel");
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QStringList>("ignored");
        QTest::newRow("claude") << 0 << "claude"
                                << "Claude Code"
                                << "C"
                                << ".claude/skills" << QStringList();
        QTest::newRow("codex") << 1 << "codex"
                               << "Codex"
                               << "X"
                               << ".codex/skills" << QStringList{".system"};
        QTest::newRow("pi") << 2 << "pi"
                            << "Pi Agent"
                            << "P"
                            << ".pi/agent/skills" << QStringList();
        QTest::newRow("agents") << 3 << "agents"
                                << "Antigravity"
                                << "A"
                                << ".agents/skills" << QStringList();
        QTest::newRow("opencode") << 4 << "opencode"
                                  << "OpenCode"
                                  << "OC"
                                  << ".config/opencode/skills" << QStringList();
        QTest::newRow("gemini") << 5 << "gemini"
                                << "Gemini CLI"
                                << "G"
                                << ".gemini/skills" << QStringList();
        QTest::newRow("copilot") << 6 << "copilot"
                                 << "GitHub Copilot"
                                 << "CP"
                                 << ".copilot/skills" << QStringList();
        QTest::newRow("workbuddy") << 7 << "workbuddy"
                                   << "WorkBuddy"
                                   << "WB"
                                   << ".workbuddy/skills" << QStringList();
        QTest::newRow("qoder") << 8 << "qoder"
                               << "Qoder"
                               << "Q"
                               << ".qoder/skills" << QStringList();
    }
    void defaultTargetsFollowTheFixedTable() {
        QFETCH(int, index);
        QFETCH(QString, id);
        QFETCH(QString, displayName);
        QFETCH(QString, shortLabel);
        QFETCH(QString, directory);
        QFETCH(QStringList, ignored);

        // A home given with a trailing slash and a dot component still yields clean directories.
        const QList<AgentTarget> targets = AgentTarget::defaultTargets("/home/u/./");
        QCOMPARE(targets.size(), 9);
        const AgentTarget& target = targets.at(index);
        QCOMPARE(target.id, id);
        QCOMPARE(target.displayName, displayName);
        QCOMPARE(target.shortLabel, shortLabel);
        QCOMPARE(target.skillsDirectoryURL, "/home/u/" + directory);
        QCOMPARE(target.ignoredEntryNames, QSet<QString>(ignored.cbegin(), ignored.cend()));
        QVERIFY(!target.isCustom);
    }

    void jsonRoundTripKeepsEveryField_data() {
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QStringList>("ignored");
        QTest::newRow("plain") << "/home/u/.kiro/skills" << QStringList();
        QTest::newRow("spaces and Chinese") << "/home/u/我的 技能/skills dir" << QStringList{".system", "keep me"};
        QTest::newRow("percent and hash") << "/tmp/a%20b/#c?d" << QStringList{"%"};
    }
    void jsonRoundTripKeepsEveryField() {
        QFETCH(QString, directory);
        QFETCH(QStringList, ignored);
        AgentTarget target;
        target.id = "custom-0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
        target.displayName = "Kiro \"Agent\"";
        target.shortLabel = "表";
        target.skillsDirectoryURL = directory;
        target.ignoredEntryNames = QSet<QString>(ignored.cbegin(), ignored.cend());
        target.isCustom = true;

        const QJsonObject object = target.toJson();
        // QJsonObject lists its keys sorted.
        QCOMPARE(object.keys(), (QStringList{"displayName", "id", "ignoredEntryNames", "isCustom", "shortLabel",
                                             "skillsDirectoryURL"}));
        // Other readers of the list expect a directory URL.
        const QString url = object.value("skillsDirectoryURL").toString();
        QVERIFY2(url.startsWith("file:///") && url.endsWith('/'), qPrintable(url));
        QVERIFY(object.value("isCustom").isBool());

        // Through bytes, as the preferences store keeps it.
        const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
        const auto back = AgentTarget::fromJson(QJsonDocument::fromJson(bytes).object());
        QVERIFY(back.has_value());
        QCOMPARE(*back, target);
        QCOMPARE(qHash(*back), qHash(target));
    }

    void fromJsonRejectsMissingOrMistypedKeys_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("replacement"); // Undefined removes the key
        QTest::newRow("no id") << "id" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("no displayName") << "displayName" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("no shortLabel") << "shortLabel" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("no directory") << "skillsDirectoryURL" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("no ignored names") << "ignoredEntryNames" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("no isCustom") << "isCustom" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("numeric id") << "id" << QJsonValue(7);
        QTest::newRow("isCustom as text") << "isCustom" << QJsonValue("true");
        QTest::newRow("ignored names as text") << "ignoredEntryNames" << QJsonValue(".system");
        QTest::newRow("ignored name not text") << "ignoredEntryNames" << QJsonValue(QJsonArray{1});
        QTest::newRow("directory not a file URL") << "skillsDirectoryURL" << QJsonValue("https://example.com/x/");
        QTest::newRow("extra folders as text") << "extraReadDirectoryURLs" << QJsonValue("file:///tmp/b/");
        QTest::newRow("extra folder not text") << "extraReadDirectoryURLs" << QJsonValue(QJsonArray{3});
        QTest::newRow("extra folder not a file URL")
            << "extraReadDirectoryURLs" << QJsonValue(QJsonArray{"https://example.com/y/"});
    }
    void fromJsonRejectsMissingOrMistypedKeys() {
        QFETCH(QString, key);
        QFETCH(QJsonValue, replacement);
        AgentTarget target;
        target.id = "custom-1";
        target.displayName = "A";
        target.shortLabel = "A";
        target.skillsDirectoryURL = "/tmp/a";
        target.isCustom = true;
        QJsonObject object = target.toJson();
        QVERIFY(AgentTarget::fromJson(object).has_value());
        if (replacement.isUndefined())
            object.remove(key);
        else
            object.insert(key, replacement);
        QVERIFY(!AgentTarget::fromJson(object).has_value());
    }

    // The extra folders a custom agent reads travel as an optional member: lists written before it existed load
    // unchanged, and a list without extras is written exactly as before.
    void extraReadFoldersAreAnOptionalMember_data() {
        QTest::addColumn<QStringList>("extras");
        QTest::newRow("none") << QStringList();
        QTest::newRow("one") << QStringList{"/home/u/.agents/skills"};
        QTest::newRow("two, with spaces and Chinese") << QStringList{"/home/u/共享 技能", "/opt/team skills"};
    }
    void extraReadFoldersAreAnOptionalMember() {
        QFETCH(QStringList, extras);
        AgentTarget target;
        target.id = "custom-2";
        target.displayName = "B";
        target.shortLabel = "B";
        target.skillsDirectoryURL = "/home/u/.b/skills";
        target.isCustom = true;
        target.extraReadDirectoryURLs = extras;
        const QJsonObject object = target.toJson();
        QCOMPARE(object.contains("extraReadDirectoryURLs"), !extras.isEmpty());
        const auto back = AgentTarget::fromJson(QJsonDocument::fromJson(QJsonDocument(object).toJson()).object());
        QVERIFY(back.has_value());
        QCOMPARE(*back, target);
        QCOMPARE(back->readDirectoryURLs(), QStringList{target.skillsDirectoryURL} + extras);
    }

    void olderCustomAgentEntryStillLoads() {
        const QByteArray older = R"({"id":"custom-3","displayName":"Kiro","shortLabel":"K",)"
                                 R"("skillsDirectoryURL":"file:///home/u/.kiro/skills/","ignoredEntryNames":[],)"
                                 R"("isCustom":true})";
        const auto target = AgentTarget::fromJson(QJsonDocument::fromJson(older).object());
        QVERIFY(target.has_value());
        QCOMPARE(target->readDirectoryURLs(), QStringList{"/home/u/.kiro/skills"});
    }
};

QTEST_GUILESS_MAIN(TestAgentTarget)
#include "tst_agenttarget.moc"
