#include "core/agents/AgentCatalogue.h"
#include "core/fs/Paths.h"
#include "tests/support/TestSupport.h"

#include <QSet>
#include <QTest>

// The known agents beyond the built-in ones: which are offered on a home, and what adding one means.
class TestAgentCatalogue : public QObject {
    Q_OBJECT

private slots:
    // An agent is offered while its own folder is in the home (a dotfiles link counts) and no agent of the list
    // links into its skills folder yet; a file of that name, a parent folder alone or an added agent is not.
    void agentsAreOfferedWhenInstalledAndNotYetAdded_data() {
        // Steps: "dir <relative>", "file <relative>", "link <relative> -> <link text>".
        QTest::addColumn<QStringList>("prepare");
        QTest::addColumn<QStringList>("added"); // skills folders (relative) of agents already in the list
        QTest::addColumn<QStringList>("offered");

        QTest::newRow("empty home") << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("cursor installed") << QStringList{"dir .cursor"} << QStringList{} << QStringList{"cursor"};
        QTest::newRow("skills folder not needed")
            << QStringList{"dir .kiro/settings"} << QStringList{} << QStringList{"kiro"};
        QTest::newRow("already added") << QStringList{"dir .cursor"} << QStringList{".cursor/skills"} << QStringList{};
        QTest::newRow("added by another path spelling")
            << QStringList{"dir .cline"} << QStringList{".cline/./skills/"} << QStringList{};
        QTest::newRow("windsurf needs its own folder, not codeium's")
            << QStringList{"dir .codeium"} << QStringList{} << QStringList{};
        QTest::newRow("windsurf") << QStringList{"dir .codeium/windsurf"} << QStringList{} << QStringList{"windsurf"};
        QTest::newRow("goose behind a dotfiles link")
            << QStringList{"dir dotfiles/goose", "dir .config", "link .config/goose -> ../dotfiles/goose"}
            << QStringList{} << QStringList{"goose"};
        QTest::newRow("a file is not an installation") << QStringList{"file .qwen"} << QStringList{} << QStringList{};
        QTest::newRow("dangling link") << QStringList{"link .factory -> nowhere"} << QStringList{} << QStringList{};
        QTest::newRow("several, in catalogue order")
            << QStringList{"dir .kilo", "dir .roo", "dir .cursor", "dir .factory"} << QStringList{".roo/skills"}
            << QStringList{"cursor", "droid", "kilo"};
    }
    void agentsAreOfferedWhenInstalledAndNotYetAdded() {
        QFETCH(QStringList, prepare);
        QFETCH(QStringList, added);
        QFETCH(QStringList, offered);
        FakeHome home;
        QVERIFY(home.isValid());
        for (const QString& step : prepare) {
            const QStringList words = step.split(' ');
            if (words.first() == "dir")
                QVERIFY(TestSupport::makeDirectory(home.filePath(words.at(1))));
            else if (words.first() == "file")
                QVERIFY(TestSupport::writeFile(home.filePath(words.at(1)), "not a folder\n"));
            else
                QVERIFY(TestSupport::makeSymlink(words.at(3), home.filePath(words.at(1))));
        }
        QList<AgentTarget> targets = AgentTarget::defaultTargets(home.path());
        for (const QString& folder : added) {
            AgentTarget custom;
            custom.id = "custom-" + folder;
            custom.isCustom = true;
            custom.skillsDirectoryURL = FileSystem::standardizedPath(home.filePath(folder));
            targets.append(custom);
        }

        QStringList ids;
        for (const CatalogueAgent& agent : AgentCatalogue::detected(home.path(), targets))
            ids.append(agent.id);
        QCOMPARE(ids, offered);
    }

    // What an added agent gets: its own folder to link into, the others it reads beside it, all under the home.
    void foldersAreAbsoluteUnderTheHome_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("skills");
        QTest::addColumn<QStringList>("reads");

        QTest::newRow("cursor") << "cursor"
                                << ".cursor/skills" << QStringList{".claude/skills", ".codex/skills"};
        QTest::newRow("windsurf") << "windsurf"
                                  << ".codeium/windsurf/skills" << QStringList{".agents/skills"};
        QTest::newRow("goose") << "goose"
                               << ".config/goose/skills" << QStringList{".claude/skills", ".config/agents/skills"};
        QTest::newRow("cline") << "cline"
                               << ".cline/skills" << QStringList{};
    }
    void foldersAreAbsoluteUnderTheHome() {
        QFETCH(QString, id);
        QFETCH(QString, skills);
        QFETCH(QStringList, reads);
        const CatalogueAgent* agent = AgentCatalogue::find(id);
        QVERIFY(agent);
        QCOMPARE(agent->skillsDirectory("/home/someone/"), "/home/someone/" + skills);
        QStringList expected;
        for (const QString& folder : reads)
            expected.append("/home/someone/" + folder);
        QCOMPARE(agent->extraReadDirectories("/home/someone"), expected);
    }

    // Every row can be added as it is: a name, a badge the add-agent rules keep, at least its own folder inside
    // its home folder or beside it, and a note of where the facts come from. No id twice, none a built-in's.
    void everyRowIsCompleteAndDistinct() {
        QSet<QString> ids;
        QSet<QString> builtIn;
        for (const AgentTarget& target : AgentTarget::defaultTargets(QStringLiteral("/home/someone")))
            builtIn.insert(target.id);
        for (const CatalogueAgent& agent : AgentCatalogue::all()) {
            QVERIFY2(!ids.contains(agent.id) && !builtIn.contains(agent.id), qPrintable(agent.id));
            ids.insert(agent.id);
            QVERIFY(!agent.displayName.isEmpty());
            QVERIFY(agent.shortLabel.size() >= 1 && agent.shortLabel.size() <= 2);
            QVERIFY(!agent.folders.isEmpty());
            QVERIFY2(agent.folders.first().startsWith(agent.homeFolder + "/"), qPrintable(agent.id));
            QVERIFY(!agent.source.isEmpty());
            QCOMPARE(AgentCatalogue::find(agent.id), &agent);
        }
    }
};

QTEST_GUILESS_MAIN(TestAgentCatalogue)
#include "tst_agentcatalogue.moc"
