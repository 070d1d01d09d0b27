// Many `corvala` processes changing the same file at once, as a script, two terminals or the window and a
// command do: every change a run reported as saved is still there when they are all done.

#include "core/config/AppSettingsStore.h"
#include "core/config/PluginConfigManager.h"
#include "core/config/ProjectStore.h"
#include "core/registry/SkillSourceLedger.h"
#include "tests/cli/CliFixture.h"

#include <QSettings>

#include <functional>
#include <memory>
#include <vector>

namespace {

// The code host's clone addresses are folders of the fake home: <home>/hosted/acme/tools.git.
class ConcurrencyFixture : public CliFixture {
public:
    ConcurrencyFixture() { environment().insert("CORVALA_GITHUB_URL", "file://" + path("hosted") + "/"); }

    QString repository() const { return path("hosted/acme/tools.git"); }
    QString settingsFile() const { return path(".config/Corvala/Corvala.conf"); }

    // Writes the files and commits them in the code host's repository.
    bool commit(const QHash<QString, QByteArray>& files) {
        for (auto it = files.begin(); it != files.end(); ++it) {
            if (!TestSupport::writeFile(repository() + "/" + it.key(), it.value()))
                return false;
        }
        if (!QFileInfo::exists(repository() + "/.git") && !git({"init", "-q"}))
            return false;
        return git({"add", "-A"}) && git({"commit", "-q", "-m", "change"});
    }

