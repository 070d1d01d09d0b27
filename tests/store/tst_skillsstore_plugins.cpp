#include "store/PluginModel.h"
#include "tests/store/StoreFixture.h"
#include "window/shell/WindowState.h"

#include <QSignalSpy>
#include <QTest>

namespace {

const QByteArray codexFile = "model = \"o3\"\n"
                             "\n"
                             "[plugins.\"notes@market\"]\n"
                             "enabled = true # on by default\n"
                             "\n"
                             "[plugins.\"draw@market\"]\n"
                             "enabled = false\n";

const QByteArray claudeFile =
    "{\n  \"enabledPlugins\": {\n    \"web@official\": false\n  },\n  \"theme\": \"dark\"\n}\n";

} // namespace

class TestSkillsStorePlugins : public QObject {
    Q_OBJECT

private:
    static std::optional<PluginItem> find(const SkillsStore& store, const QString& id) {
        for (const PluginItem& plugin : PluginModel::of(store).plugins()) {
            if (plugin.id == id)
                return plugin;
        }
        return std::nullopt;
    }

    static QStringList ids(const SkillsStore& store) {
        QStringList result;
        for (const PluginItem& plugin : PluginModel::of(store).plugins())
            result.append(plugin.id + (plugin.isEnabled ? "=on" : "=off"));
        return result;
    }

private slots:
    void reloadListsBothProvidersAndSelectsTheFirst() {
        StoreFixture fixture;
        QVERIFY(TestSupport::writeFile(fixture.path(".codex/config.toml"), codexFile));
        QVERIFY(TestSupport::writeFile(fixture.path(".claude/settings.json"), claudeFile));
        SkillsStore& store = fixture.make();
        WindowState state(&store);

        QCOMPARE(ids(store),
                 QStringList({"codex:draw@market=off", "codex:notes@market=on", "claude:web@official=off"}));
        QCOMPARE(state.selectedPluginID(), std::optional<QString>("codex:draw@market"));
        QCOMPARE(state.selectedPlugin()->displayName, QString("draw"));
        QCOMPARE(store.codexConfigURL(), fixture.path(".codex/config.toml"));
        QCOMPARE(store.claudeSettingsURL(), fixture.path(".claude/settings.json"));
    }

