#include "store/GitModel.h"
#include "tests/store/StoreFixture.h"
#include "window/shell/WindowState.h"

#include <QSignalSpy>
#include <QTest>

class TestSkillsStoreEnvironment : public QObject {
    Q_OBJECT

private slots:
    void updateSkillsRoot_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("a directory") << "other" << true;
        QTest::newRow("a directory, written loosely") << "other/./sub/../" << true;
        QTest::newRow("a file") << "notes.txt" << false;
        QTest::newRow("missing") << "missing" << false;
    }
    void updateSkillsRoot() {
        QFETCH(QString, target);
        QFETCH(bool, accepted);
        StoreFixture fixture;
        fixture.addSkill("home-group", "first");
        QVERIFY(TestSupport::writeFile(fixture.path("other/g/second/SKILL.md"), "---\nname: Second\n---\n"));
        QVERIFY(TestSupport::makeDirectory(fixture.path("other/sub")));
        QVERIFY(TestSupport::writeFile(fixture.path("notes.txt"), "x"));
        SkillsStore& store = fixture.make();
        WindowState state(&store);
        QSignalSpy rootChanged(&store, &SkillsStore::skillsRootURLChanged);

        const ActionResult<> answer = store.environmentActions().updateSkillsRoot(fixture.path(target));

        if (accepted) {
            QCOMPARE(answer.error(), QString());
            QVERIFY(answer);
            QCOMPARE(fixture.settingsStore.skillsRootURL(), fixture.path("other"));
            QCOMPARE(store.skillsRootURL(), fixture.path("other"));
            QCOMPARE(store.scanner().rootURL(), fixture.path("other"));
            QCOMPARE(GitModel::of(store).manager().repositoryURL(), fixture.path("other"));
            QCOMPARE(fixture.skillIDs(store.skills()), QStringList({"g/second"}));
            QCOMPARE(state.selectedSkillID(), std::optional<QString>("g/second"));
            QCOMPARE(store.watchedDirectories().first(), fixture.path("other"));
            QCOMPARE(rootChanged.count(), 1);
        } else {
            QVERIFY(!answer);
            QCOMPARE(answer.error(), "所选路径不是有效目录：" + fixture.path(target));
            QCOMPARE(store.skillsRootURL(), fixture.path("skills"));
            QCOMPARE(fixture.skillIDs(store.skills()), QStringList({"home-group/first"}));
            QCOMPARE(rootChanged.count(), 0);
        }
    }

    void pickSkillsRootDirectory() {
        StoreFixture fixture;
        QVERIFY(TestSupport::makeDirectory(fixture.path("chosen")));
        SkillsStore& store = fixture.make();
        fixture.platform.chooserAnswers = {std::nullopt, fixture.path("chosen")};

        store.environmentActions().pickSkillsRootDirectory();
        QCOMPARE(store.skillsRootURL(), fixture.path("skills"));
        store.environmentActions().pickSkillsRootDirectory();
        QCOMPARE(store.skillsRootURL(), fixture.path("chosen"));
        QVERIFY(store.skillsRootExists());

        const FolderChooserRequest request = fixture.platform.chooserRequests.value(1);
        QCOMPARE(request.title, QString("选择统一 Skill 源目录"));
        QCOMPARE(request.confirmButtonText, QString("设为源目录"));
    }

    void resetToAMissingDefault() {
        StoreFixture fixture;
        QVERIFY(TestSupport::writeFile(fixture.path("other/g/x/SKILL.md"), "---\nname: X\n---\n"));
        fixture.settingsStore.setSkillsRootURL(fixture.path("other"));
        SkillsStore& store = fixture.make();
        WindowState state(&store);
        QCOMPARE(store.skills().size(), 1);

        const ActionResult<> reset = store.environmentActions().resetSkillsRootToDefault();

        QCOMPARE(store.skillsRootURL(), fixture.path("skills"));
        QCOMPARE(store.defaultSkillsRootURL(), fixture.path("skills"));
        QCOMPARE(store.scanner().rootURL(), fixture.path("skills"));
        QVERIFY(!store.skillsRootExists());
        QVERIFY(store.skills().isEmpty());
        QVERIFY(store.statuses().isEmpty());
        QVERIFY(!state.selectedSkillID());
        QVERIFY(reset);
    }

    void bootstrapCreatesTheStarterOnce() {
        StoreFixture fixture;
        SkillsStore& store = fixture.make();
        WindowState state(&store);
        QVERIFY(!store.skillsRootExists());

        store.environmentActions().bootstrapDefaultRepository();
        QVERIFY(store.skillsRootExists());
        QCOMPARE(fixture.skillIDs(store.skills()), QStringList({"agents/hello-skill"}));
        QCOMPARE(state.selectedSkillID(), std::optional<QString>("agents/hello-skill"));

        const QString file = fixture.root() + "/agents/hello-skill/SKILL.md";
        QVERIFY(TestSupport::writeFile(file, "---\nname: Mine now\n---\n"));
        QCOMPARE(store.environmentActions().bootstrapDefaultRepository().error(), QString());
        QCOMPARE(TestSupport::readFile(file), QByteArray("---\nname: Mine now\n---\n"));
        QCOMPARE(store.skills().first().name, QString("Mine now"));
    }

    void bootstrapFailureIsPrefixedAndDoesNotReload() {
        StoreFixture fixture;
        QVERIFY(TestSupport::writeFile(fixture.path("a-file"), "x"));
        fixture.settingsStore.setSkillsRootURL(fixture.path("a-file/skills"));
        SkillsStore& store = fixture.make();
        QSignalSpy reloads(&store, &SkillsStore::reloaded);

        const ActionResult<> answer = store.environmentActions().bootstrapDefaultRepository();

        QVERIFY(!answer);
        QVERIFY2(answer.error().startsWith("创建默认仓库失败："), qPrintable(answer.error()));
        QCOMPARE(reloads.count(), 0);
    }

    void enableOnlyDetectedAgents() {
        StoreFixture fixture;
        QVERIFY(TestSupport::makeDirectory(fixture.path(".claude")));             // home folder only
        QVERIFY(TestSupport::makeDirectory(fixture.path(".codex/skills")));       // the skills folder itself
        QVERIFY(TestSupport::writeFile(fixture.path(".gemini"), "not a folder")); // neither
        QVERIFY(TestSupport::makeDirectory(fixture.path("tools/mine")));
        fixture.settingsStore.setDisabledAgentIDs({"claude", "pi"});
        SkillsStore& store = fixture.make();
        store.environmentActions().addCustomAgent("Mine", "MI", fixture.path("tools/mine/skills"), {});
        store.environmentActions().addCustomAgent("Gone", "GO", fixture.path("gone/skills"), {});

        store.environmentActions().enableOnlyDetectedAgents();

        QStringList shown;
        for (const AgentTarget& target : store.agentTargets())
            shown.append(target.displayName);
        QCOMPARE(shown, QStringList({"Claude Code", "Codex", "Mine"}));
        QCOMPARE(store.allAgentTargets().size(), 11);
        QVERIFY(!fixture.settingsStore.disabledAgentIDs().contains("claude"));

        store.environmentActions().enableAllAgents();
        QCOMPARE(store.agentTargets(), store.allAgentTargets());
        QVERIFY(fixture.settingsStore.disabledAgentIDs().isEmpty());
    }

    void customAgents() {
        StoreFixture fixture;
        const QString x = fixture.addSkill("a", "x");
        QVERIFY(TestSupport::makeSymlink(x, fixture.path("tools/skills/x")));
        SkillsStore& store = fixture.make();

        store.environmentActions().addCustomAgent("Tool", "T", fixture.path("tools/skills"), {"keep"});
        QCOMPARE(store.agentTargets().size(), 10);
        const AgentTarget custom = store.agentTargets().last();
        QVERIFY(custom.isCustom);
        QVERIFY(custom.id.startsWith("custom-"));
        QCOMPARE(custom.skillsDirectoryURL, fixture.path("tools/skills"));
        QCOMPARE(custom.ignoredEntryNames, QSet<QString>({"keep"}));
        QCOMPARE(store.status(fixture.skill("a/x"), custom).kind, SymlinkStatus::Kind::linked);
        QVERIFY(store.watchedDirectories().contains(fixture.path("tools/skills")));

        QSignalSpy reloads(&store, &SkillsStore::reloaded);
        store.environmentActions().removeCustomAgent(fixture.builtIn("claude"));
        QCOMPARE(reloads.count(), 0);
        QCOMPARE(store.agentTargets().size(), 10);

        store.environmentActions().removeCustomAgent(custom);
        QCOMPARE(reloads.count(), 1);
        QCOMPARE(store.agentTargets().size(), 9);
        QVERIFY(!store.statuses().value("a/x").contains(custom.id));
        QCOMPARE(FileSystem::symlinkTarget(fixture.path("tools/skills/x")), x);
    }

    void pickCustomAgentDirectory() {
        StoreFixture fixture;
        SkillsStore& store = fixture.make();
        fixture.platform.chooserAnswers = {fixture.path("tools/./new/../skills/"), std::nullopt};

        QCOMPARE(store.environmentActions().pickCustomAgentDirectory(),
                 std::optional<QString>(fixture.path("tools/skills")));
        QCOMPARE(store.environmentActions().pickCustomAgentDirectory(), std::optional<QString>());

        const FolderChooserRequest request = fixture.platform.chooserRequests.value(0);
        QCOMPARE(request.message, QString("选择自定义 Agent 的全局 skills 目录"));
        QVERIFY(request.canCreateDirectories);
        // Only asking: nothing is stored.
        QVERIFY(fixture.settingsStore.customAgents().isEmpty());
    }

    void revealAndTerminalGoToThePlatform() {
        StoreFixture fixture;
        SkillsStore& store = fixture.make();
        QStringList failures;
        const auto collect = [&failures](const ActionResult<>& result) { failures.append(result.error()); };
        store.environmentActions().revealInFileManager(fixture.path(".codex/config.toml"), collect);
        const ActionResult<> opened = store.environmentActions().openInTerminal(fixture.path("skills"));
        QCOMPARE(fixture.platform.revealedPaths, QList<QStringList>({{fixture.path(".codex/config.toml")}}));
        QCOMPARE(fixture.platform.terminalDirectories, QStringList({fixture.path("skills")}));

        QVERIFY(opened);
        QCOMPARE(failures, QStringList());

        // With no file manager or terminal to be found, the user is told so; the file manager's answer comes late.
        fixture.platform.hasFileManager = false;
        fixture.platform.hasTerminal = false;
        QCOMPARE(store.environmentActions().openInTerminal(fixture.path("skills")).error().section('\n', 0, 0),
                 "没有找到可用的终端程序，无法打开：" + fixture.path("skills"));
        store.environmentActions().revealInFileManager(fixture.path("skills"), collect);
        QTRY_COMPARE(failures, QStringList({"没有找到可用的文件管理器，无法显示：" + fixture.path("skills")}));

        // Without a desktop the same: only a cancelled chooser goes without a word.
        SkillsStore headless(&fixture.settingsStore, SymlinkManager(), ProjectStore(fixture.projectsFile()),
                             PluginConfigManager(fixture.home.path()), fixture.builtIns(), false);
        QVERIFY(headless.environmentActions().pickSkillsRootDirectory());
        failures.clear();
        headless.environmentActions().revealInFileManager(fixture.path("skills"), collect);
        QCOMPARE(failures.size(), 1);
        QVERIFY(failures.first().startsWith("没有找到可用的文件管理器"));
        QVERIFY(headless.environmentActions()
                    .openInTerminal(fixture.path("skills"))
                    .error()
                    .startsWith("没有找到可用的终端程序"));
        QVERIFY(fixture.settle());
    }

    void cloneSwitchesToTheClone() {
        StoreFixture fixture;
        const QString source = fixture.path("remote");
        QVERIFY(TestSupport::writeFile(source + "/tools/cloned/SKILL.md", "---\nname: Cloned\n---\n"));
        QVERIFY(StoreFixture::git(source, {"init", "-q"}));
        QVERIFY(StoreFixture::configureIdentity(source));
        QVERIFY(StoreFixture::git(source, {"add", "-A"}));
        QVERIFY(StoreFixture::git(source, {"commit", "-q", "-m", "initial"}));
        SkillsStore& store = fixture.make();
        WindowState state(&store);
        state.setIsShowingCloneDialog(true);
        const QString destination = fixture.path("clones/skills");

        std::optional<ActionResult<>> answer;
        store.environmentActions().cloneSkillsRepository(source, destination,
                                                         [&state, &answer](const ActionResult<>& result) {
                                                             answer = result;
                                                             if (result)
                                                                 state.setIsShowingCloneDialog(false);
                                                         });
        QVERIFY(GitModel::of(store).isBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!GitModel::of(store).isBusy(), 60000);

        QVERIFY(answer);
        QCOMPARE(answer->error(), QString());
        QVERIFY(!state.isShowingCloneDialog());
        QCOMPARE(store.skillsRootURL(), destination);
        QCOMPARE(fixture.skillIDs(store.skills()), QStringList({"tools/cloned"}));
        QCOMPARE(state.selectedSkillID(), std::optional<QString>("tools/cloned"));
        QTRY_VERIFY_WITH_TIMEOUT(GitModel::of(store).status().isGitRepository, 30000);
    }

    void cloneFailureKeepsDialogAndRoot() {
        StoreFixture fixture;
        fixture.addSkill("a", "x");
        SkillsStore& store = fixture.make();
        WindowState state(&store);
        state.setIsShowingCloneDialog(true);

        std::optional<ActionResult<>> answer;
        store.environmentActions().cloneSkillsRepository(fixture.path("no-such-repository"),
                                                         fixture.path("clones/skills"),
                                                         [&state, &answer](const ActionResult<>& result) {
                                                             answer = result;
                                                             if (result)
                                                                 state.setIsShowingCloneDialog(false);
                                                         });
        QTRY_VERIFY_WITH_TIMEOUT(!GitModel::of(store).isBusy(), 60000);

        QVERIFY(answer);
        QVERIFY(!*answer);
        QVERIFY(!answer->error().trimmed().isEmpty());
        QVERIFY(state.isShowingCloneDialog());
        QCOMPARE(store.skillsRootURL(), fixture.path("skills"));
        QCOMPARE(fixture.skillIDs(store.skills()), QStringList({"a/x"}));
    }

    void cloneOutlivingTheStoreWritesNothing() {
        StoreFixture fixture;
        const QString source = fixture.path("remote");
        QVERIFY(TestSupport::writeFile(source + "/tools/cloned/SKILL.md", "---\nname: Cloned\n---\n"));
        QVERIFY(StoreFixture::git(source, {"init", "-q"}));
        QVERIFY(StoreFixture::configureIdentity(source));
        QVERIFY(StoreFixture::git(source, {"add", "-A"}));
        QVERIFY(StoreFixture::git(source, {"commit", "-q", "-m", "initial"}));
        fixture.make().environmentActions().cloneSkillsRepository(source, fixture.path("clones/skills"));

        fixture.store.reset();
        SkillsStore::waitForBackgroundWork();
        QCoreApplication::processEvents();

        QVERIFY(QFileInfo(fixture.path("clones/skills/tools/cloned/SKILL.md")).isFile());
        QCOMPARE(fixture.settingsStore.skillsRootURL(), fixture.path("skills"));
        QVERIFY(!fixture.settings.contains(AppSettingsStore::skillsRootPathKey));
    }
};

QTEST_GUILESS_MAIN(TestSkillsStoreEnvironment)
#include "tst_skillsstore_environment.moc"
