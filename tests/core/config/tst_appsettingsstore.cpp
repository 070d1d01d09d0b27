#include "core/base/CorvalaError.h"
#include "core/config/AppSettingsStore.h"
#include "core/fs/FileSystem.h"
#include "tests/support/LockedDirectory.h"
#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// Each test gets its own home and its own INI file, the same backing the app uses on Linux.
class TestAppSettingsStore : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_home;
    QString m_settingsPath;

    std::unique_ptr<QSettings> openSettings() const {
        return std::make_unique<QSettings>(m_settingsPath, QSettings::IniFormat);
    }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_home = m_dir->filePath("home");
        m_settingsPath = m_dir->filePath("config/Corvala/Corvala.conf");
    }

    void noPreferencesReadAsDefaults() {
        auto settings = openSettings();
        AppSettingsStore store(settings.get(), m_home);
        QCOMPARE(store.defaultSkillsRootURL(), m_home + "/skills");
        QCOMPARE(store.skillsRootURL(), m_home + "/skills");
        QVERIFY(store.disabledAgentIDs().isEmpty());
        QVERIFY(store.customAgents().isEmpty());
        QCOMPARE(store.enabledAgentTargets(), AgentTarget::defaultTargets(m_home));
        QCOMPARE(store.allAgentTargets(), AgentTarget::defaultTargets(m_home));
        QVERIFY(store.isAgentEnabled("codex"));
        // Reading alone must not create the preferences file.
        QVERIFY(!QFile::exists(m_settingsPath));
    }

    void storedRootPathReads_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected"); // empty: the default repository
        QTest::newRow("blank") << "   "
                               << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("tabs and line breaks") << "\t\n "
                                              << "";
        QTest::newRow("dot-dot folded") << "/tmp/a/../b"
                                        << "/tmp/b";
        QTest::newRow("trailing slash") << "/srv/repo/"
                                        << "/srv/repo";
        QTest::newRow("outer spaces are part of the name") << "/srv/my repo "
                                                           << "/srv/my repo ";
        QTest::newRow("comma survives the INI file") << "/srv/a, b"
                                                     << "/srv/a, b";
        QTest::newRow("Chinese") << "/srv/技能 仓库"
                                 << "/srv/技能 仓库";
        QTest::newRow("relative path") << "skills"
                                       << "";
    }
    void storedRootPathReads() {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        {
            auto writer = openSettings();
            writer->setValue(AppSettingsStore::skillsRootPathKey, stored);
        }
        auto settings = openSettings();
        AppSettingsStore store(settings.get(), m_home);
        QCOMPARE(store.skillsRootURL(), expected.isEmpty() ? m_home + "/skills" : expected);
    }

    void rootPathWriteStoresStandardisedTextAndResetRemovesIt() {
        auto settings = openSettings();
        AppSettingsStore store(settings.get(), m_home);
        store.setSkillsRootURL("/Users/u/./repo/");
        QCOMPARE(openSettings()->value(AppSettingsStore::skillsRootPathKey).toString(), "/Users/u/repo");
        QCOMPARE(store.skillsRootURL(), "/Users/u/repo");

        store.resetSkillsRootToDefault();
        QVERIFY(!openSettings()->contains(AppSettingsStore::skillsRootPathKey));
        QCOMPARE(store.skillsRootURL(), store.defaultSkillsRootURL());
    }

    void disabledAgentsAreStoredSorted() {
        auto settings = openSettings();
        AppSettingsStore store(settings.get(), m_home);
        store.setAgentEnabled(false, "codex");
        store.setAgentEnabled(false, "claude");
        QCOMPARE(openSettings()->value(AppSettingsStore::disabledAgentIDsKey).toStringList(),
                 (QStringList{"claude", "codex"}));
        QCOMPARE(store.enabledAgentTargets().first().id, "pi");
        QVERIFY(!store.isAgentEnabled("claude"));

        // Down to one id and then none: the INI file stores those without a list type.
        store.setAgentEnabled(true, "claude");
        QCOMPARE(store.disabledAgentIDs(), QSet<QString>{"codex"});
        store.setAgentEnabled(true, "codex");
        store.setAgentEnabled(true, "never-disabled");
        QVERIFY(store.disabledAgentIDs().isEmpty());
        QCOMPARE(store.enabledAgentTargets(), AgentTarget::defaultTargets(m_home));
    }

    // Hand-edited or damaged files: every unreadable value reads as its default and reading writes nothing.
    void corruptPreferencesReadAsDefaults_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("root"); // empty: the default repository
        QTest::addColumn<QStringList>("disabled");
        QTest::newRow("not an INI file at all") << QByteArray(1, '\0') + "\xff\xfe garbage [[[\n=\n"
                                                << "" << QStringList();
        QTest::newRow("byte values everywhere") << QByteArray("[General]\n"
                                                              "corvala.skillsRootPath=@ByteArray(/srv/x)\n"
                                                              "corvala.disabledAgentIDs=@ByteArray(codex)\n"
                                                              "corvala.customAgents=@ByteArray(not json)\n")
                                                << "" << QStringList();
        QTest::newRow("custom agents not an array")
            << QByteArray("[General]\ncorvala.customAgents=@ByteArray({\\\"id\\\":1})\n") << "" << QStringList();
        QTest::newRow("root as a list") << QByteArray("[General]\ncorvala.skillsRootPath=/a, /b\n") << ""
                                        << QStringList();
        QTest::newRow("invalid list") << QByteArray("[General]\ncorvala.disabledAgentIDs=@Invalid()\n") << ""
                                      << QStringList();
        QTest::newRow("hand-written values")
            << QByteArray("[General]\ncorvala.skillsRootPath=/srv/skills\ncorvala.disabledAgentIDs=codex, gemini\n")
            << "/srv/skills" << QStringList{"codex", "gemini"};
    }
    void corruptPreferencesReadAsDefaults() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, root);
        QFETCH(QStringList, disabled);
        QVERIFY(TestSupport::writeFile(m_settingsPath, ini));
        auto settings = openSettings();
        AppSettingsStore store(settings.get(), m_home);
        QCOMPARE(store.skillsRootURL(), root.isEmpty() ? m_home + "/skills" : root);
        QCOMPARE(store.disabledAgentIDs(), QSet<QString>(disabled.cbegin(), disabled.cend()));
        QVERIFY(store.customAgents().isEmpty());
        QCOMPARE(store.allAgentTargets(), AgentTarget::defaultTargets(m_home));
        settings.reset();
        QCOMPARE(TestSupport::readFile(m_settingsPath), ini);
    }

    // Every change fails with a message naming the file when the preferences cannot be saved, and changes
    // nothing: not the file, and not what the store reads back afterwards. Once the place is repaired, the next
    // change saves only itself, so nothing failed was left pending in memory.
    void changesThatCannotBeSavedFail_data() {
        QTest::addColumn<QString>("shape");
        QTest::newRow("directory at the file's place") << "directory";
        QTest::newRow("file at the folder's place") << "file at folder";
        QTest::newRow("file that is not INI") << "malformed";
        QTest::newRow("locked folder") << "locked";
        QTest::newRow("unreadable file") << "unreadable";
    }
    void changesThatCannotBeSavedFail() {
        QFETCH(QString, shape);
        const QString folder = FileSystem::parentPath(m_settingsPath);
        const QByteArray malformed = QByteArray(1, '\0') + "\xff\xfe garbage [[[\n=\n";
        std::unique_ptr<LockedDirectory> locked;
        if (shape == "directory") {
            QVERIFY(TestSupport::makeDirectory(m_settingsPath));
        } else if (shape == "file at folder") {
            QVERIFY(TestSupport::writeFile(folder, "not a folder"));
        } else if (shape == "malformed") {
            QVERIFY(TestSupport::writeFile(m_settingsPath, malformed));
        } else if (shape == "locked") {
            QVERIFY(TestSupport::makeDirectory(folder));
            locked = std::make_unique<LockedDirectory>(folder);
            if (!locked->isLocked())
                QSKIP("cannot make a directory refuse writes here");
        } else {
            if (::geteuid() == 0)
                QSKIP("root reads every file");
            QVERIFY(TestSupport::writeFile(m_settingsPath, "[General]\n"));
            QVERIFY(::chmod(QFile::encodeName(m_settingsPath).constData(), 0) == 0);
        }
        const QStringList before = TestSupport::snapshotTree(m_dir->path());

        {
            auto settings = openSettings();
            AppSettingsStore store(settings.get(), m_home);
            const QList<std::function<void()>> changes{
                [&] { store.setAgentEnabled(false, "codex"); },
                [&] { store.setSkillsRootURL("/srv/elsewhere"); },
                [&] { store.setDisabledAgentIDs({"gemini"}); },
                [&] { store.addCustomAgent("Kiro", "KI", "/srv/kiro", {}); },
                [&] { store.setCustomAgents({}); },
            };
            for (const auto& change : changes) {
                try {
                    change();
                    QFAIL("a change reported success although nothing could be saved");
                } catch (const CorvalaError& error) {
                    QVERIFY2(error.description().contains(m_settingsPath), qPrintable(error.description()));
                }
            }
            QCOMPARE(store.skillsRootURL(), m_home + "/skills");
            QVERIFY(store.disabledAgentIDs().isEmpty());
            QVERIFY(store.customAgents().isEmpty());
        }
        QCOMPARE(TestSupport::snapshotTree(m_dir->path()), before);

        locked.reset();
        if (shape == "unreadable")
            QVERIFY(::chmod(QFile::encodeName(m_settingsPath).constData(), 0600) == 0);
        FileSystem::removeTree(shape == "file at folder" ? folder : m_settingsPath);
        auto settings = openSettings();
        AppSettingsStore store(settings.get(), m_home);
        store.setAgentEnabled(false, "claude");
        const QByteArray saved = TestSupport::readFile(m_settingsPath);
        QVERIFY2(saved.contains("claude") && !saved.contains("codex") && !saved.contains("gemini") &&
                     !saved.contains("elsewhere") && !saved.contains("Kiro"),
                 saved.constData());
    }

    void addCustomAgentTrimsAndShortens_data() {
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("shortLabel");
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<QString>("expectedLabel");
        QTest::newRow("blank") << "  "
                               << ""
                               << "Custom Agent"
                               << "CU";
        QTest::newRow("line breaks and tabs") << "\n\tKiro\t \n"
                                              << " \n "
                                              << "Kiro"
                                              << "CU";
        QTest::newRow("two of a longer label") << "Kiro"
                                               << "Kiro Agent"
                                               << "Kiro"
                                               << "Ki";
        QTest::newRow("inner spaces kept") << " My  Agent "
                                           << " K A "
                                           << "My  Agent"
                                           << "K ";
        QTest::newRow("Chinese") << "我的代理"
                                 << "中文标签"
                                 << "我的代理"
                                 << "中文";
        QTest::newRow("combining accent") << "Café"
                                          << "e\u0301te"
                                          << "Café"
                                          << "e\u0301t";
        QTest::newRow("emoji outside the basic plane") << "Bot"
                                                       << "🤖🦀x"
                                                       << "Bot"
                                                       << "🤖🦀";
        QTest::newRow("family emoji is one character") << "Family"
                                                       << "👨‍👩‍👧x!"
                                                       << "Family"
                                                       << "👨‍👩‍👧x";
        QTest::newRow("flags") << "EU"
                               << "🇫🇷🇩🇪🇮🇹"
                               << "EU"
                               << "🇫🇷🇩🇪";
    }
    void addCustomAgentTrimsAndShortens() {
        QFETCH(QString, displayName);
        QFETCH(QString, shortLabel);
        QFETCH(QString, expectedName);
        QFETCH(QString, expectedLabel);
        auto settings = openSettings();
        AppSettingsStore store(settings.get(), m_home);
        const AgentTarget agent =
            store.addCustomAgent(displayName, shortLabel, "/srv/agent/../kiro/skills/", {".system", "keep"});
        QCOMPARE(agent.displayName, expectedName);
        QCOMPARE(agent.shortLabel, expectedLabel);
        QVERIFY2(QRegularExpression("^custom-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                     .match(agent.id)
                     .hasMatch(),
                 qPrintable(agent.id));
        QCOMPARE(agent.skillsDirectoryURL, "/srv/kiro/skills");
        QCOMPARE(agent.ignoredEntryNames, (QSet<QString>{".system", "keep"}));
        QVERIFY(agent.isCustom);

        // What a fresh start reads back from the file.
        auto reopened = openSettings();
        QCOMPARE(AppSettingsStore(reopened.get(), m_home).customAgents(), QList<AgentTarget>{agent});
    }

    void customAgentsKeepTheirOrderAfterTheBuiltIns() {
        auto settings = openSettings();
        AppSettingsStore store(settings.get(), m_home);
        const AgentTarget first = store.addCustomAgent("Twin", "T", "/srv/one", {});
        const AgentTarget second = store.addCustomAgent("Twin", "T", "/srv/two", {});
        QVERIFY(first.id != second.id);

        QList<AgentTarget> expected = AgentTarget::defaultTargets(m_home);
        expected << first << second;
        QCOMPARE(store.allAgentTargets(), expected);

        // The app's own copy of the built-in table comes first when given.
        const QList<AgentTarget> builtIns = AgentTarget::defaultTargets("/elsewhere").mid(0, 2);
        QCOMPARE(store.allAgentTargets(builtIns), (QList<AgentTarget>{builtIns[0], builtIns[1], first, second}));
        store.setAgentEnabled(false, builtIns[1].id);
        store.setAgentEnabled(false, first.id);
        QCOMPARE(store.enabledAgentTargets(builtIns), (QList<AgentTarget>{builtIns[0], second}));

        // The stored value is compact UTF-8 JSON in bytes.
        const QVariant raw = openSettings()->value(AppSettingsStore::customAgentsKey);
        QCOMPARE(raw.typeId(), QMetaType::QByteArray);
        const QJsonDocument document = QJsonDocument::fromJson(raw.toByteArray());
        QVERIFY(document.isArray());
        QCOMPARE(document.array().size(), 2);
        QVERIFY(!raw.toByteArray().contains('\n'));
    }

    void removeCustomAgentAlsoForgetsItsSwitch() {
        auto settings = openSettings();
        AppSettingsStore store(settings.get(), m_home);
        const AgentTarget kept = store.addCustomAgent("Kept", "K", "/srv/kept", {});
        const AgentTarget removed = store.addCustomAgent("Gone", "G", "/srv/gone", {});
        store.setAgentEnabled(false, removed.id);
        store.setAgentEnabled(false, "codex");

        store.removeCustomAgent(removed.id);
        QCOMPARE(store.customAgents(), QList<AgentTarget>{kept});
        QCOMPARE(openSettings()->value(AppSettingsStore::disabledAgentIDsKey).toStringList(), QStringList{"codex"});

        // An unknown id and a built-in id change nothing.
        store.removeCustomAgent("custom-unknown");
        store.removeCustomAgent("claude");
        QCOMPARE(store.customAgents(), QList<AgentTarget>{kept});
        QCOMPARE(store.allAgentTargets().first().id, "claude");
    }

    void unreadableCustomAgentsAreReplacedByTheNextAddition_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("not JSON") << QVariant(QByteArray("[{\"id\":"));
        QTest::newRow("element lacks a key") << QVariant(QByteArray("[{\"id\":\"custom-x\"}]"));
        QTest::newRow("element not an object") << QVariant(QByteArray("[1]"));
        QTest::newRow("not UTF-8") << QVariant(QByteArray("[\"\xff\"]"));
        QTest::newRow("a number") << QVariant(42);
    }
    void unreadableCustomAgentsAreReplacedByTheNextAddition() {
        QFETCH(QVariant, stored);
        {
            // One good agent beside a bad one still makes the whole list unreadable.
            auto writer = openSettings();
            writer->setValue(AppSettingsStore::customAgentsKey, stored);
        }
        auto settings = openSettings();
        AppSettingsStore store(settings.get(), m_home);
        QVERIFY(store.customAgents().isEmpty());
        const AgentTarget added = store.addCustomAgent("New", "N", "/srv/new", {});
        QCOMPARE(store.customAgents(), QList<AgentTarget>{added});
    }

    void changesFromAnotherProcessAreSeenAtTheNextRead() {
        auto ours = openSettings();
        AppSettingsStore store(ours.get(), m_home);
        QCOMPARE(store.skillsRootURL(), m_home + "/skills");
        QVERIFY(store.isAgentEnabled("gemini"));

        // Another process writes its own copy of the file and moves it into place; QSettings in this process
        // shares one cache per file, so the copy is written through a different path.
        const QString scratchPath = m_dir->filePath("scratch.conf");
        AgentTarget agent;
        {
            QSettings theirs(scratchPath, QSettings::IniFormat);
            AppSettingsStore other(&theirs, m_home);
            other.setSkillsRootURL("/srv/shared");
            other.setAgentEnabled(false, "gemini");
            agent = other.addCustomAgent("Other", "O", "/srv/other", {});
        }
        QVERIFY(TestSupport::writeFile(m_settingsPath, TestSupport::readFile(scratchPath)));

        QCOMPARE(store.skillsRootURL(), "/srv/shared");
        QVERIFY(!store.isAgentEnabled("gemini"));
        QCOMPARE(store.customAgents(), QList<AgentTarget>{agent});
    }
};

QTEST_GUILESS_MAIN(TestAppSettingsStore)
#include "tst_appsettingsstore.moc"