    bool git(const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(repository());
        process.start("/usr/bin/git", arguments);
        return process.waitForFinished() && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    // Runs every command, `workers` processes at a time (each worker starts its next command when its last one
    // ends), and returns a description of every run that did not exit with 0.
    QStringList runConcurrently(const QList<QStringList>& commands, int workers) {
        QStringList failures;
        qsizetype next = 0;
        int running = 0;
        QEventLoop loop;
        std::vector<std::unique_ptr<QProcess>> processes;
        std::function<void(QProcess*)> startNext = [&](QProcess* process) {
            if (next >= commands.size())
                return;
            const QStringList arguments = commands.at(next++);
            process->setProperty("arguments", arguments);
            ++running;
            process->start(CORVALA_EXECUTABLE, arguments);
        };
        for (int worker = 0; worker < workers; ++worker) {
            auto process = std::make_unique<QProcess>();
            process->setProcessEnvironment(environment());
            process->setWorkingDirectory(home.path());
            QProcess* raw = process.get();
            QObject::connect(raw, &QProcess::finished, &loop, [&, raw](int exitCode, QProcess::ExitStatus status) {
                --running;
                if (status != QProcess::NormalExit || exitCode != 0)
                    failures.append(raw->property("arguments").toStringList().join(' ') + ": exit " +
                                    QString::number(exitCode) + "\n" + QString::fromUtf8(raw->readAllStandardError()));
                raw->readAll();
                startNext(raw);
                if (running == 0)
                    loop.quit();
            });
            QObject::connect(raw, &QProcess::errorOccurred, &loop, [&, raw](QProcess::ProcessError error) {
                if (error != QProcess::FailedToStart)
                    return;
                --running;
                failures.append("failed to start: " + raw->property("arguments").toStringList().join(' '));
                if (running == 0)
                    loop.quit();
            });
            processes.push_back(std::move(process));
        }
        for (const auto& process : processes)
            startNext(process.get());
        // A generous bound that only ends hung children; nothing here measures speed.
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        if (running > 0)
            loop.exec();
        for (const auto& process : processes) {
            if (process->state() != QProcess::NotRunning) {
                failures.append("hung: " + process->property("arguments").toStringList().join(' '));
                process->kill();
                process->waitForFinished();
            }
        }
        return failures;
    }
};

QString number(int index) {
    return QStringLiteral("%1").arg(index, 3, 10, QLatin1Char('0'));
}

QByteArray skillMarkdown(int index, const QByteArray& body) {
    return "---\nname: Skill " + number(index).toUtf8() + "\ndescription: Does things\n---\n" + body;
}

} // namespace

class TestCommandLineConcurrency : public QObject {
    Q_OBJECT

private slots:
    // Each row prepares a home, runs its commands in parallel processes and counts the changes that survived.
    void everySavedChangeSurvives_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("workers");
        QTest::newRow("project add") << "project add" << 200 << 2;
        QTest::newRow("agent add") << "agent add" << 200 << 2;
        QTest::newRow("agent hide") << "agent hide" << 60 << 2;
        QTest::newRow("plugin enable claude") << "plugin enable claude" << 200 << 2;
        QTest::newRow("plugin enable codex") << "plugin enable codex" << 200 << 2;
        QTest::newRow("registry install") << "registry install" << 16 << 8;
        QTest::newRow("registry update") << "registry update" << 12 << 4;
    }
    void everySavedChangeSurvives() {
        QFETCH(QString, command);
        QFETCH(int, count);
        QFETCH(int, workers);
        ConcurrencyFixture fixture;
        QList<QStringList> commands;
        std::function<int()> survivors;

        if (command == "project add") {
            for (int index = 0; index < count; ++index) {
                const QString project = fixture.path("code/project-" + number(index));
                QVERIFY(TestSupport::makeDirectory(project));
                commands.append({"project", "add", project});
            }
            survivors = [&] {
                return int(ProjectStore(fixture.path(".local/share/Corvala/projects.json")).load().size());
            };
        } else if (command == "agent add" || command == "agent hide") {
            const bool hide = command == "agent hide";
            if (hide) {
                QSettings settings(fixture.settingsFile(), QSettings::IniFormat);
                AppSettingsStore store(&settings, fixture.home.path());
                QList<AgentTarget> agents;
                for (int index = 0; index < count; ++index) {
                    AgentTarget agent;
                    agent.id = "custom-" + number(index);
                    agent.displayName = "Agent " + number(index);
                    agent.shortLabel = "AG";
                    agent.skillsDirectoryURL = fixture.path("agents/" + number(index));
                    agent.isCustom = true;
                    agents.append(agent);
                }
                store.setCustomAgents(agents);
            }
            for (int index = 0; index < count; ++index) {
                if (hide)
                    commands.append({"agent", "hide", "custom-" + number(index)});
                else
                    commands.append({"agent", "add", "--name", "Agent " + number(index), "--label", "AG", "--dir",
                                     fixture.path("agents/" + number(index))});
            }
            survivors = [&fixture, hide] {
                QSettings settings(fixture.settingsFile(), QSettings::IniFormat);
                const AppSettingsStore store(&settings, fixture.home.path());
                return int(hide ? store.disabledAgentIDs().size() : store.customAgents().size());
            };
        } else if (command.startsWith("plugin enable")) {
            const bool claude = command.endsWith("claude");
            QByteArray content = claude ? "{\n  \"model\": \"opus\",\n  \"enabledPlugins\": {\n" : "model = \"o3\"\n\n";
            for (int index = 0; index < count; ++index) {
                const QByteArray key = "p" + number(index).toUtf8() + "@market";
                if (claude)
                    content += "    \"" + key + "\": false" + (index + 1 < count ? ",\n" : "\n");
                else
                    content += "[plugins.\"" + key + "\"]\nenabled = false\n\n";
                commands.append({"plugin", "enable", QString(claude ? "claude:" : "codex:") + key});
            }
            if (claude)
                content += "  }\n}\n";
            QVERIFY(
                TestSupport::writeFile(fixture.path(claude ? ".claude/settings.json" : ".codex/config.toml"), content));
            survivors = [&fixture, claude] {
                const PluginConfigManager manager(fixture.home.path());
                const QList<PluginItem> plugins = claude ? manager.loadClaudePlugins() : manager.loadCodexPlugins();
                return int(std::count_if(plugins.cbegin(), plugins.cend(),
                                         [](const PluginItem& plugin) { return plugin.isEnabled; }));
            };
        } else {
            QHash<QString, QByteArray> files;
            for (int index = 0; index < count; ++index)
                files.insert("skills/s" + number(index) + "/SKILL.md", skillMarkdown(index, "# first\n"));
            QVERIFY(fixture.commit(files));
            for (int index = 0; index < count; ++index)
                commands.append({"registry", "install", "acme/tools/s" + number(index), "--group", "team"});
            if (command == "registry update") {
                // Installed one after another; then every skill moves upstream and all update at once.
                for (const QStringList& install : std::as_const(commands))
                    RUN_OK(fixture.run(install));
                commands.clear();
                for (auto it = files.begin(); it != files.end(); ++it)
                    it.value() += "second\n";
                QVERIFY(fixture.commit(files));
                for (int index = 0; index < count; ++index)
                    commands.append({"registry", "update", "team/s" + number(index)});
            }
            // A record survives only with the folder's own content: a record another run wrote back with an old
            // hash would show the skill as locally modified.
            survivors = [&fixture] {
                const CliResult outdated = fixture.run({"registry", "outdated", "--json"});
                int current = 0;
                for (const QJsonValue& check : outdated.array())
                    current += check.toObject().value("state").toString() == "upToDate" ? 1 : 0;
                return current;
            };
        }

        const QStringList failures = fixture.runConcurrently(commands, workers);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
        QCOMPARE(survivors(), count);
        if (command.startsWith("registry")) {
            const QStringList keys = SkillSourceLedger::load(fixture.root()).records().keys();
            QCOMPARE(keys.size(), count);
            for (int index = 0; index < count; ++index)
                QCOMPARE(TestSupport::readFile(fixture.root() + "/team/s" + number(index) + "/SKILL.md"),
                         skillMarkdown(index, command == "registry update" ? "# first\nsecond\n" : "# first\n"));
        }
    }
};

QTEST_GUILESS_MAIN(TestCommandLineConcurrency)
#include "tst_commandline_concurrency.moc"
