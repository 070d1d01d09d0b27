#include "CorvalaError.h"
#include "FileSystem.h"
#include "PluginConfigManager.h"
#include "TestSupport.h"

#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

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

// Checks that every object in the document lists its members in name order, at every depth.
bool membersSorted(const nlohmann::ordered_json& value) {
    if (value.is_object()) {
        std::string previous;
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first && key < previous)
                return false;
            first = false;
            previous = key;
            if (!membersSorted(member))
                return false;
        }
    } else if (value.is_array()) {
        for (const auto& element : value)
            if (!membersSorted(element))
                return false;
    }
    return true;
}

nlohmann::json parseJson(const QByteArray& bytes) {
    return nlohmann::json::parse(bytes.constBegin(), bytes.constEnd());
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

    void errorDescriptions_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("config file not found")
            << int(PluginConfigError::Kind::configFileNotFound) << "未找到插件配置文件：/h/.codex/config.toml";
        QTest::newRow("invalid format") << int(PluginConfigError::Kind::invalidConfigFormat)
                                        << "插件配置文件格式异常：settings.json 根节点不是 JSON 对象";
        QTest::newRow("plugin not found")
            << int(PluginConfigError::Kind::pluginNotFound) << "未在配置文件中找到插件项：notes@market";
    }
    void errorDescriptions() {
        QFETCH(int, kind);
        QFETCH(QString, expected);
        const PluginConfigError error = [&] {
            switch (PluginConfigError::Kind(kind)) {
            case PluginConfigError::Kind::configFileNotFound:
                return PluginConfigError::configFileNotFound("/h/.codex/config.toml");
            case PluginConfigError::Kind::invalidConfigFormat:
                return PluginConfigError::invalidConfigFormat("settings.json 根节点不是 JSON 对象");
            case PluginConfigError::Kind::pluginNotFound:
                break;
            }
            return PluginConfigError::pluginNotFound("notes@market");
        }();
        QCOMPARE(int(error.kind()), kind);
        QCOMPARE(error.description(), expected);
        QCOMPARE(QString::fromUtf8(error.what()), expected);
    }

    void parseSectionHeader_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<std::optional<QString>>("key");
        const auto none = std::optional<QString>();
        QTest::newRow("double-quoted key") << "[plugins.\"notes@market\"]" << std::optional<QString>("notes@market");
        QTest::newRow("single-quoted, inner spaces") << "[ plugins.'notes' ]" << std::optional<QString>("notes");
        QTest::newRow("dots not interpreted") << "[plugins.alpha.beta]" << std::optional<QString>("alpha.beta");
        QTest::newRow("quotes kept unless both ends") << "[plugins.\"a\".sub]" << std::optional<QString>("\"a\".sub");
        QTest::newRow("mismatched quotes kept") << "[plugins.\"a']" << std::optional<QString>("\"a'");
        QTest::newRow("space after prefix") << "[plugins. \"x@y\" ]" << std::optional<QString>("x@y");
        QTest::newRow("tabs and spaces around line") << " \t[plugins.x]\t " << std::optional<QString>("x");
        QTest::newRow("no escape processing") << "[plugins.\"a\\\"b\"]" << std::optional<QString>("a\\\"b");
        QTest::newRow("bare plugins table") << "[plugins]" << none;
        QTest::newRow("wrong prefix") << "[plugin.notes]" << none;
        QTest::newRow("array of tables") << "[[plugins.notes]]" << none;
        QTest::newRow("empty quoted key") << "[plugins.\"\"]" << none;
        QTest::newRow("lone quote") << "[plugins.\"]" << none;
        QTest::newRow("nothing after prefix") << "[plugins.  ]" << none;
        QTest::newRow("trailing comment is not a header") << "[plugins.notes] # x" << none;
        QTest::newRow("space inside prefix") << "[plugins .notes]" << none;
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
        QTest::newRow("quoted key") << "\"enabled\" = true" << none;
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
        QTest::newRow("last valid enabled wins")
            << QByteArray("[plugins.a]\nenabled = false\nenabled = true\nenabled = 3\n[plugins.b]\nenabled = true\n"
                          "enabled = false\n")
            << QStringList{"a=on", "b=off"};
        QTest::newRow("commented assignment ignored")
            << QByteArray("[plugins.a]\nenabled = true\n# enabled = false\n") << QStringList{"a=on"};
        QTest::newRow("header with comment continues section")
            << QByteArray("[plugins.a]\n[plugins.b] # x\nenabled = true\n") << QStringList{"a=on"};
        QTest::newRow("enabled outside plugin sections ignored")
            << QByteArray("enabled = true\n[mcp_servers.x]\nenabled = true\n[plugins.a]\n[tools]\nenabled = true\n")
            << QStringList{"a=off"};
        QTest::newRow("array of tables ends the section")
            << QByteArray("[plugins.a]\n[[plugins.a]]\nenabled = true\n") << QStringList{"a=off"};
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
        const QList<PluginItem> items = home.manager().loadCodexPlugins();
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
        QTest::newRow("only the first section with the key")
            << QByteArray("[plugins.notes]\nenabled = false\n[plugins.notes]\nenabled = false\n") << "notes" << true
            << QByteArray("[plugins.notes]\nenabled = true\n[plugins.notes]\nenabled = false\n");
        QTest::newRow("enabled of other sections untouched")
            << QByteArray("[mcp]\nenabled = false\n[plugins.\"a@m\"]\nx = 1\n[plugins.b]\nenabled = false\n") << "a@m"
            << true
            << QByteArray(
                   "[mcp]\nenabled = false\n[plugins.\"a@m\"]\nx = 1\nenabled = true\n[plugins.b]\nenabled = false\n");
        QTest::newRow("header with comment belongs to the section")
            << QByteArray("[plugins.notes]\n[plugins.b] # x\n\n[c]\n") << "notes" << true
            << QByteArray("[plugins.notes]\n[plugins.b] # x\nenabled = true\n\n[c]\n");
        QTest::newRow("CRLF kept") << QByteArray("a = 1\r\n[plugins.notes]\r\nx = 1\r\n\r\n[b]\r\n") << "notes" << true
                                   << QByteArray("a = 1\r\n[plugins.notes]\r\nx = 1\r\nenabled = true\r\n\r\n[b]\r\n");
        QTest::newRow("LF gets no carriage return") << QByteArray("[plugins.notes]\nx = 1\n") << "notes" << false
                                                    << QByteArray("[plugins.notes]\nx = 1\nenabled = false\n");
        QTest::newRow("mixed endings become CRLF")
            << QByteArray("[a]\nk = 1\r\n[plugins.notes]\nenabled = false\n") << "notes" << true
            << QByteArray("[a]\r\nk = 1\r\n[plugins.notes]\r\nenabled = true\r\n");
        QTest::newRow("lone carriage return is content")
            << QByteArray("[x]\rk = 1\n[plugins.notes]\n") << "notes" << true
            << QByteArray("[x]\rk = 1\n[plugins.notes]\nenabled = true\n");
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
        home.manager().setCodexPluginEnabled(key, enabled);
        QCOMPARE(TestSupport::readFile(home.codexPath()), after);
        // The listing agrees with what was written.
        const QList<PluginItem> items = home.manager().loadCodexPlugins();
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
        QTest::newRow("header with comment is no section") << QByteArray("[plugins.notes] # x\n") << "notes"
                                                           << "未在配置文件中找到插件项：notes";
        QTest::newRow("array of tables is no section") << QByteArray("[[plugins.notes]]\nenabled = true\n") << "notes"
                                                       << "未在配置文件中找到插件项：notes";
        QTest::newRow("only mentioned in a comment") << QByteArray("# [plugins.notes]\n") << "notes"
                                                     << "未在配置文件中找到插件项：notes";
        QTest::newRow("empty file") << QByteArray() << "a@b"
                                    << "未在配置文件中找到插件项：a@b";
        QTest::newRow("not UTF-8") << QByteArray("[plugins.notes]\n# \xC3\x28\n") << "notes" << QString();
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
            QCOMPARE(*error, message);
        QCOMPARE(TestSupport::readFile(home.codexPath()), content);
        QCOMPARE(QDir(home.dir.path() + "/.codex").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"config.toml"});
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
        QTest::newRow("unicode keys") << QByteArray(R"({"enabledPlugins": {"\u540d@m": true}})")
                                      << QStringList{"名@m=on"};
    }
    void loadClaudePlugins() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, expected);
        Home home;
        QVERIFY(TestSupport::writeFile(home.claudePath(), content));
        const QList<PluginItem> items = home.manager().loadClaudePlugins();
        QCOMPARE(summary(items), expected);
        for (const PluginItem& item : items) {
            QCOMPARE(item.provider, PluginProvider::claude);
            QCOMPARE(item.configURL, home.claudePath());
            QCOMPARE(item.id, "claude:" + item.pluginKey);
        }
    }

    void claudeSwitchKeepsEverythingElse_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("enabled");
        // Kept out of a raw string literal: moc misreads escaped quotes inside one that spans several lines.
        const QByteArray rich =
            "{\n"
            "  \"zeta\": {\"nested\": {\"deep\": [1, 2.5, {\"b\": null, \"a\": \"x\"}], \"empty\": {}},"
            " \"list\": []},\n"
            "  \"bigUnsigned\": 18446744073709551615,\n"
            "  \"bigSigned\": -9223372036854775808,\n"
            "  \"beyondDouble\": 9007199254740993,\n"
            "  \"ratio\": 1.0,\n"
            "  \"tiny\": 1e-7,\n"
            "  \"huge\": 2.5e+300,\n"
            "  \"negativeZero\": -0.0,\n"
            "  \"text\": \"caf\\u00e9 \\u2014 名前 \\ud83d\\ude00 a/b \\\"q\\\" \\\\ \\t\",\n"
            "  \"enabledPlugins\": {\"notes@market\": false, \"other\": \"yes\", \"keep@m\": true},\n"
            "  \"flag\": false\n"
            "}\n";
        QTest::newRow("existing member flipped") << rich << "notes@market" << true;
        QTest::newRow("new member added") << rich << "new@market" << false;
        QTest::newRow("non-boolean member replaced") << rich << "other" << true;
        QTest::newRow("member created") << QByteArray(R"({"a": 1.50, "b": [10000000000000000000]})") << "n@m" << true;
        QTest::newRow("non-object member replaced")
            << QByteArray(R"({"enabledPlugins": "none", "c": 0.1})") << "n@m" << true;
    }
    void claudeSwitchKeepsEverythingElse() {
        QFETCH(QByteArray, content);
        QFETCH(QString, key);
        QFETCH(bool, enabled);
        Home home;
        QVERIFY(TestSupport::writeFile(home.claudePath(), content));
        nlohmann::json expected = parseJson(content);
        if (!expected["enabledPlugins"].is_object())
            expected["enabledPlugins"] = nlohmann::json::object();
        expected["enabledPlugins"][key.toStdString()] = enabled;

        home.manager().setClaudePluginEnabled(key, enabled);

        const QByteArray written = TestSupport::readFile(home.claudePath());
        // Compact dumps differ between 1 and 1.0 and between any two integers, so equal dumps mean equal content.
        QCOMPARE(QString::fromStdString(parseJson(written).dump()), QString::fromStdString(expected.dump()));
        QVERIFY(membersSorted(nlohmann::ordered_json::parse(written.constBegin(), written.constEnd())));
        QVERIFY(written.count('\n') > 1); // pretty-printed, not one line
        const auto items = home.manager().loadClaudePlugins();
        QVERIFY(std::any_of(items.begin(), items.end(),
                            [&](const PluginItem& i) { return i.pluginKey == key && i.isEnabled == enabled; }));
    }

    void claudeSwitchWritesNumbersAsTheyWere() {
        Home home;
        QVERIFY(TestSupport::writeFile(
            home.claudePath(), R"({"big": 9007199254740993, "ratio": 1.0, "text": "名前", "enabledPlugins": {}})"));
        home.manager().setClaudePluginEnabled("a@m", true);
        const QString written = QString::fromUtf8(TestSupport::readFile(home.claudePath()));
        QVERIFY2(written.contains("9007199254740993"), qPrintable(written));
        QVERIFY2(written.contains("1.0"), qPrintable(written));
        QVERIFY2(written.contains("名前"), qPrintable(written));
    }

    void claudeRefusalLeavesFileUntouched_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        const QString notObject = "插件配置文件格式异常：settings.json 根节点不是 JSON 对象";
        QTest::newRow("top level is a list") << QByteArray(R"([{"enabledPlugins": {"a": true}}])") << notObject;
        QTest::newRow("top level is a string") << QByteArray(R"("x")") << notObject;
        QTest::newRow("top level is null") << QByteArray("null") << notObject;
        QTest::newRow("not JSON") << QByteArray("{\"enabledPlugins\": {") << QString();
        QTest::newRow("comments are not JSON") << QByteArray("// c\n{}") << QString();
        QTest::newRow("empty file") << QByteArray() << QString();
    }
    void claudeRefusalLeavesFileUntouched() {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        Home home;
        QVERIFY(TestSupport::writeFile(home.claudePath(), content));
        QVERIFY(TestSupport::writeFile(home.codexPath(), "[plugins.a]\nenabled = true\n"));
        const PluginConfigManager manager = home.manager();

        const auto loadError = errorOf<CorvalaError>([&] { manager.loadClaudePlugins(); });
        const auto switchError = errorOf<CorvalaError>([&] { manager.setClaudePluginEnabled("a", false); });
        QVERIFY(loadError.has_value());
        QVERIFY(switchError.has_value());
        QVERIFY(!loadError->isEmpty());
        if (!message.isEmpty()) {
            QCOMPARE(*loadError, message);
            QCOMPARE(*switchError, message);
        }
        QCOMPARE(TestSupport::readFile(home.claudePath()), content);
        QCOMPARE(summary(manager.loadAllPlugins()), QStringList{"a=on"});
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
        QCOMPARE(QString::fromStdString(parseJson(TestSupport::readFile(real)).dump()),
                 R"({"enabledPlugins":{"a@m":false},"model":"sonnet"})");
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
        QTest::newRow("dotfiles") << "config/codex/marcosmoura__dotfiles__home__.codex__config.toml"
                                  << QStringList{"build-ios-apps@openai-curated=on",
                                                 "build-macos-apps@openai-curated=on",
                                                 "build-web-apps@openai-curated=on", "figma@openai-curated=on",
                                                 "superpowers@openai-curated=on"};
        QTest::newRow("composed") << "config/composed/codex-config-hard.toml"
                                  << QStringList{"\"figma@openai-curated\".mcp_servers.figma=on",
                                                 "a@b@c=on",
                                                 "github@openai-curated=on",
                                                 "hookify@hookify-local=off",
                                                 "linear@openai-curated=on",
                                                 "Notion@claude-plugins-official=off",
                                                 "sentry@openai-curated=off"};
    }
    void realCodexConfigurations() {
        QFETCH(QString, relativePath);
        QFETCH(QStringList, expected);
        const QString realworld = TestSupport::realworldDirectory();
        if (realworld.isEmpty())
            QSKIP("real-world samples are not available");
        const QByteArray original = TestSupport::readFile(realworld + "/" + relativePath);
        QVERIFY(!original.isEmpty());
        Home home;
        QVERIFY(TestSupport::writeFile(home.codexPath(), original));
        const PluginConfigManager manager = home.manager();
        const QList<PluginItem> items = manager.loadCodexPlugins();
        QCOMPARE(summary(items), expected);

        // Flip every plugin: the file changes only by the flipped or added lines, one per plugin.
        for (const PluginItem& item : items)
            manager.setPluginEnabled(item, !item.isEnabled);
        const QList<PluginItem> flipped = manager.loadCodexPlugins();
        QCOMPARE(flipped.size(), items.size());
        for (qsizetype i = 0; i < items.size(); ++i) {
            QCOMPARE(flipped.at(i).pluginKey, items.at(i).pluginKey);
            QCOMPARE(flipped.at(i).isEnabled, !items.at(i).isEnabled);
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
        QCOMPARE(replaced + inserted, items.size());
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

        const nlohmann::json parsed = parseJson(original);
        QStringList expected;
        for (const auto& [name, value] : parsed["enabledPlugins"].items())
            if (value.is_boolean())
                expected << QString::fromStdString(name) + (value.get<bool>() ? "=on" : "=off");
        const QList<PluginItem> items = manager.loadClaudePlugins();
        QCOMPARE(items.size(), expected.size());
        for (const QString& line : summary(items))
            QVERIFY2(expected.contains(line), qPrintable(line));
        const auto target =
            std::find_if(items.begin(), items.end(), [&](const PluginItem& i) { return i.pluginKey == key; });
        QVERIFY(target != items.end());

        manager.setPluginEnabled(*target, !target->isEnabled);
        nlohmann::json wanted = parsed;
        wanted["enabledPlugins"][key.toStdString()] = !target->isEnabled;
        const QByteArray written = TestSupport::readFile(home.claudePath());
        QCOMPARE(QString::fromStdString(parseJson(written).dump()), QString::fromStdString(wanted.dump()));
        QVERIFY(membersSorted(nlohmann::ordered_json::parse(written.constBegin(), written.constEnd())));
    }
};

QTEST_GUILESS_MAIN(TestPluginConfigManager)
#include "tst_pluginconfigmanager.moc"
