#include "core/agents/AgentReadPaths.h"
#include "core/agents/AgentSkillList.h"
#include "core/agents/AgentTarget.h"
#include "core/agents/EffectiveLoads.h"
#include "core/fs/Paths.h"
#include "core/links/SymlinkManager.h"
#include "core/links/SymlinkStatusContext.h"
#include "core/skills/SkillItem.h"
#include "tests/support/TestSupport.h"

#include <QTest>

namespace {

QProcessEnvironment environmentOf(const QStringList& assignments, const QString& root) {
    QProcessEnvironment environment;
    for (const QString& assignment : assignments) {
        const qsizetype equals = assignment.indexOf('=');
        const QString value = assignment.mid(equals + 1);
        // Values are relative to the temporary root; an empty value stays empty.
        environment.insert(assignment.left(equals), value.isEmpty() ? value : root + "/" + value);
    }
    return environment;
}

// Paths relative to `root`, for comparing with the table's expectations.
QStringList relativeTo(const QString& root, const QStringList& paths) {
    QStringList relative;
    for (const QString& path : paths)
        relative.append(path.startsWith(root + "/") ? path.mid(root.size() + 1) : path);
    return relative;
}

} // namespace

class TestEffectiveLoads : public QObject {
    Q_OBJECT

private slots:
    // A skill linked into one folder of a real home, every built-in agent shown: the agents that find it there,
    // marked "+" when the folder is not their own (their own is where enabling the skill puts its link). The list
    // an agent's page builds by walking its folders finds it for the same agents.
    void eachFolderIsReadByItsAgents_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QStringList>("finders");
        const QStringList unset;
        QTest::newRow("~/.claude/skills")
            << "home/.claude/skills" << unset << QStringList{"claude", "opencode+", "copilot+"};
        QTest::newRow("~/.codex/skills") << "home/.codex/skills" << unset << QStringList{"codex"};
        QTest::newRow("~/.agents/skills") << "home/.agents/skills" << unset
                                          << QStringList{"codex+", "pi+", "agents", "opencode+", "gemini+", "copilot+"};
        QTest::newRow("~/.pi/agent/skills") << "home/.pi/agent/skills" << unset << QStringList{"pi"};
        QTest::newRow("~/.config/opencode/skills")
            << "home/.config/opencode/skills" << unset << QStringList{"opencode"};
        QTest::newRow("~/.gemini/skills") << "home/.gemini/skills" << unset << QStringList{"gemini"};
        QTest::newRow("~/.copilot/skills") << "home/.copilot/skills" << unset << QStringList{"copilot"};
        QTest::newRow("~/.workbuddy/skills") << "home/.workbuddy/skills" << unset << QStringList{"workbuddy"};
        QTest::newRow("~/.qoder/skills") << "home/.qoder/skills" << unset << QStringList{"qoder"};
        QTest::newRow("a folder no agent reads") << "home/Documents/skills" << unset << QStringList();
        // The agents' own variables move only their own folders; the others keep reading ~/.claude/skills.
        const QStringList both{"CLAUDE_CONFIG_DIR=claude-config", "CODEX_HOME=codex-home/"};
        QTest::newRow("CLAUDE_CONFIG_DIR's folder") << "claude-config/skills" << both << QStringList{"claude"};
        QTest::newRow("~/.claude/skills, CLAUDE_CONFIG_DIR set")
            << "home/.claude/skills" << both << QStringList{"opencode+", "copilot+"};
        QTest::newRow("CODEX_HOME's folder") << "codex-home/skills" << both << QStringList{"codex"};
        QTest::newRow("~/.codex/skills, CODEX_HOME set") << "home/.codex/skills" << both << QStringList();
        QTest::newRow("~/.agents/skills, both set")
            << "home/.agents/skills" << both
            << QStringList{"codex+", "pi+", "agents", "opencode+", "gemini+", "copilot+"};
        QTest::newRow("COPILOT_HOME's folder")
            << "copilot-home/skills" << QStringList{"COPILOT_HOME=copilot-home"} << QStringList{"copilot"};
        QTest::newRow("~/.copilot/skills, COPILOT_HOME set")
            << "home/.copilot/skills" << QStringList{"COPILOT_HOME=copilot-home"} << QStringList();
        QTest::newRow("~/.copilot/skills, COPILOT_HOME empty")
            << "home/.copilot/skills" << QStringList{"COPILOT_HOME="} << QStringList{"copilot"};
        const QStringList empty{"CLAUDE_CONFIG_DIR=", "CODEX_HOME="};
        QTest::newRow("~/.claude/skills, CLAUDE_CONFIG_DIR empty")
            << "home/.claude/skills" << empty << QStringList{"claude", "opencode+", "copilot+"};
        QTest::newRow("~/.codex/skills, CODEX_HOME empty") << "home/.codex/skills" << empty << QStringList{"codex"};
        // Codex's own home is the shared folder's parent: its own folder and the shared one are one folder, read
        // once, not "twice".
        QTest::newRow("CODEX_HOME=~/.agents")
            << "home/.agents/skills" << QStringList{"CODEX_HOME=home/.agents"}
            << QStringList{"codex", "pi+", "agents", "opencode+", "gemini+", "copilot+"};
    }
    void eachFolderIsReadByItsAgents() {
        QFETCH(QString, folder);
        QFETCH(QStringList, environment);
        QFETCH(QStringList, finders);
        FakeHome temporary;
        const QString root = temporary.path();
        const QString source = root + "/home/skills/g/x";
        QVERIFY(TestSupport::writeFile(source + "/SKILL.md", "---\nname: x\ndescription: Finds x.\n---\nbody\n"));
        QVERIFY(TestSupport::makeSymlink(source, root + "/" + folder + "/x"));
        const SkillItem skill("g", "x", "x", QString(), source, source + "/SKILL.md", "body\n", {});
        const QList<AgentTarget> agents =
            AgentTarget::defaultTargets(AgentHomes::resolve(root + "/home", environmentOf(environment, root)));

        // As a reload does it: one context, the statuses first, the loads from them.
        SymlinkManager links;
        SymlinkStatusContext context;
        EffectiveLoadPass pass(agents);
        QList<SymlinkStatus> statuses;
        for (const AgentTarget& agent : agents)
            statuses.append(links.status(skill, agent, context));
        pass.add(skill, statuses, context);
        const EffectiveMap map = pass.takeResult();
        const auto row = map.constFind(skill.id);

        QStringList found;
        QStringList walked;
        QStringList expectedWalkers;
        for (qsizetype index = 0; index < agents.size(); ++index) {
            const AgentTarget& agent = agents.at(index);
            const AgentLoads loads = effectiveLoads(row == map.cend() ? nullptr : &*row, agent, statuses.at(index));
            if (loads.loadCount() > 0)
                found << agent.id + (loads.loadsFromOwnFolder() ? "" : "+");
            // One link in one folder: nobody loads it twice.
            QVERIFY2(!loads.isDuplicate(), qPrintable(agent.id));
            const AgentSkillList list = AgentSkillList::build(agent, {{source + "/SKILL.md", skill.id}}, std::nullopt);
            if (list.itemFor(skill.id))
                walked << agent.id;
        }
        for (const QString& finder : finders)
            expectedWalkers << QString(finder).remove('+');
        found.sort();
        walked.sort();
        expectedWalkers.sort();
        QStringList expected = finders;
        expected.sort();
        QCOMPARE(found, expected);
        QCOMPARE(walked, expectedWalkers);
    }

    void agentVariablesMoveTheirConfigurationFiles_data() {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("claudeSettings");
        QTest::addColumn<QString>("codexConfig");
        QTest::newRow("unset") << QStringList() << "home/.claude/settings.json"
                               << "home/.codex/config.toml";
        QTest::newRow("empty") << QStringList{"CLAUDE_CONFIG_DIR=", "CODEX_HOME="} << "home/.claude/settings.json"
                               << "home/.codex/config.toml";
        QTest::newRow("set") << QStringList{"CLAUDE_CONFIG_DIR=a/claude", "CODEX_HOME=b/./codex//"}
                             << "a/claude/settings.json"
                             << "b/codex/config.toml";
        QTest::newRow("only one set") << QStringList{"CODEX_HOME=elsewhere"} << "home/.claude/settings.json"
                                      << "elsewhere/config.toml";
    }
    void agentVariablesMoveTheirConfigurationFiles() {
        QFETCH(QStringList, environment);
        QFETCH(QString, claudeSettings);
        QFETCH(QString, codexConfig);
        FakeHome temporary;
        const QString root = temporary.path();
        const AgentHomes homes = AgentHomes::resolve(root + "/home", environmentOf(environment, root));
        QCOMPARE(homes.claudeSettingsFile(), root + "/" + claudeSettings);
        QCOMPARE(homes.codexConfigFile(), root + "/" + codexConfig);
    }

    void relativeVariableIsTakenFromTheCurrentDirectory() {
        QProcessEnvironment environment;
        environment.insert("CODEX_HOME", "some/codex");
        const AgentHomes homes = AgentHomes::resolve("/home/u", environment);
        QCOMPARE(homes.codexHome, FileSystem::standardizedPath(QDir::currentPath() + "/some/codex"));
    }

    // Entries are "path:kind" below the temporary root; kinds: link (to the skill), copy (a real folder with the
    // same name), foreign (a link to another folder of that name).
    void whereAnAgentFindsASkill_data() {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QStringList>("hidden"); // agents not shown
        QTest::addColumn<QStringList>("loads");
        QTest::addColumn<bool>("throughOther");
        QTest::addColumn<bool>("duplicate");
        QTest::addColumn<bool>("shadowed");
        const QStringList none;
        const QStringList shared{"home/.agents/skills:link"};
        QTest::newRow("shared only, Codex")
            << "codex" << shared << none << none << QStringList{"home/.agents/skills"} << true << false << false;
        QTest::newRow("shared only, Pi") << "pi" << shared << none << none << QStringList{"home/.agents/skills"} << true
                                         << false << false;
        QTest::newRow("shared only, Claude does not read it")
            << "claude" << shared << none << none << QStringList() << false << false << false;
        QTest::newRow("shared only, Antigravity's own")
            << "agents" << shared << none << none << QStringList{"home/.agents/skills"} << false << false << false;
        QTest::newRow("shared only, its agent hidden") << "gemini" << shared << none << QStringList{"agents"}
                                                       << QStringList{"home/.agents/skills"} << true << false << false;
        // Codex keeps one skill per real SKILL.md path: two links to one folder load it once.
        QTest::newRow("both Codex folders, one real folder: once")
            << "codex" << QStringList{"home/.codex/skills:link", "home/.agents/skills:link"} << none << none
            << QStringList{"home/.codex/skills", "home/.agents/skills"} << false << false << false;
        QTest::newRow("both Pi folders: duplicate, its identity unknown")
            << "pi" << QStringList{"home/.pi/agent/skills:link", "home/.agents/skills:link"} << none << none
            << QStringList{"home/.pi/agent/skills", "home/.agents/skills"} << false << true << false;
        QTest::newRow("Claude's folder read by Copilot")
            << "copilot" << QStringList{"home/.claude/skills:link"} << none << none
            << QStringList{"home/.claude/skills"} << true << false << false;
        QTest::newRow("three folders of OpenCode")
            << "opencode"
            << QStringList{"home/.config/opencode/skills:link", "home/.claude/skills:link", "home/.agents/skills:link"}
            << none << none << QStringList{"home/.config/opencode/skills", "home/.claude/skills", "home/.agents/skills"}
            << false << true << false;
        // Two different folders of one name are two skills to Codex: it loads both, neither hides the other.
        QTest::newRow("a real copy in the shared folder, Codex: twice")
            << "codex" << QStringList{"home/.codex/skills:link", "home/.agents/skills:copy"} << none << none
            << QStringList{"home/.codex/skills"} << false << true << false;
        QTest::newRow("a foreign link in its own folder, Codex: twice")
            << "codex" << QStringList{"home/.codex/skills:foreign", "home/.agents/skills:link"} << none << none
            << QStringList{"home/.agents/skills"} << true << true << false;
        QTest::newRow("a real copy in the shared folder, Gemini: shadows")
            << "gemini" << QStringList{"home/.gemini/skills:link", "home/.agents/skills:copy"} << none << none
            << QStringList{"home/.gemini/skills"} << false << false << true;
        QTest::newRow("a foreign link in a second folder shadows")
            << "copilot" << QStringList{"home/.claude/skills:link", "home/.agents/skills:foreign"} << none
            << QStringList{"agents", "claude"} << QStringList{"home/.claude/skills"} << true << false << true;
        QTest::newRow("only a foreign copy: not loaded, no warning")
            << "gemini" << QStringList{"home/.agents/skills:copy"} << none << none << QStringList() << false << false
            << false;
        QTest::newRow("nothing anywhere")
            << "codex" << none << none << none << QStringList() << false << false << false;
        QTest::newRow("custom agent's extra folder") << "custom" << QStringList{"extra/skills:link"} << none << none
                                                     << QStringList{"extra/skills"} << true << false << false;
        QTest::newRow("custom agent's own and extra folder")
            << "custom" << QStringList{"custom/skills:link", "extra/skills:link"} << none << none
            << QStringList{"custom/skills", "extra/skills"} << false << true << false;
        const QStringList moved{"CODEX_HOME=codex-home", "CLAUDE_CONFIG_DIR=claude-config"};
        QTest::newRow("CODEX_HOME set: the old folder is not read")
            << "codex" << QStringList{"home/.codex/skills:link", "home/.agents/skills:link"} << moved << none
            << QStringList{"home/.agents/skills"} << true << false << false;
        QTest::newRow("CODEX_HOME set: its folder and the shared one, once")
            << "codex" << QStringList{"codex-home/skills:link", "home/.agents/skills:link"} << moved << none
            << QStringList{"codex-home/skills", "home/.agents/skills"} << false << false << false;
        QTest::newRow("CLAUDE_CONFIG_DIR set: Claude reads only there")
            << "claude" << QStringList{"home/.claude/skills:link"} << moved << none << QStringList() << false << false
            << false;
        QTest::newRow("CLAUDE_CONFIG_DIR set: Copilot still reads ~/.claude/skills")
            << "copilot" << QStringList{"home/.claude/skills:link", "claude-config/skills:link"} << moved << none
            << QStringList{"home/.claude/skills"} << true << false << false;
        QTest::newRow("CODEX_HOME empty: the home's folder")
            << "codex" << QStringList{"home/.codex/skills:link"} << QStringList{"CODEX_HOME="} << none
            << QStringList{"home/.codex/skills"} << false << false << false;
    }
    void whereAnAgentFindsASkill() {
        QFETCH(QString, agent);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, environment);
        QFETCH(QStringList, hidden);
        QFETCH(QStringList, loads);
        QFETCH(bool, throughOther);
        QFETCH(bool, duplicate);
        QFETCH(bool, shadowed);

        FakeHome temporary;
        const QString root = temporary.path();
        const QString source = root + "/home/skills/g/x";
        QVERIFY(TestSupport::writeFile(source + "/SKILL.md", "---\nname: x\n---\nbody\n"));
        QVERIFY(TestSupport::writeFile(root + "/other/x/SKILL.md", "---\nname: x\n---\nanother\n"));
        const SkillItem skill("g", "x", "x", QString(), source, source + "/SKILL.md", "body\n", {});
        for (const QString& entry : std::as_const(entries)) {
            const QString place = root + "/" + entry.section(':', 0, 0) + "/x";
            const QString kind = entry.section(':', 1);
            QVERIFY(TestSupport::makeDirectory(FileSystem::parentPath(place)));
            if (kind == "link")
                QVERIFY(TestSupport::makeSymlink(source, place));
            else if (kind == "foreign")
                QVERIFY(TestSupport::makeSymlink(root + "/other/x", place));
            else
                QVERIFY(TestSupport::writeFile(place + "/SKILL.md", "---\nname: x\n---\ncopy\n"));
        }

        QList<AgentTarget> agents =
            AgentTarget::defaultTargets(AgentHomes::resolve(root + "/home", environmentOf(environment, root)));
        AgentTarget custom;
        custom.id = "custom";
        custom.displayName = "Custom";
        custom.shortLabel = "CU";
        custom.isCustom = true;
        custom.skillsDirectoryURL = root + "/custom/skills";
        custom.extraReadDirectoryURLs = {root + "/extra/skills"};
        agents.append(custom);
        agents.removeIf([&](const AgentTarget& target) { return hidden.contains(target.id); });
        const auto target = std::find_if(agents.cbegin(), agents.cend(),
                                         [&](const AgentTarget& candidate) { return candidate.id == agent; });
        QVERIFY(target != agents.cend());

        // As a reload does it: one context, the statuses first, the loads from them.
        SymlinkManager links;
        SymlinkStatusContext context;
        EffectiveLoadPass pass(agents);
        QList<SymlinkStatus> statuses;
        for (const AgentTarget& each : std::as_const(agents))
            statuses.append(links.status(skill, each, context));
        pass.add(skill, statuses, context);
        const EffectiveMap map = pass.takeResult();
        const auto row = map.constFind(skill.id);
        const AgentLoads found =
            effectiveLoads(row == map.cend() ? nullptr : &*row, *target, links.status(skill, *target));

        QCOMPARE(relativeTo(root, found.loadDirectories()), loads);
        QCOMPARE(found.loadsThroughOtherFolder(), throughOther);
        QCOMPARE(found.isDuplicate(), duplicate);
        QCOMPARE(found.isShadowed(), shadowed);
        if (throughOther)
            QCOMPARE(found.sharedDirectory(), root + "/" + loads.first());

        // A single skill asked on its own, after one link changed, sees the same.
        QList<SymlinkStatus> direct;
        for (const AgentTarget& each : std::as_const(agents))
            direct.append(links.status(skill, each));
        const EffectiveRow single = EffectiveLoadPass::row(skill, agents, direct);
        QCOMPARE(effectiveLoads(&single, *target, links.status(skill, *target)), found);
    }

    void onlyAgentsReadingBothProjectFoldersSeeMountsTwice() {
        QCOMPARE(agentsSeeingMountsTwice(AgentTarget::defaultTargets("/home/u")),
                 (QStringList{"OpenCode", "GitHub Copilot"}));
    }
};

QTEST_GUILESS_MAIN(TestEffectiveLoads)
#include "tst_effectiveloads.moc"