    void toggleWritesOneFileAndRereadsBoth_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("untouched");
        QTest::newRow("codex") << "codex:notes@market"
                               << ".claude/settings.json";
        QTest::newRow("claude") << "claude:web@official"
                                << ".codex/config.toml";
    }
    void toggleWritesOneFileAndRereadsBoth() {
        QFETCH(QString, id);
        QFETCH(QString, untouched);
        StoreFixture fixture;
        QVERIFY(TestSupport::writeFile(fixture.path(".codex/config.toml"), codexFile));
        QVERIFY(TestSupport::writeFile(fixture.path(".claude/settings.json"), claudeFile));
        SkillsStore& store = fixture.make();
        WindowState state(&store);
        state.setSelectedPluginID(id);
        const QByteArray otherBefore = TestSupport::readFile(fixture.path(untouched));
        const bool initially = find(store, id)->isEnabled;
        QSignalSpy reloads(&store, &SkillsStore::reloaded);
        PluginModel& model = PluginModel::of(store);
        QSignalSpy changes(&model, &PluginModel::pluginsChanged);

        QVERIFY(model.togglePlugin(*find(store, id)));
        QCOMPARE(find(store, id)->isEnabled, !initially);
        QVERIFY(model.togglePlugin(*find(store, id)));
        QCOMPARE(find(store, id)->isEnabled, initially);
        const ActionResult<> last = model.togglePlugin(*find(store, id));

        QVERIFY2(last.succeeded(), qPrintable(last.error()));
        QCOMPARE(find(store, id)->isEnabled, !initially);
        QCOMPARE(PluginConfigManager(fixture.home.path()).loadAllPlugins(), model.plugins());
        // Each switch announces the list it left.
        QCOMPARE(changes.count(), 3);
        QCOMPARE(changes.last().first().value<QList<PluginItem>>(), model.plugins());
        QCOMPARE(TestSupport::readFile(fixture.path(untouched)), otherBefore);
        QCOMPARE(state.selectedPluginID(), std::optional<QString>(id));
        QCOMPARE(reloads.count(), 0);
    }

    void toggleUsesTheValueTheCallerHolds() {
        StoreFixture fixture;
        QVERIFY(TestSupport::writeFile(fixture.path(".codex/config.toml"), codexFile));
        SkillsStore& store = fixture.make();
        const PluginItem held = *find(store, "codex:notes@market");
        QVERIFY(held.isEnabled);
        // Switched off by hand since the last load; the row still says on, so a toggle means "off".
        PluginConfigManager(fixture.home.path()).setCodexPluginEnabled("notes@market", false);

        QVERIFY(PluginModel::of(store).togglePlugin(held));

        QCOMPARE(find(store, "codex:notes@market")->isEnabled, false);
    }

    void failedWriteStillRereads() {
        StoreFixture fixture;
        QVERIFY(TestSupport::writeFile(fixture.path(".codex/config.toml"), codexFile));
        QVERIFY(TestSupport::writeFile(fixture.path(".claude/settings.json"), claudeFile));
        SkillsStore& store = fixture.make();
        const PluginItem notes = *find(store, "codex:notes@market");
        QVERIFY(QFile::remove(fixture.path(".codex/config.toml")));

        const ActionResult<> result = PluginModel::of(store).setPluginEnabled(false, notes);

        QCOMPARE(result.errorIfAny(),
                 std::optional<QString>("未找到插件配置文件：" + fixture.path(".codex/config.toml")));
        QCOMPARE(ids(store), QStringList({"claude:web@official=off"}));
    }

    // The store keeps why a file's plugins are missing, re-read on every reload and after every switch.
    void loadProblemsFollowTheFiles() {
        StoreFixture fixture;
        QVERIFY(TestSupport::writeFile(fixture.path(".codex/config.toml"), "[plugins.a]\nenabled = \"\"\"\n"));
        QVERIFY(TestSupport::writeFile(fixture.path(".claude/settings.json"), claudeFile));
        SkillsStore& store = fixture.make();
        const QString problem = "插件配置文件格式异常：" + fixture.path(".codex/config.toml") +
                                " 第 3 行第 1 列不是有效的 TOML：字符串没有结束";
        PluginModel& model = PluginModel::of(store);
        QCOMPARE(model.loadProblems(), QList<PluginLoadProblem>({{PluginProvider::codex, problem}}));
        QCOMPARE(ids(store), QStringList({"claude:web@official=off"}));

        QSignalSpy changes(&model, &PluginModel::loadProblemsChanged);
        QVERIFY(TestSupport::writeFile(fixture.path(".codex/config.toml"), codexFile));
        QVERIFY(model.togglePlugin(*find(store, "claude:web@official")));
        QVERIFY(model.loadProblems().isEmpty());
        QCOMPARE(changes.count(), 1);
        QCOMPARE(ids(store), QStringList({"codex:draw@market=off", "codex:notes@market=on", "claude:web@official=on"}));

        QVERIFY(TestSupport::writeFile(fixture.path(".claude/settings.json"), "// settings\n{}"));
        store.reload();
        QCOMPARE(model.loadProblems(),
                 QList<PluginLoadProblem>(
                     {{PluginProvider::claude, "插件配置文件格式异常：" + fixture.path(".claude/settings.json") +
                                                   " 第 1 行第 1 列不是有效的 JSON：JSON 不允许注释"}}));
        QCOMPARE(changes.count(), 2);
    }

    // A switch that cannot be written safely is refused with its reason; the file is left as it was.
    void uneditableSwitchShowsItsReason() {
        StoreFixture fixture;
        const QByteArray toml = "plugins.\"a@m\".enabled = true\n";
        QVERIFY(TestSupport::writeFile(fixture.path(".codex/config.toml"), toml));
        SkillsStore& store = fixture.make();
        const ActionResult<> result = PluginModel::of(store).togglePlugin(*find(store, "codex:a@m"));
        QVERIFY(!result);
        QVERIFY2(
            result.error().startsWith("无法安全地修改插件配置文件，文件未改动：" + fixture.path(".codex/config.toml")),
            qPrintable(result.error()));
        QCOMPARE(TestSupport::readFile(fixture.path(".codex/config.toml")), toml);
        QCOMPARE(find(store, "codex:a@m")->isEnabled, true);
    }

    void pluginSelectionRepair() {
        StoreFixture fixture;
        QVERIFY(TestSupport::writeFile(fixture.path(".codex/config.toml"), codexFile));
        QVERIFY(TestSupport::writeFile(fixture.path(".claude/settings.json"), claudeFile));
        SkillsStore& store = fixture.make();
        WindowState state(&store);
        state.setSelectedPluginID("claude:web@official");

        // Its switch changed on disk: still the same plugin, still selected.
        PluginConfigManager(fixture.home.path()).setClaudePluginEnabled("web@official", true);
        store.reload();
        QCOMPARE(state.selectedPluginID(), std::optional<QString>("claude:web@official"));
        QVERIFY(state.selectedPlugin()->isEnabled);

        // Gone from its file: the first plugin takes over.
        QVERIFY(TestSupport::writeFile(fixture.path(".claude/settings.json"), "{\"enabledPlugins\": {}}"));
        store.reload();
        QCOMPARE(state.selectedPluginID(), std::optional<QString>("codex:draw@market"));

        // No plugins at all: nothing selected.
        QVERIFY(QFile::remove(fixture.path(".codex/config.toml")));
        store.reload();
        QVERIFY(!state.selectedPluginID());
        QVERIFY(!state.selectedPlugin());
    }
};

QTEST_GUILESS_MAIN(TestSkillsStorePlugins)
#include "tst_skillsstore_plugins.moc"
