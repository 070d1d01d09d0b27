// plugin commands against configuration files that cannot be read: the failure names the file and what is wrong.

#include "tests/cli/CliFixture.h"

class TestCommandLinePlugins : public QObject {
    Q_OBJECT

private slots:
    // A file that cannot be read hides its plugins; switching one of them must say why, not "unknown plugin".
    void unreadableConfigurationIsReported_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content"); // empty: a directory stands where the file should be
        QTest::addColumn<QString>("plugin");
        QTest::addColumn<QString>("problem");
        const QString codex = ".codex/config.toml";
        const QString claude = ".claude/settings.json";
        QTest::newRow("config.toml not UTF-8") << codex << QByteArray("[plugins.\"a@m\"]\n# \xFF\n") << "codex:a@m"
                                               << "不是有效的 UTF-8 文本: %1";
        QTest::newRow("config.toml not TOML")
            << codex << QByteArray("[plugins.\"a@m\"]\nenabled = yes\n") << "a@m"
            << "插件配置文件格式异常：%1 第 2 行第 14 列不是有效的 TOML：无法识别的值“yes”";
        QTest::newRow("config.toml is a directory") << codex << QByteArray() << "codex:a@m"
                                                    << ": %1";
        QTest::newRow("settings.json with a comment")
            << claude << QByteArray("// mine\n{\"enabledPlugins\": {\"a@m\": true}}") << "claude:a@m"
            << "插件配置文件格式异常：%1 第 1 行第 1 列不是有效的 JSON：JSON 不允许注释";
        QTest::newRow("settings.json with a trailing comma")
            << claude << QByteArray("{\"enabledPlugins\": {\"a@m\": true,}}") << "a@m"
            << "插件配置文件格式异常：%1 第 1 行第 33 列不是有效的 JSON：最后一个成员后多了逗号";
        QTest::newRow("settings.json nested 100000 deep")
            << claude << QByteArray(100000, '[') + QByteArray(100000, ']') << "claude:a@m"
            << "插件配置文件格式异常：%1 第 1 行第 513 列不是有效的 JSON：嵌套超过 512 层";
        QTest::newRow("config.toml arrays 20000 deep")
            << codex << QByteArray("x = ") + QByteArray(20000, '[') + QByteArray(20000, ']') + "\n" << "codex:a@m"
            << "插件配置文件格式异常：%1 第 1 行第 516 列不是有效的 TOML：嵌套超过 512 层";
        QTest::newRow("settings.json not UTF-8")
            << claude << QByteArray("{\"enabledPlugins\": {\"a\xFF\": true}}") << "claude:a\xFF"
            << "不是有效的 UTF-8 文本: %1";
    }
    void unreadableConfigurationIsReported() {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, plugin);
        QFETCH(QString, problem);
        CliFixture fixture;
        const QString path = fixture.path(file);
        if (content.isEmpty())
            QVERIFY(QDir().mkpath(path));
        else
            QVERIFY(TestSupport::writeFile(path, content));
        const QString message = problem.arg(path);

        for (const char* command : {"enable", "disable", "toggle"}) {
            const CliResult result = fixture.run({"plugin", command, plugin});
            QVERIFY2(result.finished && result.exitCode == 1, result.describe().constData());
            QVERIFY2(result.errText().contains(message), result.describe().constData());
            QVERIFY2(!result.errText().contains("unknown plugin"), result.describe().constData());
        }
        const CliResult json = fixture.run({"plugin", "enable", plugin, "--json"});
        QCOMPARE(json.exitCode, 1);
        QCOMPARE(json.object().value("ok").toBool(true), false);
        QVERIFY2(json.object().value("messages").toArray().at(0).toString().contains(message), json.describe());
        QCOMPARE(json.object().value("plugin"), QJsonValue(QJsonValue::Null));

        const CliResult list = fixture.run({"plugin", "list"});
        QCOMPARE(list.exitCode, 1);
        QVERIFY2(list.errText().contains(message), list.describe().constData());
        if (!content.isEmpty())
            QCOMPARE(TestSupport::readFile(path), content);
    }

    // The other provider's file is fine: its plugins stay listed and switchable, and an id of that provider that
    // does not exist is still an unknown name.
    void problemOfOneProviderLeavesTheOtherAlone() {
        CliFixture fixture;
        QVERIFY(TestSupport::writeFile(fixture.path(".codex/config.toml"), "[plugins.\"a@m\"]\nenabled = true\n"));
        QVERIFY(TestSupport::writeFile(fixture.path(".claude/settings.json"), "{\"enabledPlugins\": {},}"));

        const CliResult list = fixture.run({"plugin", "list", "--json"});
        QCOMPARE(list.exitCode, 1);
        QCOMPARE(list.array().size(), 1);
        QVERIFY(list.errText().contains(fixture.path(".claude/settings.json")));

        RUN_OK(fixture.run({"plugin", "disable", "codex:a@m"}));
        QCOMPARE(TestSupport::readFile(fixture.path(".codex/config.toml")),
                 QByteArray("[plugins.\"a@m\"]\nenabled = false\n"));
        const CliResult unknown = fixture.run({"plugin", "enable", "codex:nothing"});
        QCOMPARE(unknown.exitCode, 2);
        QVERIFY(unknown.errText().contains("unknown plugin"));
    }

    // A valid file whose switch a minimal edit cannot change is refused with its reason and left as it was.
    // Files that once ended every command (a stack overflow) or took minutes (a scan per key): the skill list
    // still comes, and the plugin list says what it can.
    void largeOrDeepConfigurationKeepsCommandsWorking_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("plugins"); // -1: the file is refused
        QTest::newRow("arrays 20000 deep") << QByteArray("x = ") + QByteArray(20000, '[') + QByteArray(20000, ']')
                                           << -1;
        QTest::newRow("inline tables 20000 deep")
            << QByteArray("x = ") + QByteArray("{a = ").repeated(20000) + "1" + QByteArray(20000, '}') << -1;
        QTest::newRow("header of 20000 parts") << QByteArray("[a") + QByteArray(".a").repeated(19999) + "]\n" << -1;
        QByteArray keys;
        for (int i = 0; i < 80000; ++i)
            keys += "key" + QByteArray::number(i) + " = " + QByteArray::number(i) + "\n";
        QTest::newRow("80000 keys") << keys + "[plugins.\"a@m\"]\nenabled = true\n" << 1;
        QByteArray plugins;
        for (int i = 0; i < 20000; ++i)
            plugins += "[plugins.\"p" + QByteArray::number(i) + "@m\"]\nenabled = true\nsource = \"x\"\n";
        QTest::newRow("20000 plugins") << plugins << 20000;
    }
    void largeOrDeepConfigurationKeepsCommandsWorking() {
        QFETCH(QByteArray, content);
        QFETCH(int, plugins);
        CliFixture fixture;
        fixture.addSkill("writing", "poet", "Poet");
        QVERIFY(TestSupport::writeFile(fixture.path(".codex/config.toml"), content));

        const CliResult list = fixture.run({"list", "--json"});
        QVERIFY2(list.finished && list.exitCode == 0, list.describe().constData());
        QCOMPARE(list.array().size(), 1);

        const CliResult listed = fixture.run({"plugin", "list", "--json"});
        QVERIFY2(listed.finished, listed.describe().constData());
        if (plugins < 0) {
            QCOMPARE(listed.exitCode, 1);
            QVERIFY2(listed.errText().contains("嵌套超过 512 层"), listed.describe().constData());
        } else {
            QCOMPARE(listed.exitCode, 0);
            QCOMPARE(listed.array().size(), plugins);
        }
        if (plugins > 0) {
            RUN_OK(fixture.run({"plugin", "disable", "codex:" + listed.array().last().toObject().value("pluginKey").toString()}));
        }
        QCOMPARE(TestSupport::readFile(fixture.path(".codex/config.toml")).size(),
                 content.size() + (plugins > 0 ? 1 : 0));
    }

    void uneditableSwitchIsRefused() {
        CliFixture fixture;
        const QByteArray toml = "[plugins]\n\"a@m\" = { enabled = true }\n";
        QVERIFY(TestSupport::writeFile(fixture.path(".codex/config.toml"), toml));
        const CliResult result = fixture.run({"plugin", "disable", "codex:a@m"});
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(
            result.errText().contains("无法安全地修改插件配置文件，文件未改动：" + fixture.path(".codex/config.toml")),
            result.describe().constData());
        QCOMPARE(TestSupport::readFile(fixture.path(".codex/config.toml")), toml);
    }
};

QTEST_GUILESS_MAIN(TestCommandLinePlugins)
#include "tst_commandline_plugins.moc"
