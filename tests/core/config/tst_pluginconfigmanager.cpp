#include "core/agents/AgentReadPaths.h"
#include "core/base/CorvalaError.h"
#include "core/config/PluginConfigManager.h"
#include "core/fs/Paths.h"
#include "tests/support/TestSupport.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Runs `operation` and gives the description of the `Error` it throws, or nothing when it succeeds.
template <typename Error, typename Operation> std::optional<QString> errorOf(Operation operation) {
    try {
        operation();
    } catch (const Error& error) {
        return error.description();
    }
    return std::nullopt;
}

// "key=on" / "key=off" per item, in list order: one line per item shows order, keys and switches at once.
QStringList summary(const QList<PluginItem>& items) {
    QStringList lines;
    for (const PluginItem& item : items)
        lines << item.pluginKey + (item.isEnabled ? "=on" : "=off");
    return lines;
}

mode_t modeOf(const QString& path) {
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// The kind of PluginConfigError an operation throws, or nothing when it throws none.
template <typename Operation> std::optional<PluginConfigError::Kind> pluginErrorKind(Operation operation) {
    try {
        operation();
    } catch (const PluginConfigError& error) {
        return error.kind();
    }
    return std::nullopt;
}

// A real TOML reader, Python's tomllib, run on files: each document as JSON with every scalar tagged by its type
// (so 1, 1.0 and "1" differ and big integers stay exact), or null where the reader rejects the file.
// Kept out of a raw string literal: moc misreads quotes inside one that spans several lines.
const char* const tomlReaderScript = "import json, sys, tomllib\n"
                                     "def tag(value):\n"
                                     "    if isinstance(value, dict):\n"
                                     "        return {key: tag(item) for key, item in value.items()}\n"
                                     "    if isinstance(value, list):\n"
                                     "        return [tag(item) for item in value]\n"
                                     "    if isinstance(value, bool):\n"
                                     "        return value\n"
                                     "    return type(value).__name__ + \":\" + repr(value)\n"
                                     "def read(path):\n"
                                     "    try:\n"
                                     "        return tag(tomllib.load(open(path, \"rb\")))\n"
                                     "    except tomllib.TOMLDecodeError:\n"
                                     "        return None\n"
                                     "print(json.dumps([read(path) for path in sys.argv[1:]]))\n";

using TomlReading = std::optional<QJsonObject>;

// One reading per file, or nothing at all when this machine has no python3 with tomllib.
std::optional<QList<TomlReading>> readWithTomllib(const QStringList& paths) {
    // Debian's own interpreter when there is one: a version manager's wrapper can take seconds per start.
    QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (python.isEmpty())
        python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(python, QStringList{QStringLiteral("-c"), QString::fromUtf8(tomlReaderScript)} + paths);
    if (!process.waitForStarted(10000))
        return std::nullopt;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt; // no tomllib before Python 3.11
    QList<TomlReading> readings;
    for (const QJsonValue& document : QJsonDocument::fromJson(process.readAllStandardOutput()).array())
        readings.append(document.isObject() ? TomlReading(document.toObject()) : std::nullopt);
    if (readings.size() != paths.size())
        return std::nullopt;
    return readings;
}

// The plugins the TOML reader sees: tables under `plugins`, on only with a boolean `enabled` of true.
QStringList tomlPlugins(const QJsonObject& document) {
    QStringList lines;
    const QJsonObject plugins = document.value("plugins").toObject();
    for (auto it = plugins.begin(); it != plugins.end(); ++it) {
        if (!it.value().isObject() || it.key().isEmpty())
            continue;
        const QJsonValue enabled = it.value().toObject().value("enabled");
        lines << it.key() + (enabled.isBool() && enabled.toBool() ? "=on" : "=off");
    }
    lines.sort();
    return lines;
}

QJsonObject withSwitch(QJsonObject document, const QString& key, bool enabled) {
    QJsonObject plugins = document.value("plugins").toObject();
    QJsonObject plugin = plugins.value(key).toObject();
    plugin.insert("enabled", enabled);
    plugins.insert(key, plugin);
    document.insert("plugins", plugins);
    return document;
}

QStringList sortedSummary(const QList<PluginItem>& items) {
    QStringList lines = summary(items);
    lines.sort();
    return lines;
}

// Qt's own reader, independent of the product's: the document's structure (numbers only as doubles).
QJsonObject qtJson(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        qWarning() << "not JSON:" << error.errorString() << bytes.left(200);
    return document.object();
}

// A home directory with the two configuration files where the manager expects them.
struct Home {
    QTemporaryDir dir;
    QString codexPath() const { return dir.path() + "/.codex/config.toml"; }
    QString claudePath() const { return dir.path() + "/.claude/settings.json"; }
    PluginConfigManager manager() const { return PluginConfigManager(dir.path()); }
};

} // namespace

class TestPluginConfigManager : public QObject {
    Q_OBJECT

private slots:
    void providerRawValuesRoundTrip() {
        QCOMPARE(allPluginProviders(), QList<PluginProvider>({PluginProvider::codex, PluginProvider::claude}));
        for (const PluginProvider provider : allPluginProviders())
            QCOMPARE(pluginProviderFromRawValue(pluginProviderRawValue(provider)), provider);
        QCOMPARE(pluginProviderDisplayName(PluginProvider::claude), "Claude Code");
        QCOMPARE(pluginProviderFromRawValue(u"Codex"), std::nullopt);
        QCOMPARE(pluginProviderFromRawValue(u""), std::nullopt);
    }

    void managerLocatesFilesInHome() {
        const PluginConfigManager manager(QStringLiteral("/home/someone/"));
        QCOMPARE(manager.codexConfigURL(), "/home/someone/.codex/config.toml");
        QCOMPARE(manager.claudeSettingsURL(), "/home/someone/.claude/settings.json");
        QCOMPARE(manager,
                 PluginConfigManager("/home/someone/.codex/config.toml", "/home/someone/.claude/settings.json"));
    }

    // The variables as this process has them: the window and the command line read them through
    // AgentHomes::fromProcess. A copy at the default place under the home must stay untouched when a variable moves
    // the file elsewhere.
    void agentVariablesMoveTheFilesReadAndWritten_data() {
        QTest::addColumn<QString>("codexVariable"); // "-" unset, else relative to the temporary folder ("" empty)
        QTest::addColumn<QString>("claudeVariable");
        QTest::addColumn<QString>("codexFolder"); // where the file used lies, relative to the temporary folder
        QTest::addColumn<QString>("claudeFolder");
        QTest::newRow("neither set") << "-"
                                     << "-"
                                     << "home/.codex"
                                     << "home/.claude";
        QTest::newRow("both empty") << ""
                                    << ""
                                    << "home/.codex"
                                    << "home/.claude";
        QTest::newRow("CODEX_HOME") << "codex-home"
                                    << "-"
                                    << "codex-home"
                                    << "home/.claude";
        QTest::newRow("CLAUDE_CONFIG_DIR") << "-"
                                           << "claude-config"
                                           << "home/.codex"
                                           << "claude-config";
        QTest::newRow("both") << "codex-home"
                              << "claude-config"
                              << "codex-home"
                              << "claude-config";
        QTest::newRow("CODEX_HOME through a link") << "codex-link"
                                                   << "-"
                                                   << "codex-home"
                                                   << "home/.claude";
    }
    void agentVariablesMoveTheFilesReadAndWritten() {
        QFETCH(QString, codexVariable);
        QFETCH(QString, claudeVariable);
        QFETCH(QString, codexFolder);
        QFETCH(QString, claudeFolder);
        QTemporaryDir dir;
        const QString root = QFileInfo(dir.path()).canonicalFilePath();
        const QByteArray codexFile = "[plugins.\"default@m\"]\nenabled = true\n";
        const QByteArray claudeFile = "{\"enabledPlugins\": {\"default@m\": true}}";
        for (const QString& folder : {QStringLiteral("home/.codex"), QStringLiteral("codex-home")})
            QVERIFY(TestSupport::writeFile(root + "/" + folder + "/config.toml", codexFile));
        for (const QString& folder : {QStringLiteral("home/.claude"), QStringLiteral("claude-config")})
            QVERIFY(TestSupport::writeFile(root + "/" + folder + "/settings.json", claudeFile));
        QVERIFY(TestSupport::makeSymlink(root + "/codex-home", root + "/codex-link"));
        const QStringList before = TestSupport::snapshotTree(root);

        const QByteArray savedCodex = qgetenv("CODEX_HOME");
        const QByteArray savedClaude = qgetenv("CLAUDE_CONFIG_DIR");
        const bool hadCodex = qEnvironmentVariableIsSet("CODEX_HOME");
        const bool hadClaude = qEnvironmentVariableIsSet("CLAUDE_CONFIG_DIR");
        const auto set = [&](const char* name, const QString& value) {
            if (value == "-")
                qunsetenv(name);
            else
                qputenv(name, value.isEmpty() ? QByteArray() : QFile::encodeName(root + "/" + value));
        };
        set("CODEX_HOME", codexVariable);
        set("CLAUDE_CONFIG_DIR", claudeVariable);
        const auto restore = qScopeGuard([&] {
            hadCodex ? qputenv("CODEX_HOME", savedCodex) : qunsetenv("CODEX_HOME");
            hadClaude ? qputenv("CLAUDE_CONFIG_DIR", savedClaude) : qunsetenv("CLAUDE_CONFIG_DIR");
        });
        const PluginConfigManager manager(AgentHomes::fromProcess(root + "/home"));
        const QString codexPath = root + "/" + codexFolder + "/config.toml";
        const QString claudePath = root + "/" + claudeFolder + "/settings.json";
        QCOMPARE(manager.codexConfigURL(), codexPath);
        QCOMPARE(manager.claudeSettingsURL(), claudePath);

        manager.setCodexPluginEnabled("default@m", false);
        manager.setClaudePluginEnabled("default@m", false);
        QStringList changed;
        const QStringList after = TestSupport::snapshotTree(root);
        for (const QString& line : after) {
            if (!before.contains(line))
                changed.append(line.section(" -> ", 0, 0));
        }
        QStringList expected{claudeFolder + "/settings.json", codexFolder + "/config.toml"};
        changed.sort();
        expected.sort();
        QCOMPARE(changed, expected);
        const QList<PluginItem> items = manager.loadAllPlugins();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.at(0).configURL, codexPath);
        QCOMPARE(items.at(1).configURL, claudePath);
        QVERIFY(!items.at(0).isEnabled && !items.at(1).isEnabled);
    }

    void itemSplitsKey_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<std::optional<QString>>("marketplace");
        QTest::newRow("name@market") << "notes@market"
                                     << "notes" << std::optional<QString>("market");
        QTest::newRow("further @ stay in marketplace") << "a@b@c"
                                                       << "a" << std::optional<QString>("b@c");
        QTest::newRow("leading @ skipped") << "@x"
                                           << "x" << std::optional<QString>();
        QTest::newRow("trailing @ ignored") << "x@"
                                            << "x" << std::optional<QString>();
        QTest::newRow("only @") << "@"
                                << "@" << std::optional<QString>();
        QTest::newRow("only @@") << "@@"
                                 << "@@" << std::optional<QString>();
        QTest::newRow("several leading and separating @") << "@@a@@b"
                                                          << "a" << std::optional<QString>("@b");
        QTest::newRow("no @") << "plain"
                              << "plain" << std::optional<QString>();
        QTest::newRow("empty") << ""
                               << "" << std::optional<QString>();
        QTest::newRow("unicode") << "unicode-名前@市场"
                                 << "unicode-名前" << std::optional<QString>("市场");
    }
    void itemSplitsKey() {
        QFETCH(QString, key);
        QFETCH(QString, displayName);
        QFETCH(std::optional<QString>, marketplace);
        const PluginItem item(PluginProvider::claude, key, true, "/h/.claude/settings.json");
        QCOMPARE(item.id, "claude:" + key);
        QCOMPARE(item.pluginKey, key);
        QCOMPARE(item.displayName, displayName);
        QCOMPARE(item.marketplace, marketplace);
        QCOMPARE(item.provider, PluginProvider::claude);
        QVERIFY(item.isEnabled);
        QCOMPARE(item.configURL, "/h/.claude/settings.json");
    }

    void itemsCompareAndHashByAllFields() {
        const PluginItem on(PluginProvider::codex, "notes@m", true, "/a");
        PluginItem off = on;
        off.isEnabled = false;
        const PluginItem otherProvider(PluginProvider::claude, "notes@m", true, "/a");
        QVERIFY(on == PluginItem(PluginProvider::codex, "notes@m", true, "/a"));
        QVERIFY(on != off);
        QVERIFY(on != otherProvider);
        QVERIFY(on != PluginItem(PluginProvider::codex, "notes@m", true, "/b"));
        QCOMPARE(qHash(on), qHash(PluginItem(PluginProvider::codex, "notes@m", true, "/a")));
        const QSet<PluginItem> set{on, off, otherProvider, PluginItem(PluginProvider::codex, "notes@m", true, "/a")};
        QCOMPARE(set.size(), 3);
    }

    // Each way a switch fails, met the way a user meets it: the list was read, then the file was deleted, broken
    // or edited by hand, and the plugin is switched from the list. The message names the file (and the place in
    // it) or the plugin, the list reports a file it cannot read in the same words, and the file keeps its bytes.
    void eachFailureTellsTheUserWhatAndWhere_data() {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QByteArray>("content"); // null: no file
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message"); // %1: the file's path
        QTest::addColumn<bool>("listReportsIt");
        using Kind = PluginConfigError::Kind;
        QTest::newRow("Codex file deleted")
            << "codex" << QByteArray() << "notes" << int(Kind::configFileNotFound) << "未找到插件配置文件：%1" << false;
        QTest::newRow("Claude file deleted") << "claude" << QByteArray() << "notes@market"
                                             << int(Kind::configFileNotFound) << "未找到插件配置文件：%1" << false;
        QTest::newRow("Codex file no longer TOML")
            << "codex" << QByteArray("[plugins.notes]\nenabled = false\nenabled = true\n") << "notes"
            << int(Kind::invalidConfigFormat)
            << "插件配置文件格式异常：%1 第 3 行第 15 列不是有效的 TOML：键“enabled”重复定义" << true;
        QTest::newRow("Claude file no longer JSON")
            << "claude" << QByteArray("{\"enabledPlugins\": {") << "notes@market" << int(Kind::invalidConfigFormat)
            << "插件配置文件格式异常：%1 第 1 行第 21 列不是有效的 JSON：成员名必须是字符串" << true;
        QTest::newRow("Claude settings inside a list")
            << "claude" << QByteArray(R"([{"enabledPlugins": {"notes@market": true}}])") << "notes@market"
            << int(Kind::invalidConfigFormat) << "插件配置文件格式异常：settings.json 根节点不是 JSON 对象" << true;
        QTest::newRow("Codex plugin removed by hand")
            << "codex" << QByteArray("[plugins.other]\nenabled = true\n") << "notes" << int(Kind::pluginNotFound)
            << "未在配置文件中找到插件项：notes" << false;
        QTest::newRow("Codex switch only in a dotted key")
            << "codex" << QByteArray("[plugins]\n\"notes\".enabled = false\n") << "notes" << int(Kind::uneditableConfig)
            << "无法安全地修改插件配置文件，文件未改动：%1 中的插件“notes”没有自己的 [plugins.\"notes\"] 表头"
               "（由点号键或内联表定义），请手动修改"
            << false;
    }
    void eachFailureTellsTheUserWhatAndWhere() {
        QFETCH(QString, provider);
        QFETCH(QByteArray, content);
        QFETCH(QString, key);
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(bool, listReportsIt);
        Home home;
        const bool codex = provider == "codex";
        const QString path = codex ? home.codexPath() : home.claudePath();
        if (!content.isNull())
            QVERIFY(TestSupport::writeFile(path, content));
        const QString expected = message.contains("%1") ? message.arg(path) : message;
        const PluginConfigManager manager = home.manager();

        QList<PluginLoadProblem> problems;
        QVERIFY_THROWS_NO_EXCEPTION(manager.loadAllPlugins(&problems));
        QStringList reported;
        for (const PluginLoadProblem& problem : std::as_const(problems))
            reported << problem.message;
        QCOMPARE(reported, listReportsIt ? QStringList{expected} : QStringList());

        // The item as the list showed it before the file changed.
        const PluginItem item(codex ? PluginProvider::codex : PluginProvider::claude, key, false, path);
        try {
            manager.setPluginEnabled(item, true);
            QFAIL("the switch went through");
        } catch (const PluginConfigError& error) {
            QCOMPARE(int(error.kind()), kind);
            QCOMPARE(error.description(), expected);
            // Logs and the command line, which take the standard text, get the same words.
            QCOMPARE(QString::fromUtf8(error.what()), expected);
        } catch (const std::exception& other) {
            QFAIL(qPrintable("another error: " + QString::fromUtf8(other.what())));
        }
        QCOMPARE(QFileInfo::exists(path), !content.isNull());
        QCOMPARE(TestSupport::readFile(path), content);
    }

    void parseSectionHeader_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<std::optional<QString>>("key");
        const auto none = std::optional<QString>();
        QTest::newRow("double-quoted key") << "[plugins.\"notes@market\"]" << std::optional<QString>("notes@market");
        QTest::newRow("single-quoted, inner spaces") << "[ plugins.'notes' ]" << std::optional<QString>("notes");
        QTest::newRow("dotted header names a table inside a plugin") << "[plugins.alpha.beta]" << none;
        QTest::newRow("quoted key then a sub-table") << "[plugins.\"a\".sub]" << none;
        QTest::newRow("dots inside quotes are part of the key")
            << "[plugins.\"a.b@m\"]" << std::optional<QString>("a.b@m");
        QTest::newRow("mismatched quotes") << "[plugins.\"a']" << none;
        QTest::newRow("space after prefix") << "[plugins. \"x@y\" ]" << std::optional<QString>("x@y");
        QTest::newRow("quoted plugins part") << "[\"plugins\".'x@y']" << std::optional<QString>("x@y");
        QTest::newRow("tabs and spaces around line") << " \t[plugins.x]\t " << std::optional<QString>("x");
        QTest::newRow("escapes decoded") << "[plugins.\"a\\\"b\\u0040m\"]" << std::optional<QString>("a\"b@m");
        QTest::newRow("literal key keeps backslashes") << "[plugins.'a\\b']" << std::optional<QString>("a\\b");
        QTest::newRow("bare plugins table") << "[plugins]" << none;
        QTest::newRow("wrong prefix") << "[plugin.notes]" << none;
        QTest::newRow("array of tables") << "[[plugins.notes]]" << none;
        QTest::newRow("empty quoted key") << "[plugins.\"\"]" << none;
        QTest::newRow("lone quote") << "[plugins.\"]" << none;
        QTest::newRow("nothing after prefix") << "[plugins.  ]" << none;
        QTest::newRow("comment after the header") << "[plugins.notes] # x" << std::optional<QString>("notes");
        QTest::newRow("text after the header") << "[plugins.notes] x" << none;
        QTest::newRow("space before the dot") << "[plugins .notes]" << std::optional<QString>("notes");
        QTest::newRow("empty brackets") << "[]" << none;
        QTest::newRow("not a header") << "plugins.notes = 1" << none;
    }
    void parseSectionHeader() {
        QFETCH(QString, line);
        QFETCH(std::optional<QString>, key);
        QCOMPARE(PluginConfigManager::parseCodexPluginSectionHeader(line), key);
    }

    void parseEnabledAssignment_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<std::optional<bool>>("value");
        const auto none = std::optional<bool>();
        QTest::newRow("true") << "enabled = true" << std::optional<bool>(true);
        QTest::newRow("no spaces") << "enabled=true" << std::optional<bool>(true);
        QTest::newRow("false with comment") << "enabled = false # note" << std::optional<bool>(false);
        QTest::newRow("comment without space") << "enabled = true#x" << std::optional<bool>(true);
        QTest::newRow("tabs") << "\tenabled\t=\tfalse\t" << std::optional<bool>(false);
        QTest::newRow("several hashes") << "enabled = true # a # b" << std::optional<bool>(true);
        QTest::newRow("commented out") << "# enabled = true" << none;
        QTest::newRow("quoted string") << "enabled = \"true\"" << none;
        QTest::newRow("other word") << "enabled = yes" << none;
        QTest::newRow("capitalised") << "enabled = True" << none;
        QTest::newRow("value only a comment") << "enabled = # true" << none;
        QTest::newRow("double equals") << "enabled == true" << none;
        QTest::newRow("other key") << "enabled_by_default = true" << none;
        QTest::newRow("dotted key") << "mcp.enabled = true" << none;
        QTest::newRow("quoted key") << "\"enabled\" = true" << std::optional<bool>(true);
        QTest::newRow("literal-quoted key") << "'enabled' = false" << std::optional<bool>(false);
        QTest::newRow("dotted key below enabled") << "enabled.x = true" << none;
        QTest::newRow("multi-line string") << "enabled = \"\"\"true\"\"\"" << none;
        QTest::newRow("no equals") << "enabled true" << none;
        QTest::newRow("empty") << "" << none;
    }
    void parseEnabledAssignment() {
        QFETCH(QString, line);
        QFETCH(std::optional<bool>, value);
        QCOMPARE(PluginConfigManager::parseEnabledAssignment(line), value);
    }

    void loadCodexPlugins_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("quoted key switched on")
            << QByteArray("[plugins.\"notes@market\"]\nenabled = true\n") << QStringList{"notes@market=on"};
        QTest::newRow("no enabled line is off") << QByteArray("[plugins.a]\nsource = \"x\"\n") << QStringList{"a=off"};
        QTest::newRow("non-boolean value is off")
            << QByteArray("[plugins.a]\nenabled = \"yes\"\n") << QStringList{"a=off"};
        QTest::newRow("commented assignment ignored")
            << QByteArray("[plugins.a]\nenabled = true\n# enabled = false\n") << QStringList{"a=on"};
        QTest::newRow("header with comment is a header")
            << QByteArray("[plugins.a]\n[plugins.b] # x\nenabled = true\n") << QStringList{"a=off", "b=on"};
        QTest::newRow("enabled outside plugin sections ignored")
            << QByteArray("enabled = true\n[mcp_servers.x]\nenabled = true\n[plugins.a]\n[tools]\nenabled = true\n")
            << QStringList{"a=off"};
        QTest::newRow("array of tables is no plugin")
            << QByteArray("[[plugins.a]]\nenabled = true\n[plugins.b]\n") << QStringList{"b=off"};
        QTest::newRow("sub-table's enabled is not the plugin's")
            << QByteArray("[plugins.\"f@m\".mcp_servers.x]\nenabled = true\n") << QStringList{"f@m=off"};
        QTest::newRow("quoted and dotted keys")
            << QByteArray("[plugins]\n\"d@m\".enabled = true\n\"i@m\" = { enabled = true }\n'r@m'.enabled = false\n"
                          "[plugins.\"q@m\"]\n\"enabled\" = true\n[plugins.t]\nenabled.x = true\n")
            << QStringList{"d@m=on", "i@m=on", "q@m=on", "r@m=off", "t=off"};
        QTest::newRow("dotted key at the top") << QByteArray("plugins.'r@m'.enabled = true\n") << QStringList{"r@m=on"};
        QTest::newRow("header lines inside strings and arrays are no headers")
            << QByteArray(
                   "[plugins.a]\nnote = \"\"\"\n[plugins.fake]\nenabled = true\n\"\"\"\nlist = [\n  [\"x\"],\n]\n"
                   "enabled = true\n")
            << QStringList{"a=on"};
        QTest::newRow("sorted case-insensitively") << QByteArray("[plugins.beta]\n[plugins.Alpha]\n[plugins.gamma]\n")
                                                   << QStringList{"Alpha=off", "beta=off", "gamma=off"};
        QTest::newRow("equal display names keep file order")
            << QByteArray("[plugins.\"x@m2\"]\n[plugins.\"x@m1\"]\n[plugins.\"@x\"]\n[plugins.w]\n")
            << QStringList{"w=off", "x@m2=off", "x@m1=off", "@x=off"};
        QTest::newRow("CRLF endings") << QByteArray(
                                             "[plugins.a]\r\nenabled = true\r\n\r\n[plugins.b]\r\nenabled = false\r\n")
                                      << QStringList{"a=on", "b=off"};
        QTest::newRow("last line without line feed")
            << QByteArray("[plugins.a]\nenabled = true") << QStringList{"a=on"};
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[plugins.a]\nenabled = true\n")
                                         << QStringList{"a=on"};
        QTest::newRow("empty file") << QByteArray() << QStringList{};
    }
    void loadCodexPlugins() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, expected);
        Home home;
        QVERIFY(TestSupport::writeFile(home.codexPath(), content));
        QList<PluginItem> items;
        QVERIFY_THROWS_NO_EXCEPTION(items = home.manager().loadCodexPlugins());
        QCOMPARE(summary(items), expected);
        for (const PluginItem& item : items) {
            QCOMPARE(item.provider, PluginProvider::codex);
            QCOMPARE(item.configURL, home.codexPath());
        }
    }

    void loadCodexItemHasDerivedFields() {
        Home home;
        QVERIFY(TestSupport::writeFile(home.codexPath(), "[plugins.\"notes@market\"]\nenabled = true\n"));
        const QList<PluginItem> items = home.manager().loadCodexPlugins();
        QCOMPARE(items, QList<PluginItem>{PluginItem(PluginProvider::codex, "notes@market", true, home.codexPath())});
        QCOMPARE(items.first().id, "codex:notes@market");
        QCOMPARE(items.first().displayName, "notes");
        QCOMPARE(items.first().marketplace, "market");
    }

    void missingFilesLoadEmptyButRefuseSwitch() {
        Home home;
        const PluginConfigManager manager = home.manager();
        QVERIFY(manager.loadCodexPlugins().isEmpty());
        QVERIFY(manager.loadClaudePlugins().isEmpty());
        QVERIFY(manager.loadAllPlugins().isEmpty());
        QCOMPARE(errorOf<PluginConfigError>([&] { manager.setCodexPluginEnabled("a", true); }),
                 "未找到插件配置文件：" + home.codexPath());
        QCOMPARE(errorOf<PluginConfigError>([&] { manager.setClaudePluginEnabled("a", true); }),
                 "未找到插件配置文件：" + home.claudePath());
        // A dangling link is nothing to edit either, and must not be replaced by a regular file.
        QVERIFY(TestSupport::makeSymlink(home.dir.path() + "/nowhere.toml", home.codexPath()));
        QVERIFY(manager.loadCodexPlugins().isEmpty());
        QVERIFY(errorOf<PluginConfigError>([&] { manager.setCodexPluginEnabled("a", true); }).has_value());
        QCOMPARE(FileSystem::entryType(home.codexPath()), FileSystem::FileType::symlink);
        QVERIFY(!QFileInfo::exists(home.dir.path() + "/nowhere.toml"));
    }

    void setCodexPluginEnabledEditsOneLine_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("existing line replaced") << QByteArray("[plugins.notes]\nenabled = false\n") << "notes" << true
                                                << QByteArray("[plugins.notes]\nenabled = true\n");
        QTest::newRow("inserted after last key line, before blank line")
            << QByteArray("[plugins.notes]\nsource = 1\n\n[other]\n") << "notes" << true
            << QByteArray("[plugins.notes]\nsource = 1\nenabled = true\n\n[other]\n");
        QTest::newRow("last line without line feed")
            << QByteArray("[plugins.notes]") << "notes" << true << QByteArray("[plugins.notes]\nenabled = true");
        QTest::newRow("indentation and trailing comment replaced")
            << QByteArray("[plugins.notes]\n  enabled = false  # old\n") << "notes" << true
            << QByteArray("[plugins.notes]\nenabled = true\n");
        QTest::newRow("non-boolean value replaced, not duplicated")
            << QByteArray("[plugins.notes]\nenabled = \"yes\"\nsource = 1\n") << "notes" << true
            << QByteArray("[plugins.notes]\nenabled = true\nsource = 1\n");
        QTest::newRow("empty section directly before next header")
            << QByteArray("[plugins.notes]\n[plugins.other]\nenabled = true\n") << "notes" << false
            << QByteArray("[plugins.notes]\nenabled = false\n[plugins.other]\nenabled = true\n");
        QTest::newRow("comments between sections stay after the new line")
            << QByteArray("# head\n[plugins.notes]\nsource = 1 # why\n# about other\n\n[other]\nx = 1\n") << "notes"
            << true
            << QByteArray(
                   "# head\n[plugins.notes]\nsource = 1 # why\nenabled = true\n# about other\n\n[other]\nx = 1\n");
        QTest::newRow("same value still written") << QByteArray("[plugins.notes]\nenabled = true\n") << "notes" << true
                                                  << QByteArray("[plugins.notes]\nenabled = true\n");
        QTest::newRow("enabled of other sections untouched")
            << QByteArray("[mcp]\nenabled = false\n[plugins.\"a@m\"]\nx = 1\n[plugins.b]\nenabled = false\n") << "a@m"
            << true
            << QByteArray(
                   "[mcp]\nenabled = false\n[plugins.\"a@m\"]\nx = 1\nenabled = true\n[plugins.b]\nenabled = false\n");
        QTest::newRow("header with comment ends the section")
            << QByteArray("[plugins.notes]\n[plugins.b] # x\n\n[c]\n") << "notes" << true
            << QByteArray("[plugins.notes]\nenabled = true\n[plugins.b] # x\n\n[c]\n");
        QTest::newRow("header with comment is the section") << QByteArray("[plugins.notes] # x\n") << "notes" << true
                                                            << QByteArray("[plugins.notes] # x\nenabled = true\n");
        QTest::newRow("quoted key replaced")
            << QByteArray("[plugins.notes]\n\"enabled\" = false # q\nx = 1\n") << "notes" << true
            << QByteArray("[plugins.notes]\nenabled = true\nx = 1\n");
        QTest::newRow("multi-line value replaced whole")
            << QByteArray("[plugins.notes]\nenabled = [\n  true,\n  [\"a\"],\n] # list\nx = 1\n") << "notes" << false
            << QByteArray("[plugins.notes]\nenabled = false\nx = 1\n");
        QTest::newRow("inserted after a multi-line value")
            << QByteArray("[plugins.notes]\ns = '''\n[plugins.other]\n'''\n\n[plugins.other]\n") << "notes" << true
            << QByteArray("[plugins.notes]\ns = '''\n[plugins.other]\n'''\nenabled = true\n\n[plugins.other]\n");
        QTest::newRow("sub-table header ends the section")
            << QByteArray("[plugins.notes]\nx = 1\n[plugins.notes.mcp]\nenabled = false\n") << "notes" << true
            << QByteArray("[plugins.notes]\nx = 1\nenabled = true\n[plugins.notes.mcp]\nenabled = false\n");
        QTest::newRow("CRLF kept") << QByteArray("a = 1\r\n[plugins.notes]\r\nx = 1\r\n\r\n[b]\r\n") << "notes" << true
                                   << QByteArray("a = 1\r\n[plugins.notes]\r\nx = 1\r\nenabled = true\r\n\r\n[b]\r\n");
        QTest::newRow("LF gets no carriage return") << QByteArray("[plugins.notes]\nx = 1\n") << "notes" << false
                                                    << QByteArray("[plugins.notes]\nx = 1\nenabled = false\n");
        QTest::newRow("mixed endings each kept")
            << QByteArray("[a]\nk = 1\r\n[plugins.notes]\nenabled = false\n") << "notes" << true
            << QByteArray("[a]\nk = 1\r\n[plugins.notes]\nenabled = true\n");
        QTest::newRow("inserted line takes its neighbour's ending")
            << QByteArray("[a]\r\n[plugins.notes]\nx = 1\n") << "notes" << true
            << QByteArray("[a]\r\n[plugins.notes]\nx = 1\nenabled = true\n");
        QTest::newRow("CRLF string value replaced")
            << QByteArray("[plugins.notes]\r\nenabled = \"\"\"a\r\nb\"\"\"\r\n") << "notes" << true
            << QByteArray("[plugins.notes]\r\nenabled = true\r\n");
        QTest::newRow("byte-order mark and unicode kept")
            << QByteArray("\xEF\xBB\xBF# caf\xC3\xA9\n[plugins.\"n\xE5\x90\x8D@m\"]\n") << QString("n名@m") << true
            << QByteArray("\xEF\xBB\xBF# caf\xC3\xA9\n[plugins.\"n\xE5\x90\x8D@m\"]\nenabled = true\n");
    }
    void setCodexPluginEnabledEditsOneLine() {
        QFETCH(QByteArray, before);
        QFETCH(QString, key);
        QFETCH(bool, enabled);
        QFETCH(QByteArray, after);
        Home home;
        QVERIFY(TestSupport::writeFile(home.codexPath(), before));
        // A row that throws fails alone, with the error's text, and the rows after it still run.
        QVERIFY_THROWS_NO_EXCEPTION(home.manager().setCodexPluginEnabled(key, enabled));
        QCOMPARE(TestSupport::readFile(home.codexPath()), after);
        // The listing agrees with what was written.
        QList<PluginItem> items;
        QVERIFY_THROWS_NO_EXCEPTION(items = home.manager().loadCodexPlugins());
        const auto item =
            std::find_if(items.begin(), items.end(), [&](const PluginItem& i) { return i.pluginKey == key; });
        QVERIFY(item != items.end());
        QCOMPARE(item->isEnabled, enabled);
    }

    void setCodexRefusalLeavesFileUntouched_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("message");
        QTest::newRow("no section") << QByteArray("[plugins.other]\r\nenabled = true\n# notes\n") << "notes"
                                    << "未在配置文件中找到插件项：notes";
        QTest::newRow("display name is not the key")
            << QByteArray("[plugins.\"notes@market\"]\nenabled = true\n") << "notes"
            << "未在配置文件中找到插件项：notes";
        QTest::newRow("array of tables is no section") << QByteArray("[[plugins.notes]]\nenabled = true\n") << "notes"
                                                       << "未在配置文件中找到插件项：notes";
        QTest::newRow("only mentioned in a comment") << QByteArray("# [plugins.notes]\n") << "notes"
                                                     << "未在配置文件中找到插件项：notes";
        QTest::newRow("empty file") << QByteArray() << "a@b"
                                    << "未在配置文件中找到插件项：a@b";
        QTest::newRow("not UTF-8") << QByteArray("[plugins.notes]\n# \xC3\x28\n") << "notes"
                                   << "不是有效的 UTF-8 文本: %1";
        const QString malformed = "插件配置文件格式异常：%1 第 %2不是有效的 TOML：%3";
        QTest::newRow("duplicate key") << QByteArray("[plugins.notes]\nenabled = false\nenabled = true\n") << "notes"
                                       << malformed.arg("%1", "3 行第 15 列", "键“enabled”重复定义");
        QTest::newRow("duplicate table") << QByteArray("[plugins.notes]\n[plugins.notes]\n") << "notes"
                                         << malformed.arg("%1", "2 行第 16 列", "表“plugins.notes”重复定义");
        QTest::newRow("table and array of tables") << QByteArray("[plugins.notes]\n[[plugins.notes]]\n") << "notes"
                                                   << malformed.arg("%1", "2 行第 18 列", "表“plugins.notes”重复定义");
        QTest::newRow("lone carriage return") << QByteArray("[x]\rk = 1\n[plugins.notes]\n") << "notes"
                                              << malformed.arg("%1", "1 行第 4 列", "一行只能有一个语句");
        QTest::newRow("unterminated multi-line string")
            << QByteArray("[plugins.notes]\nx = \"\"\"\n[plugins.b]\n") << "notes"
            << malformed.arg("%1", "4 行第 1 列", "字符串没有结束");
        QTest::newRow("unterminated array") << QByteArray("[plugins.notes]\nx = [\n1,\n") << "notes"
                                            << malformed.arg("%1", "4 行第 1 列", "数组没有结束");
        QTest::newRow("bare word value") << QByteArray("[plugins.notes]\nenabled = yes\n") << "notes"
                                         << malformed.arg("%1", "2 行第 14 列", "无法识别的值“yes”");
        // A table that dotted keys made is closed with its section; tomllib refuses a header naming it again.
        QTest::newRow("dotted-key table reopened by a header")
            << QByteArray("[plugins.notes]\nmcp.x = 1\n[plugins.notes.mcp]\n") << "notes"
            << malformed.arg("%1", "3 行第 20 列", "表“plugins.notes.mcp”重复定义");
        QTest::newRow("deeper dotted-key table reopened by a header")
            << QByteArray("[plugins.notes]\nmcp.x.y = 1\n[plugins.notes.mcp.x]\n") << "notes"
            << malformed.arg("%1", "3 行第 22 列", "表“plugins.notes.mcp.x”重复定义");
        QTest::newRow("top-level dotted-key table reopened by a header")
            << QByteArray("plugins.notes.x = 1\n[plugins.notes]\n") << "notes"
            << malformed.arg("%1", "2 行第 16 列", "表“plugins.notes”重复定义");
        QTest::newRow("header's table extended by a dotted key")
            << QByteArray("[plugins.notes.mcp]\n[plugins.notes]\nmcp.x = 1\n") << "notes"
            << malformed.arg("%1", "3 行第 10 列", "键“mcp”重复定义");
        // Each of these is a few dozen kilobytes; read without a limit, every one overflows the stack.
        const QString tooDeep = "嵌套超过 512 层";
        QTest::newRow("arrays 20000 deep")
            << QByteArray("[plugins.notes]\nx = ") + QByteArray(20000, '[') + QByteArray(20000, ']') + "\n"
            << "notes" << malformed.arg("%1", "2 行第 514 列", tooDeep);
        QTest::newRow("inline tables 20000 deep")
            << QByteArray("x = ") + QByteArray("{a = ").repeated(20000) + "1" + QByteArray(20000, '}') + "\n"
            << "notes" << malformed.arg("%1", "1 行第 2560 列", tooDeep);
        QTest::newRow("arrays and inline tables mixed")
            << QByteArray("x = ") + QByteArray("[{a = ").repeated(10000) + "1" + QByteArray("}]").repeated(10000)
            << "notes" << malformed.arg("%1", "1 行第 1536 列", tooDeep);
        QTest::newRow("dotted key of 20000 parts")
            << QByteArray("a") + QByteArray(".a").repeated(19999) + " = 1\n" << "notes"
            << malformed.arg("%1", "1 行第 1025 列", tooDeep);
        QTest::newRow("header of 20000 parts")
            << QByteArray("[a") + QByteArray(".a").repeated(19999) + "]\n" << "notes"
            << malformed.arg("%1", "1 行第 1026 列", tooDeep);
        QTest::newRow("deep key inside a deep section")
            << QByteArray("[a") + QByteArray(".a").repeated(299) + "]\n" + "b" + QByteArray(".b").repeated(299) +
                   " = 1\n"
            << "notes" << malformed.arg("%1", "2 行第 425 列", tooDeep);
        const QString uneditable = "无法安全地修改插件配置文件，文件未改动：%1 中的插件“%2”%3，请手动修改";
        const QString noHeader = "没有自己的 [plugins.\"notes\"] 表头（由点号键或内联表定义）";
        QTest::newRow("switch in a dotted key") << QByteArray("[plugins]\n\"notes\".enabled = false\n") << "notes"
                                                << uneditable.arg("%1", "notes", noHeader);
        QTest::newRow("switch in an inline table") << QByteArray("plugins = { notes = { enabled = false } }\n")
                                                   << "notes" << uneditable.arg("%1", "notes", noHeader);
        QTest::newRow("plugin known only by its sub-table") << QByteArray("[plugins.notes.mcp]\nenabled = false\n")
                                                            << "notes" << uneditable.arg("%1", "notes", noHeader);
        QTest::newRow("enabled made a table by a dotted key")
            << QByteArray("[plugins.notes]\nenabled.x = 1\n") << "notes"
            << uneditable.arg("%1", "notes", "的 enabled 不是一条简单的赋值（第 2 行）");
        QTest::newRow("enabled made a table by quoted dotted keys")
            << QByteArray("[plugins.notes]\n\"enabled\".\"x\" = 1\n\"enabled\".y = 2\n") << "notes"
            << uneditable.arg("%1", "notes", "的 enabled 不是一条简单的赋值（第 2 行）");
        QTest::newRow("enabled made a table by a header")
            << QByteArray("[plugins.notes]\n[plugins.notes.enabled]\nx = 1\n") << "notes"
            << uneditable.arg("%1", "notes", "的 enabled 不是一条简单的赋值（第 2 行）");
    }
    void setCodexRefusalLeavesFileUntouched() {
        QFETCH(QByteArray, content);
        QFETCH(QString, key);
        QFETCH(QString, message);
        Home home;
        QVERIFY(TestSupport::writeFile(home.codexPath(), content));
        const PluginConfigManager manager = home.manager();
        const std::optional<QString> error = errorOf<CorvalaError>([&] { manager.setCodexPluginEnabled(key, true); });
        QVERIFY(error.has_value());
        if (!message.isEmpty())
            QCOMPARE(*error, message.contains("%1") ? message.arg(home.codexPath()) : message);
        QCOMPARE(TestSupport::readFile(home.codexPath()), content);
        QCOMPARE(QDir(home.dir.path() + "/.codex").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"config.toml"});
    }

    // Every shape of a valid file: the listing is what a real TOML reader sees, and each switch either changes
    // exactly that one value (the file still parses) or is refused with the file left as it was.
    void codexEditsAgreeWithATomlReader_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("editable");
        auto row = [](const char* name, const QByteArray& content, const QString& key, bool editable) {
            QTest::newRow(name) << content << key << editable;
        };
        row("quoted enabled key", "[plugins.\"a@m\"]\n\"enabled\" = false\n", "a@m", true);
        row("literal-quoted enabled key", "[plugins.\"a@m\"]\n'enabled' = false\nx = 1\n", "a@m", true);
        row("dotted key below enabled", "[plugins.\"a@m\"]\nenabled.x = 1\n", "a@m", false);
        row("quoted dotted key below enabled", "[plugins.\"a@m\"]\n\"enabled\".\"x\" = 1\n", "a@m", false);
        row("multi-line basic string value",
            "[plugins.\"a@m\"]\nenabled = \"\"\"\nyes\n[plugins.\"b@m\"]\n\"\"\"\n"
            "after = 1\n[plugins.\"b@m\"]\nenabled = true\n",
            "a@m", true);
        row("multi-line literal string value", "[plugins.\"a@m\"]\nenabled = '''\n[x]\n'''  # c\n", "a@m", true);
        row("array value over lines", "[plugins.\"a@m\"]\nenabled = [\n  true, # first\n  [\"a\"],\n]\nx = 1\n", "a@m",
            true);
        row("header-looking line in a multi-line string",
            "[plugins.\"a@m\"]\nnote = \"\"\"\n[plugins.\"b@m\"]\nenabled = true\n\"\"\"\n", "a@m", true);
        row("header-looking line in a literal string before the section",
            "x = '''\n[plugins.\"a@m\"]\nenabled = true\n'''\n[plugins.\"a@m\"]\n", "a@m", true);
        row("comment after a header, toggling the section before",
            "[plugins.\"a@m\"]\nenabled = false\n[plugins.\"b@m\"] # note\nenabled = true\n", "a@m", true);
        row("comment after a header, section without enabled",
            "[plugins.\"a@m\"]\n[plugins.\"b@m\"] # note\nenabled = true\n", "a@m", true);
        row("comment after the target's header", "[plugins.\"a@m\"] # note\nx = 1\n[plugins.\"b@m\"]\n", "a@m", true);
        row("table-looking line inside an array", "[plugins.\"a@m\"]\nlist = [\n[\"a\"],\n]\n", "a@m", true);
        row("escaped quote and hash in a string", "[plugins.a]\ns = \"x \\\" # [plugins.b]\"\n[plugins.b]\n", "a",
            true);
        row("line continuation in a string", "[plugins.a]\nd = \"\"\"\\\n  [plugins.b]\\\n\"\"\"\n", "a", true);
        row("quotes closing a multi-line string", "[plugins.a]\nq = \"\"\"x\"\"\"\"\n[plugins.b]\nenabled = false\n",
            "b", true);
        row("dots inside a quoted plugin key", "[plugins.\"a.b@m\"]\nenabled = true\n", "a.b@m", true);
        row("escapes in a plugin key", "[plugins.\"a\\u0040m\"]\nenabled = true\n", "a@m", true);
        row("spaces around the dots of a header", "[ plugins . \"a@m\" ]  # c\n  enabled = true\n", "a@m", true);
        row("sub-table before the plugin's header",
            "[plugins.\"a@m\".mcp.x]\nenabled = true\n[plugins.\"a@m\"]\nsource = 1\n", "a@m", true);
        row("sub-table after the plugin's header",
            "[plugins.\"a@m\"]\nsource = 1\n[plugins.\"a@m\".mcp]\nenabled = true\n", "a@m", true);
        row("datetime with a space", "[plugins.a]\nsince = 1979-05-27 07:32:00Z\n", "a", true);
        row("array of tables elsewhere", "[[hooks.x]]\nenabled = false\n[plugins.a]\n[[hooks.x]]\n", "a", true);
        row("CRLF and a multi-line string", "[plugins.a]\r\nenabled = \"\"\"x\r\ny\"\"\"\r\nz = 1\r\n", "a", true);
        row("dotted plugin key under [plugins]", "[plugins]\n\"a@m\".enabled = true\n", "a@m", false);
        row("dotted key at the top", "plugins.\"a@m\".enabled = false\n", "a@m", false);
        row("inline table", "[plugins]\n\"a@m\" = { enabled = true }\n", "a@m", false);
        row("whole plugins table inline", "plugins = { \"a@m\" = { enabled = true } }\n", "a@m", false);
        row("plugin known only by its sub-table", "[plugins.\"f@m\".mcp_servers.figma]\nenabled = true\n", "f@m",
            false);
        row("enabled as a table header", "[plugins.a]\n[plugins.a.enabled]\nx = 1\n", "a", false);
        row("sub-table below a dotted-key table", "[plugins.a]\nmcp.x = 1\n[plugins.a.mcp.y]\nz = 2\n", "a", true);
        row("nested as deep as allowed", "[plugins.a]\nx = " + QByteArray(509, '[') + QByteArray(509, ']') + "\n",
            "a", true);
    }
    void codexEditsAgreeWithATomlReader() {
        QFETCH(QByteArray, content);
        QFETCH(QString, key);
        QFETCH(bool, editable);
        Home home;
        QVERIFY(TestSupport::writeFile(home.codexPath(), content));
        const PluginConfigManager manager = home.manager();
        QList<PluginItem> listed;
        QVERIFY_THROWS_NO_EXCEPTION(listed = manager.loadCodexPlugins());

        // Switch on, then off, keeping each state for the reader, which then reads all of them in one run.
        QStringList states{home.codexPath() + ".0"};
        QVERIFY(QFile::copy(home.codexPath(), states.last()));
        QList<std::optional<PluginConfigError::Kind>> errors;
        QList<QList<PluginItem>> listings;
        for (const bool enabled : {true, false}) {
            errors.append(pluginErrorKind([&] { manager.setCodexPluginEnabled(key, enabled); }));
            QVERIFY_THROWS_NO_EXCEPTION(listings.append(manager.loadCodexPlugins()));
            states.append(home.codexPath() + "." + QString::number(states.size()));
            QVERIFY(QFile::copy(home.codexPath(), states.last()));
        }
        const auto readings = readWithTomllib(states);
        if (!readings)
            QSKIP("python3 with tomllib is not available");
        QVERIFY2(readings->at(0).has_value(), "the shape itself must be valid TOML");
        QCOMPARE(sortedSummary(listed), tomlPlugins(*readings->at(0)));

        if (!editable) {
            QCOMPARE(errors,
                     QList<std::optional<PluginConfigError::Kind>>(2, PluginConfigError::Kind::uneditableConfig));
            QCOMPARE(TestSupport::readFile(home.codexPath()), content);
            return;
        }
        for (qsizetype step = 1; step < states.size(); ++step) {
            const bool enabled = step == 1;
            QCOMPARE(errors.at(step - 1), std::nullopt);
            QVERIFY2(readings->at(step).has_value(), TestSupport::readFile(states.at(step)).constData());
            // Only the one value changed, and the listing still sees what the reader sees.
            QCOMPARE(*readings->at(step), withSwitch(*readings->at(step - 1), key, enabled));
            QCOMPARE(sortedSummary(listings.at(step - 1)), tomlPlugins(*readings->at(step)));
        }
    }

    // The check every edit passes before it is written, given edits the line rule itself would never make: only
    // the one switch may differ.
    void codexEditCheckRefusesAnyOtherChange_data() {
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<QByteArray>("edited");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("refusal"); // empty: the edit passes
        const QByteArray original = "# mine\n[plugins.a]\nenabled = false\nx = 1\n[plugins.b]\nenabled = true\n";
        const QString changesMore = "无法安全地修改插件配置文件，文件未改动：%1 中的插件“a”的修改会改变其他内容，请手动修改";
        QTest::newRow("the switch alone")
            << original << QByteArray("# mine\n[plugins.a]\nenabled = true\nx = 1\n[plugins.b]\nenabled = true\n")
            << true << QString();
        QTest::newRow("layout and comments are no content")
            << original << QByteArray("[plugins.a]\r\nenabled=true # on\n  x = 1\n\n[plugins.b]\nenabled = true\n")
            << true << QString();
        QTest::newRow("switch added where there was none")
            << QByteArray("[plugins.a]\nx = 1\n") << QByteArray("[plugins.a]\nx = 1\nenabled = false\n") << false
            << QString();
        QTest::newRow("another plugin's switch too")
            << original << QByteArray("# mine\n[plugins.a]\nenabled = true\nx = 1\n[plugins.b]\nenabled = false\n")
            << true << changesMore;
        QTest::newRow("the switch not changed") << original << original << true << changesMore;
        QTest::newRow("the switch's neighbour changed")
            << original << QByteArray("# mine\n[plugins.a]\nenabled = true\nx = 2\n[plugins.b]\nenabled = true\n")
            << true << changesMore;
        QTest::newRow("a value's text changed, not its number")
            << original << QByteArray("# mine\n[plugins.a]\nenabled = true\nx = 0x1\n[plugins.b]\nenabled = true\n")
            << true << changesMore;
        QTest::newRow("a statement lost")
            << original << QByteArray("# mine\n[plugins.a]\nenabled = true\n[plugins.b]\nenabled = true\n") << true
            << changesMore;
        QTest::newRow("a statement added")
            << original
            << QByteArray("# mine\n[plugins.a]\nenabled = true\nx = 1\ny = 1\n[plugins.b]\nenabled = true\n")
            << true << changesMore;
        QTest::newRow("switch written as a string")
            << original
            << QByteArray("# mine\n[plugins.a]\nenabled = \"true\"\nx = 1\n[plugins.b]\nenabled = true\n") << true
            << changesMore;
        QTest::newRow("edit no longer TOML")
            << original << QByteArray("# mine\n[plugins.a]\nenabled = true\nenabled = true\n") << true
            << "无法安全地修改插件配置文件，文件未改动：%1 中的插件“a”的修改会使文件无法解析，请手动修改";
    }
    void codexEditCheckRefusesAnyOtherChange() {
        QFETCH(QByteArray, original);
        QFETCH(QByteArray, edited);
        QFETCH(bool, enabled);
        QFETCH(QString, refusal);
        const QString path = "/home/u/.codex/config.toml";
        const auto error = errorOf<PluginConfigError>([&] {
            PluginConfigManager::verifyCodexEdit(QString::fromUtf8(original), QString::fromUtf8(edited), "a", enabled,
                                                 path);
        });
        QCOMPARE(error, refusal.isEmpty() ? std::nullopt : std::optional<QString>(refusal.arg(path)));
    }

    void unreadableCodexFileFailsLoadButNotLoadAll() {
        Home home;
        QVERIFY(TestSupport::writeFile(home.codexPath(), "[plugins.a]\nenabled = true\n# \xFF\n"));
        QVERIFY(TestSupport::writeFile(home.claudePath(), R"({"enabledPlugins": {"c@m": true}})"));
        QVERIFY_THROWS_EXCEPTION(FileSystemError, home.manager().loadCodexPlugins());
        QCOMPARE(summary(home.manager().loadAllPlugins()), QStringList{"c@m=on"});
    }

    void codexWriteThroughSymlinkKeepsLinkAndMode() {
        Home home;
        const QString real = home.dir.path() + "/dotfiles/codex.toml";
        QVERIFY(TestSupport::writeFile(real, "[plugins.notes]\nenabled = false\n"));
        QVERIFY(::chmod(QFile::encodeName(real).constData(), 0600) == 0);
        QVERIFY(TestSupport::makeDirectory(home.dir.path() + "/.codex"));
        QVERIFY(TestSupport::makeSymlink("../dotfiles/codex.toml", home.codexPath()));
        home.manager().setCodexPluginEnabled("notes", true);
        QCOMPARE(FileSystem::symlinkTarget(home.codexPath()), "../dotfiles/codex.toml");
        QCOMPARE(TestSupport::readFile(real), QByteArray("[plugins.notes]\nenabled = true\n"));
        QCOMPARE(modeOf(real), mode_t(0600));
        QCOMPARE(QDir(home.dir.path() + "/dotfiles").entryList(QDir::Files | QDir::Hidden), QStringList{"codex.toml"});
    }

    void loadClaudePlugins_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("only boolean members")
            << QByteArray(R"({"enabledPlugins": {"notes@market": true, "other": "yes", "n": null, "x@m": false}})")
            << QStringList{"notes@market=on", "x@m=off"};
        QTest::newRow("member missing") << QByteArray(R"({"model": "sonnet"})") << QStringList{};
        QTest::newRow("member not an object") << QByteArray(R"({"enabledPlugins": ["a@m"]})") << QStringList{};
        QTest::newRow("sorted case-insensitively")
            << QByteArray(R"({"enabledPlugins": {"gamma": true, "beta@z": false, "Alpha@a": true}})")
            << QStringList{"Alpha@a=on", "beta@z=off", "gamma=on"};
        QTest::newRow("unicode keys") << QByteArray(R"({"enabledPlugins": {"\u540d@m": true, "\ud83d\ude00": false}})")
                                      << QStringList{"名@m=on", "😀=off"};
        QTest::newRow("repeated names: the last one counts")
            << QByteArray(R"({"enabledPlugins": {"a": true}, "enabledPlugins": {"b": true, "b": false, "c": true,)"
                          R"( "c": 1}})")
            << QStringList{"b=off"};
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"enabledPlugins\": {\"a\": true}}")
                                         << QStringList{"a=on"};
    }
    void loadClaudePlugins() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, expected);
        Home home;
        QVERIFY(TestSupport::writeFile(home.claudePath(), content));
        QList<PluginItem> items;
        QVERIFY_THROWS_NO_EXCEPTION(items = home.manager().loadClaudePlugins());
        QCOMPARE(summary(items), expected);
        for (const PluginItem& item : items) {
            QCOMPARE(item.provider, PluginProvider::claude);
            QCOMPARE(item.configURL, home.claudePath());
            QCOMPARE(item.id, "claude:" + item.pluginKey);
        }
    }

    // The switch changes only its own value, or adds one member laid out like its neighbours: every other byte
    // stays, numbers keep their text and members their order.
    void claudeSwitchEditsOnlyTheSwitch_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QByteArray>("expected");
        // Kept out of a raw string literal: moc misreads escaped quotes inside one that spans several lines.
        const QByteArray rich =
            "{\n"
            "  \"zeta\": {\"nested\": {\"deep\": [1, 2.5, {\"b\": null, \"a\": \"x\"}], \"empty\": {}},"
            " \"list\": []},\n"
            "  \"bigUnsigned\": 18446744073709551615,\n"
            "  \"beyondUnsigned\": -18446744073709551617,\n"
            "  \"beyondAll\": 123456789012345678901234567890,\n"
            "  \"beyondDouble\": 9007199254740993,\n"
            "  \"ratio\": 1.0, \"tiny\": 1E-7, \"huge\": 2.5e+300, \"negativeZero\": -0.0,\n"
            "  \"text\": \"caf\\u00e9 \\u2014 名前 \\ud83d\\ude00 a\\/b \\\"q\\\" \\\\ \\t\",\n"
            "  \"enabledPlugins\": {\"notes@market\": false, \"other\": \"yes\", \"keep@m\": true},\n"
            "  \"flag\": false\n"
            "}\n";
        auto replaced = [&](const QByteArray& from, const QByteArray& to) {
            return QByteArray(rich).replace(from, to);
        };
        QTest::newRow("existing member flipped")
            << rich << "notes@market" << true << replaced("\"notes@market\": false", "\"notes@market\": true");
        QTest::newRow("new member added") << rich << "new@market" << false
                                          << replaced("\"keep@m\": true}", "\"keep@m\": true, \"new@market\": false}");
        QTest::newRow("non-boolean member replaced")
            << rich << "other" << true << replaced("\"other\": \"yes\"", "\"other\": true");
        QTest::newRow("key written with escapes") << QByteArray(R"({"enabledPlugins": {"n\u0040m": false}})") << "n@m"
                                                  << true << QByteArray(R"({"enabledPlugins": {"n\u0040m": true}})");
        QTest::newRow("new key escaped") << QByteArray(R"({"enabledPlugins": {"a": true}})") << "q\"\\名" << false
                                         << QByteArray("{\"enabledPlugins\": {\"a\": true, \"q\\\"\\\\名\": false}}");
        QTest::newRow("repeated member: the last one changed")
            << QByteArray(R"({"enabledPlugins": {"a": true, "a": true}})") << "a" << false
            << QByteArray(R"({"enabledPlugins": {"a": true, "a": false}})");
        QTest::newRow("member created in a one-line file")
            << QByteArray(R"({"a": 1.50, "b": [10000000000000000000]})") << "n@m" << true
            << QByteArray(R"({"a": 1.50, "b": [10000000000000000000], "enabledPlugins": {"n@m": true}})");
        QTest::newRow("member created in a pretty file")
            << QByteArray("{\n    \"a\": 1,\n    \"b\": {\n        \"c\": 2\n    }\n}\n") << "n@m" << true
            << QByteArray("{\n    \"a\": 1,\n    \"b\": {\n        \"c\": 2\n    },\n    \"enabledPlugins\": {\n"
                          "        \"n@m\": true\n    }\n}\n");
        QTest::newRow("member created in an empty object")
            << QByteArray("{}\n") << "n@m" << false
            << QByteArray("{\n  \"enabledPlugins\": {\n    \"n@m\": false\n  }\n}\n");
        QTest::newRow("empty switches object filled, CRLF kept")
            << QByteArray("{\r\n\t\"enabledPlugins\": {},\r\n\t\"x\": 1\r\n}") << "n@m" << true
            << QByteArray("{\r\n\t\"enabledPlugins\": {\r\n\t\t\"n@m\": true\r\n\t},\r\n\t\"x\": 1\r\n}");
        QTest::newRow("added below the last member, pretty")
            << QByteArray("{\n  \"enabledPlugins\": {\n    \"a@m\": true,\n    \"b@m\": false\n  }\n}\n") << "c@m"
            << true
            << QByteArray("{\n  \"enabledPlugins\": {\n    \"a@m\": true,\n    \"b@m\": false,\n    \"c@m\": true\n"
                          "  }\n}\n");
        QTest::newRow("non-object member replaced")
            << QByteArray(R"({"enabledPlugins": "none", "c": 0.1})") << "n@m" << true
            << QByteArray(R"({"enabledPlugins": {"n@m": true}, "c": 0.1})");
        QTest::newRow("number beyond a double")
            << QByteArray(R"({"past": 1e400, "enabledPlugins": {"a": false}})") << "a" << true
            << QByteArray(R"({"past": 1e400, "enabledPlugins": {"a": true}})");
        QTest::newRow("byte-order mark kept") << QByteArray("\xEF\xBB\xBF{\"enabledPlugins\": {\"a\": false}}") << "a"
                                              << true << QByteArray("\xEF\xBB\xBF{\"enabledPlugins\": {\"a\": true}}");
    }
    void claudeSwitchEditsOnlyTheSwitch() {
        QFETCH(QByteArray, content);
        QFETCH(QString, key);
        QFETCH(bool, enabled);
        QFETCH(QByteArray, expected);
        Home home;
        QVERIFY(TestSupport::writeFile(home.claudePath(), content));
        QVERIFY_THROWS_NO_EXCEPTION(home.manager().setClaudePluginEnabled(key, enabled));
        const QByteArray written = TestSupport::readFile(home.claudePath());
        QCOMPARE(written, expected);
        // A second reader agrees that the result is JSON with the switch set (Qt refuses numbers beyond a double).
        const QByteArray withoutMark = written.startsWith("\xEF\xBB\xBF") ? written.sliced(3) : written;
        if (!content.contains("1e400"))
            QCOMPARE(qtJson(withoutMark).value("enabledPlugins").toObject().value(key), QJsonValue(enabled));
        QList<PluginItem> items;
        QVERIFY_THROWS_NO_EXCEPTION(items = home.manager().loadClaudePlugins());
        QVERIFY(std::any_of(items.begin(), items.end(),
                            [&](const PluginItem& i) { return i.pluginKey == key && i.isEnabled == enabled; }));
    }

    void claudeRefusalLeavesFileUntouched_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        const QString notObject = "插件配置文件格式异常：settings.json 根节点不是 JSON 对象";
        const QString malformed = "插件配置文件格式异常：%1 第 %2不是有效的 JSON：%3";
        QTest::newRow("top level is a list") << QByteArray(R"([{"enabledPlugins": {"a": true}}])") << notObject;
        QTest::newRow("top level is a string") << QByteArray(R"("x")") << notObject;
        QTest::newRow("top level is null") << QByteArray("null") << notObject;
        QTest::newRow("not JSON") << QByteArray("{\"enabledPlugins\": {")
                                  << malformed.arg("%1", "1 行第 21 列", "成员名必须是字符串");
        QTest::newRow("line comment") << QByteArray("// c\n{}")
                                      << malformed.arg("%1", "1 行第 1 列", "JSON 不允许注释");
        QTest::newRow("block comment inside")
            << QByteArray("{\n  \"a\": 1 /* x */\n}") << malformed.arg("%1", "2 行第 10 列", "JSON 不允许注释");
        QTest::newRow("trailing comma in an object") << QByteArray("{\"enabledPlugins\": {\"a\": true,}}")
                                                     << malformed.arg("%1", "1 行第 31 列", "最后一个成员后多了逗号");
        QTest::newRow("trailing comma in an array") << QByteArray("{\"x\": [1,], \"enabledPlugins\": {}}")
                                                    << malformed.arg("%1", "1 行第 10 列", "最后一个元素后多了逗号");
        QTest::newRow("nested 100000 deep") << QByteArray(100000, '[') + QByteArray(100000, ']')
                                            << malformed.arg("%1", "1 行第 513 列", "嵌套超过 512 层");
        QTest::newRow("objects nested deep")
            << QByteArray("{\"enabledPlugins\": {}, \"x\": ") + QByteArray("{\"a\": ").repeated(100000) +
                   QByteArray(100000, '}') + "}"
            << malformed.arg("%1", "1 行第 3095 列", "嵌套超过 512 层");
        QTest::newRow("lone surrogate") << QByteArray(R"({"enabledPlugins": {"\ud800": true}})")
                                        << malformed.arg("%1", "1 行第 22 列", "字符串中有不成对的代理项");
        QTest::newRow("single quotes") << QByteArray("{'a': 1}")
                                       << malformed.arg("%1", "1 行第 2 列", "成员名必须是字符串");
        // Every number JSON refuses, with the place of the character that breaks it.
        QTest::newRow("point without a digit") << QByteArray("{\"a\": 1.}")
                                               << malformed.arg("%1", "1 行第 9 列", "数字的小数点后缺少数字");
        QTest::newRow("point without a digit at the end") << QByteArray("{\"a\": [1.")
                                                          << malformed.arg("%1", "1 行第 10 列", "数字的小数点后缺少数字");
        QTest::newRow("point then exponent") << QByteArray("{\"a\": 1.e5}")
                                             << malformed.arg("%1", "1 行第 9 列", "数字的小数点后缺少数字");
        QTest::newRow("exponent without a digit") << QByteArray("{\n  \"a\": 1E+}")
                                                  << malformed.arg("%1", "2 行第 11 列", "数字的指数缺少数字");
        QTest::newRow("point first") << QByteArray("{\"a\": .5}")
                                     << malformed.arg("%1", "1 行第 7 列", "不是有效的 JSON 值");
        QTest::newRow("minus alone") << QByteArray("{\"a\": -}")
                                     << malformed.arg("%1", "1 行第 8 列", "不是有效的 JSON 值");
        QTest::newRow("leading zero") << QByteArray("{\"a\": 01}")
                                      << malformed.arg("%1", "1 行第 8 列", "成员之间缺少逗号或缺少“}”");
        QTest::newRow("two values") << QByteArray("{} {}")
                                    << malformed.arg("%1", "1 行第 4 列", "值之后还有多余的内容");
        QTest::newRow("not UTF-8") << QByteArray("{\"a\": \"\xFF\"}") << "不是有效的 UTF-8 文本: %1";
        QTest::newRow("empty file") << QByteArray() << malformed.arg("%1", "1 行第 1 列", "缺少值");
    }
    void claudeRefusalLeavesFileUntouched() {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        Home home;
        QVERIFY(TestSupport::writeFile(home.claudePath(), content));
        QVERIFY(TestSupport::writeFile(home.codexPath(), "[plugins.a]\nenabled = true\n"));
        const PluginConfigManager manager = home.manager();
        const QString expected = message.contains("%1") ? message.arg(home.claudePath()) : message;

        const auto loadError = errorOf<CorvalaError>([&] { manager.loadClaudePlugins(); });
        const auto switchError = errorOf<CorvalaError>([&] { manager.setClaudePluginEnabled("a", false); });
        QCOMPARE(loadError, expected);
        QCOMPARE(switchError, expected);
        QCOMPARE(TestSupport::readFile(home.claudePath()), content);
        QList<PluginLoadProblem> problems;
        QCOMPARE(summary(manager.loadAllPlugins(&problems)), QStringList{"a=on"});
        QCOMPARE(problems, QList<PluginLoadProblem>({{PluginProvider::claude, expected}}));
    }

    void claudeWriteThroughSymlinkKeepsLinkAndMode() {
        Home home;
        const QString real = home.dir.path() + "/dotfiles/claude/settings.json";
        QVERIFY(TestSupport::writeFile(real, R"({"enabledPlugins": {"a@m": true}, "model": "sonnet"})"));
        QVERIFY(::chmod(QFile::encodeName(real).constData(), 0640) == 0);
        QVERIFY(TestSupport::makeDirectory(home.dir.path() + "/.claude"));
        QVERIFY(TestSupport::makeSymlink(real, home.claudePath()));
        home.manager().setClaudePluginEnabled("a@m", false);
        QCOMPARE(FileSystem::entryType(home.claudePath()), FileSystem::FileType::symlink);
        QCOMPARE(FileSystem::symlinkTarget(home.claudePath()), real);
        QCOMPARE(TestSupport::readFile(real), QByteArray(R"({"enabledPlugins": {"a@m": false}, "model": "sonnet"})"));
        QCOMPARE(modeOf(real), mode_t(0640));
    }

    void loadAllListsCodexThenClaudeAndSwitchDispatches() {
        Home home;
        QVERIFY(TestSupport::writeFile(home.codexPath(), "[plugins.zulu]\nenabled = true\n[plugins.Alpha]\n"));
        QVERIFY(TestSupport::writeFile(home.claudePath(), R"({"enabledPlugins": {"mike@m": false, "bravo@m": true}})"));
        const PluginConfigManager manager = home.manager();
        const QList<PluginItem> items = manager.loadAllPlugins();
        // Two groups, each sorted on its own: never merged into one order.
        QCOMPARE(summary(items), QStringList({"Alpha=off", "zulu=on", "bravo@m=on", "mike@m=off"}));

        for (const PluginItem& item : items)
            manager.setPluginEnabled(item, !item.isEnabled);
        QCOMPARE(summary(manager.loadAllPlugins()), QStringList({"Alpha=on", "zulu=off", "bravo@m=off", "mike@m=on"}));
        QCOMPARE(TestSupport::readFile(home.codexPath()),
                 QByteArray("[plugins.zulu]\nenabled = false\n[plugins.Alpha]\nenabled = true\n"));
    }

    void realCodexConfigurations_data() {
        QTest::addColumn<QString>("relativePath");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("refused");
        QTest::newRow("dotfiles") << "config/codex/marcosmoura__dotfiles__home__.codex__config.toml"
                                  << QStringList{"build-ios-apps@openai-curated=on",
                                                 "build-macos-apps@openai-curated=on",
                                                 "build-web-apps@openai-curated=on", "figma@openai-curated=on",
                                                 "superpowers@openai-curated=on"}
                                  << QStringList{};
        // The figma plugin exists only through its sub-table's header: listed as off, and not edited by lines.
        QTest::newRow("composed") << "config/composed/codex-config-hard.toml"
                                  << QStringList{"a@b@c=on",
                                                 "figma@openai-curated=off",
                                                 "github@openai-curated=on",
                                                 "hookify@hookify-local=off",
                                                 "linear@openai-curated=on",
                                                 "Notion@claude-plugins-official=off",
                                                 "sentry@openai-curated=off"}
                                  << QStringList{"figma@openai-curated"};
    }
    void realCodexConfigurations() {
        QFETCH(QString, relativePath);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, refused);
        const QString realworld = TestSupport::realworldDirectory();
        if (realworld.isEmpty())
            QSKIP("real-world samples are not available");
        const QByteArray original = TestSupport::readFile(realworld + "/" + relativePath);
        QVERIFY(!original.isEmpty());
        Home home;
        QVERIFY(TestSupport::writeFile(home.codexPath(), original));
        const PluginConfigManager manager = home.manager();
        QList<PluginItem> items;
        QVERIFY_THROWS_NO_EXCEPTION(items = manager.loadCodexPlugins());
        QCOMPARE(summary(items), expected);
        const QString originalCopy = home.dir.path() + "/original.toml";
        QVERIFY(TestSupport::writeFile(originalCopy, original));

        // Flip every plugin: the file changes only by the flipped or added lines, one per plugin.
        QStringList refusedKeys;
        for (const PluginItem& item : items) {
            const auto error = pluginErrorKind([&] { manager.setPluginEnabled(item, !item.isEnabled); });
            if (error) {
                QCOMPARE(*error, PluginConfigError::Kind::uneditableConfig);
                refusedKeys << item.pluginKey;
            }
        }
        QCOMPARE(refusedKeys, refused);
        QList<PluginItem> flipped;
        QVERIFY_THROWS_NO_EXCEPTION(flipped = manager.loadCodexPlugins());
        QCOMPARE(flipped.size(), items.size());
        for (qsizetype i = 0; i < items.size(); ++i) {
            QCOMPARE(flipped.at(i).pluginKey, items.at(i).pluginKey);
            QCOMPARE(flipped.at(i).isEnabled, items.at(i).isEnabled != !refused.contains(items.at(i).pluginKey));
        }
        if (const auto readings = readWithTomllib({originalCopy, home.codexPath()})) {
            // A real reader lists the same plugins, and sees exactly the flipped switches and nothing else changed.
            QVERIFY(readings->at(0).has_value());
            QCOMPARE(sortedSummary(items), tomlPlugins(*readings->at(0)));
            QJsonObject wanted = *readings->at(0);
            for (const PluginItem& item : items) {
                if (!refused.contains(item.pluginKey))
                    wanted = withSwitch(wanted, item.pluginKey, !item.isEnabled);
            }
            QCOMPARE(readings->at(1), wanted);
        }
        // Walk both versions side by side: every original line is still there in order, and each difference is
        // one switch line written in place of an `enabled` line or inserted into its section.
        const QByteArrayList before = original.split('\n');
        const QByteArrayList after = TestSupport::readFile(home.codexPath()).split('\n');
        qsizetype i = 0, j = 0, replaced = 0, inserted = 0;
        while (j < after.size()) {
            if (i < before.size() && before.at(i) == after.at(j)) {
                ++i, ++j;
                continue;
            }
            QVERIFY2(after.at(j) == "enabled = true" || after.at(j) == "enabled = false", after.at(j).constData());
            if (i < before.size() && before.at(i).trimmed().startsWith("enabled")) {
                ++replaced, ++i;
            } else {
                ++inserted;
            }
            ++j;
        }
        QCOMPARE(i, before.size());
        QCOMPARE(replaced + inserted, items.size() - refused.size());
        // No table may end up with two `enabled` keys, whatever value the old line held.
        int enabledKeys = 0;
        for (const QByteArray& line : after) {
            const QByteArray trimmed = line.trimmed();
            if (trimmed.startsWith('[') && trimmed.endsWith(']'))
                enabledKeys = 0;
            else if (trimmed.startsWith("enabled") && trimmed.mid(7).trimmed().startsWith('='))
                QVERIFY2(++enabledKeys == 1, line.constData());
        }
    }

    void realClaudeSettings_data() {
        QTest::addColumn<QString>("relativePath");
        QTest::addColumn<QString>("key");
        QTest::newRow("dotfiles") << "config/claude/marcosmoura__dotfiles__home__.claude__settings.json"
                                  << "code-review@claude-plugins-official";
        QTest::newRow("composed") << "config/composed/claude-settings-hard.json"
                                  << "unicode-名前@市场";
    }
    void realClaudeSettings() {
        QFETCH(QString, relativePath);
        QFETCH(QString, key);
        const QString realworld = TestSupport::realworldDirectory();
        if (realworld.isEmpty())
            QSKIP("real-world samples are not available");
        const QByteArray original = TestSupport::readFile(realworld + "/" + relativePath);
        QVERIFY(!original.isEmpty());
        Home home;
        QVERIFY(TestSupport::writeFile(home.claudePath(), original));
        const PluginConfigManager manager = home.manager();

        // Qt's reader, not the product's, says what the file holds.
        const QJsonObject parsed = qtJson(original);
        QStringList expected;
        const QJsonObject switches = parsed.value("enabledPlugins").toObject();
        for (auto it = switches.begin(); it != switches.end(); ++it) {
            if (it.value().isBool())
                expected << it.key() + (it.value().toBool() ? "=on" : "=off");
        }
        QList<PluginItem> items;
        QVERIFY_THROWS_NO_EXCEPTION(items = manager.loadClaudePlugins());
        QCOMPARE(sortedSummary(items), expected);
        const auto target =
            std::find_if(items.begin(), items.end(), [&](const PluginItem& i) { return i.pluginKey == key; });
        QVERIFY(target != items.end());

        QVERIFY_THROWS_NO_EXCEPTION(manager.setPluginEnabled(*target, !target->isEnabled));
        QJsonObject wanted = parsed;
        QJsonObject wantedSwitches = switches;
        wantedSwitches.insert(key, !target->isEnabled);
        wanted.insert("enabledPlugins", wantedSwitches);
        const QByteArray written = TestSupport::readFile(home.claudePath());
        QCOMPARE(qtJson(written), wanted);
        // Byte for byte, only the one value changed: what precedes and follows it is the original's.
        const QByteArray oldValue = target->isEnabled ? "true" : "false";
        const QByteArray newValue = target->isEnabled ? "false" : "true";
        QCOMPARE(written.size(), original.size() - oldValue.size() + newValue.size());
        qsizetype prefix = 0;
        while (prefix < written.size() && written.at(prefix) == original.at(prefix))
            ++prefix;
        QCOMPARE(original.mid(prefix, oldValue.size()), oldValue);
        QCOMPARE(written.mid(prefix + newValue.size()), original.mid(prefix + oldValue.size()));
    }
};

QTEST_GUILESS_MAIN(TestPluginConfigManager)
#include "tst_pluginconfigmanager.moc"
