#include "core/fs/FileSystem.h"
#include "store/GitModel.h"
#include "tests/store/StoreFixture.h"
#include "window/shared/ErrorAlert.h"
#include "window/shell/WindowState.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using Kind = SymlinkStatus::Kind;

class TestSkillsStoreState : public QObject {
    Q_OBJECT

private slots:
    void firstReloadFillsListsAndStatuses() {
        StoreFixture fixture;
        const QString writer = fixture.addSkill("writing", "writer", "Writer");
        fixture.addSkill("agents", "planner", "Planner");
        fixture.addSkill("agents", "coder", "coder");
        QVERIFY(TestSupport::makeSymlink(writer, fixture.path(".claude/skills/writer")));
        QVERIFY(TestSupport::makeDirectory(fixture.path(".codex/skills/writer")));
        QVERIFY(TestSupport::makeSymlink(fixture.path("elsewhere"), fixture.path(".gemini/skills/writer")));
        // An agent folder that is itself a link, as in a dotfiles checkout.
        QVERIFY(TestSupport::makeSymlink(writer, fixture.path("dotfiles/copilot/writer")));
        QVERIFY(TestSupport::makeSymlink(fixture.path("dotfiles/copilot"), fixture.path(".copilot/skills")));
        // A plain file where an agent's folder should be.
        QVERIFY(TestSupport::writeFile(fixture.path(".workbuddy"), "not a folder"));
        fixture.settingsStore.setAgentEnabled(false, "qoder");
        const QString projectPath = fixture.path("work/app");
        QVERIFY(TestSupport::makeSymlink(writer, projectPath + "/.agents/skills/writer"));
        ProjectStore(fixture.projectsFile()).save({ProjectItem(projectPath)});

        SkillsStore& store = fixture.make();

        WindowState state(&store);

        QVERIFY(store.skillsRootExists());
        QCOMPARE(fixture.skillIDs(store.skills()), QStringList({"agents/coder", "agents/planner", "writing/writer"}));
        QCOMPARE(store.groups(), QStringList({"agents", "writing"}));
        QCOMPARE(state.selectedSkillID(), std::optional<QString>("agents/coder"));
        QCOMPARE(state.selectedSidebarItem(), std::optional(SidebarSelection::all()));
        QCOMPARE(state.navigationTitle(), QString("全部 Skills"));
        QCOMPARE(store.allAgentTargets().size(), 9);
        QCOMPARE(store.agentTargets().size(), 8);
        QVERIFY(!store.isWatching());

        // One row per skill, one entry per shown agent; the hidden agent has none.
        QCOMPARE(store.statuses().size(), 3);
        for (const auto& row : store.statuses()) {
            QCOMPARE(row.size(), 8);
            QVERIFY(!row.contains("qoder"));
        }
        const SkillItem skill = fixture.skill("writing/writer");
        QCOMPARE(store.status(skill, fixture.builtIn("claude")).kind, Kind::linked);
        QCOMPARE(store.status(skill, fixture.builtIn("codex")).kind, Kind::conflictEntity);
        QCOMPARE(store.status(skill, fixture.builtIn("gemini")),
                 SymlinkStatus::danglingLink(fixture.path("elsewhere")));
        QCOMPARE(store.status(skill, fixture.builtIn("pi")).kind, Kind::notLinked);
        QCOMPARE(store.status(skill, fixture.builtIn("copilot")).kind, Kind::linked);
        QCOMPARE(store.status(skill, fixture.builtIn("workbuddy")).kind, Kind::notLinked);
        // Exactly what the link manager says for every pair.
        SymlinkManager manager;
        for (const SkillItem& each : store.skills()) {
            for (const AgentTarget& target : store.agentTargets())
                QCOMPARE(store.status(each, target), manager.status(each, target));
        }
        QCOMPARE(store.linkedCount(fixture.builtIn("claude")), 1);
        QCOMPARE(store.linkedCount(fixture.builtIn("codex")), 0);
        QCOMPARE(store.linkedCount(fixture.builtIn("gemini")), 0);
        QCOMPARE(store.skillCount("agents"), 2);
        QCOMPARE(store.skillCount("nothing"), 0);

        QCOMPARE(store.projects().size(), 1);
        const ProjectItem project = store.projects().first();
        QCOMPARE(store.projectStatuses().size(), 1);
        QCOMPARE(store.projectStatuses().value(project.id).size(), 3);
        QCOMPARE(store.projectStatus(skill, project).kind, Kind::linked);
        QCOMPARE(store.mountedCount(project), 1);
    }

    // Skills whose statuses are alike share one row in the map; a change to one skill on disk must reach that
    // skill alone, through a refresh and through a reload that starts from the previous rows.
    void alikeSkillsKeepTheirOwnStatuses() {
        StoreFixture fixture;
        const QString a = fixture.addSkill("g", "a");
        const QString b = fixture.addSkill("g", "b");
        const QString c = fixture.addSkill("g", "c");
        QVERIFY(TestSupport::makeSymlink(c, fixture.path(".claude/skills/c")));
        SkillsStore& store = fixture.make();
        const SymlinkManager manager;
        const auto matchesDisk = [&] {
            for (const SkillItem& skill : store.skills()) {
                for (const AgentTarget& target : store.agentTargets()) {
                    if (store.status(skill, target) != manager.status(skill, target))
                        return false;
                }
            }
            return true;
        };
        QVERIFY(matchesDisk());
        const AgentTarget claude = fixture.builtIn("claude");
        const SkillItem skillB = store.skills().at(1);
        QVERIFY(TestSupport::makeSymlink(b, fixture.path(".claude/skills/b")));
        store.refreshStatuses(skillB);
        QCOMPARE(store.status(skillB, claude).kind, SymlinkStatus::Kind::linked);
        QCOMPARE(store.status(store.skills().at(0), claude).kind, SymlinkStatus::Kind::notLinked);
        QVERIFY(matchesDisk());
        QVERIFY(QFile::remove(fixture.path(".claude/skills/c")));
        QVERIFY(TestSupport::makeSymlink(a, fixture.path(".claude/skills/a")));
        store.reload();
        QVERIFY(matchesDisk());
        QCOMPARE(store.linkedCount(claude), 2);
        QVERIFY(fixture.settle());
    }

    void emptyStartHasNoSelection() {
        StoreFixture fixture;
        SkillsStore& store = fixture.make();
        WindowState state(&store);
        QVERIFY(!store.skillsRootExists());
        QVERIFY(store.skills().isEmpty());
        QVERIFY(!state.selectedSkillID());
        QVERIFY(state.filteredSkills().isEmpty());
        QCOMPARE(state.navigationTitle(), QString("全部 Skills"));
        QCOMPARE(GitModel::of(store).status(), GitStatusSnapshot::notARepository());
        QCOMPARE(store.scanError(), std::nullopt);
        QCOMPARE(ErrorAlert::of(store).message(), std::nullopt);
    }

    void selectionRepairAfterReload_data() {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("still there") << "b/z" << QStringList{"a/x"} << std::optional<QString>("b/z");
        QTest::newRow("removed: first remaining")
            << "b/z" << QStringList{"b/z", "a/x"} << std::optional<QString>("a/y");
        QTest::newRow("everything removed") << "a/y" << QStringList{"a/x", "a/y", "b/z"} << std::optional<QString>();
        QTest::newRow("unknown id") << "c/none" << QStringList{} << std::optional<QString>("a/x");
    }
    void selectionRepairAfterReload() {
        QFETCH(QString, selected);
        QFETCH(QStringList, removed);
        QFETCH(std::optional<QString>, expected);
        StoreFixture fixture;
        fixture.addSkill("a", "x");
        fixture.addSkill("a", "y");
        fixture.addSkill("b", "z");
        SkillsStore& store = fixture.make();
        WindowState state(&store);
        state.setSelectedSkillID(selected);
        state.setSelectedSidebarItem(SidebarSelection::group("b"));
        for (const QString& id : removed)
            FileSystem::removeTree(fixture.root() + "/" + id);

        store.reload();

        QCOMPARE(state.selectedSkillID(), expected);
        // A reload never moves the sidebar, even off a group that has gone.
        QCOMPARE(state.selectedSidebarItem(), std::optional(SidebarSelection::group("b")));
    }

    void scanFailureKeepsPreviousState() {
        StoreFixture fixture;
        const QString writer = fixture.addSkill("writing", "writer");
        fixture.addSkill("writing", "reader");
        QVERIFY(TestSupport::makeSymlink(writer, fixture.path(".claude/skills/writer")));
        SkillsStore& store = fixture.make();
        WindowState state(&store);
        state.setSelectedSkillID("writing/writer");
        const QList<SkillItem> skills = store.skills();
        const SkillsStore::StatusMap statuses = store.statuses();

        // The root becomes a plain file: listing it fails.
        QVERIFY(QDir(fixture.root()).rename(fixture.root(), fixture.path("moved")));
        QVERIFY(TestSupport::writeFile(fixture.root(), "not a directory"));
        QFile::remove(fixture.path(".claude/skills/writer"));
        QSignalSpy skillsSpy(&store, &SkillsStore::skillsChanged);
        QSignalSpy failures(&store, &SkillsStore::scanFailed);
        const ErrorAlert& alert = ErrorAlert::of(store);

        store.reload();

        QVERIFY(store.scanError());
        const QString message = *store.scanError();
        QVERIFY2(message.startsWith("扫描 Skill 仓库失败："), qPrintable(message));
        QVERIFY(message.size() > QString("扫描 Skill 仓库失败：").size());
        QCOMPARE(failures.count(), 1);
        QCOMPARE(failures.first().first().toString(), message);
        QCOMPARE(alert.message(), std::optional<QString>(message));
        QCOMPARE(store.skills(), skills);
        QCOMPARE(store.statuses(), statuses);
        QCOMPARE(state.selectedSkillID(), std::optional<QString>("writing/writer"));
        QCOMPARE(skillsSpy.count(), 0);

        // The same failure again is said again; the window's alert already shows it.
        store.reload();
        QCOMPARE(failures.count(), 2);
        QCOMPARE(alert.message(), std::optional<QString>(message));

        // Nothing clears the alert but the user: a later good reload keeps it.
        FileSystem::removeTree(fixture.root());
        store.reload();
        QVERIFY(store.skills().isEmpty());
        QCOMPARE(store.scanError(), std::nullopt);
        QCOMPARE(alert.message(), std::optional<QString>(message));
    }

    void filteredSkills_data() {
        QTest::addColumn<std::optional<SidebarSelection>>("selection");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        const auto all = std::optional(SidebarSelection::all());
        const QStringList everything{"docs/readme-helper", "docs/summarizer", "x/linter", "x/pdf-tool"};
        QTest::newRow("all, no search") << all << "" << everything;
        QTest::newRow("absent selection") << std::optional<SidebarSelection>() << "" << everything;
        QTest::newRow("spaces only") << all << "   \n\t " << everything;
        QTest::newRow("group") << std::optional(SidebarSelection::group("x")) << ""
                               << QStringList{"x/linter", "x/pdf-tool"};
        QTest::newRow("group is case-sensitive") << std::optional(SidebarSelection::group("X")) << "" << QStringList{};
        QTest::newRow("group and search")
            << std::optional(SidebarSelection::group("x")) << "lint" << QStringList{"x/linter"};
        QTest::newRow("lower-case query, capitalised description") << all << "portable" << QStringList{"x/pdf-tool"};
        QTest::newRow("trimmed query") << all << "  SUMMARY  " << QStringList{"docs/summarizer"};
        QTest::newRow("group name matches") << all << "DOCS" << QStringList{"docs/readme-helper", "docs/summarizer"};
        QTest::newRow("directory name is not searched") << all << "readme-helper" << QStringList{};
        QTest::newRow("project shows everything")
            << std::optional(SidebarSelection::project("/nowhere")) << "" << everything;
        QTest::newRow("project with search")
            << std::optional(SidebarSelection::project("/nowhere")) << "linter" << QStringList{"x/linter"};
        QTest::newRow("other screens show everything")
            << std::optional(SidebarSelection::plugins()) << "" << everything;
    }
    void filteredSkills() {
        QFETCH(std::optional<SidebarSelection>, selection);
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        StoreFixture fixture;
        fixture.addSkill("docs", "readme-helper", "Readme Writer", "Keeps READMEs tidy");
        fixture.addSkill("docs", "summarizer", "Summarizer", "Writes a SUMMARY of long texts");
        fixture.addSkill("x", "linter", "linter", "Checks style");
        fixture.addSkill("x", "pdf-tool", "PDF tool", "Makes PORTABLE documents");
        SkillsStore& store = fixture.make();
        WindowState state(&store);

        state.setSelectedSidebarItem(selection);
        state.setSearchText(search);

        QCOMPARE(fixture.skillIDs(state.filteredSkills()), expected);
    }

    void navigationTitle_data() {
        QTest::addColumn<std::optional<SidebarSelection>>("selection");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absent") << std::optional<SidebarSelection>() << "全部 Skills";
        QTest::newRow("all") << std::optional(SidebarSelection::all()) << "全部 Skills";
        QTest::newRow("registry") << std::optional(SidebarSelection::registry()) << "技能市场";
        QTest::newRow("group") << std::optional(SidebarSelection::group("writing")) << "writing";
        QTest::newRow("group that does not exist") << std::optional(SidebarSelection::group("gone")) << "gone";
        QTest::newRow("project") << std::optional(SidebarSelection::project("@project")) << "app";
        QTest::newRow("removed project") << std::optional(SidebarSelection::project("/removed/project")) << "项目";
        QTest::newRow("plugins") << std::optional(SidebarSelection::plugins()) << "插件开关";
        QTest::newRow("git") << std::optional(SidebarSelection::gitStatus()) << "仓库 Git";
        QTest::newRow("environment") << std::optional(SidebarSelection::environment()) << "环境与设置";
    }
    void navigationTitle() {
        QFETCH(std::optional<SidebarSelection>, selection);
        QFETCH(QString, expected);
        StoreFixture fixture;
        const QString projectPath = fixture.path("code/app");
        QVERIFY(TestSupport::makeDirectory(projectPath));
        SkillsStore& store = fixture.make();
        WindowState state(&store);
        state.addProject(projectPath);
        if (selection && selection->isProject() && selection->projectID() == "@project")
            selection = SidebarSelection::project(projectPath);

        state.setSelectedSidebarItem(selection);

        QCOMPARE(state.navigationTitle(), expected);
    }

    void lookupsReadOnlyTheMaps() {
        StoreFixture fixture;
        const QString writer = fixture.addSkill("writing", "writer");
        QVERIFY(TestSupport::makeSymlink(writer, fixture.path(".claude/skills/writer")));
        SkillsStore& store = fixture.make();
        const SkillItem skill = fixture.skill("writing/writer");
        const AgentTarget claude = fixture.builtIn("claude");
        QCOMPARE(store.status(skill, claude).kind, Kind::linked);

        // Hidden after the last reload: the map no longer has it, even though the link is still on disk.
        fixture.settingsStore.setAgentEnabled(false, "claude");
        store.reload();
        QCOMPARE(store.status(skill, claude).kind, Kind::notLinked);
        QCOMPARE(store.linkedCount(claude), 0);
        QVERIFY(QFileInfo(fixture.path(".claude/skills/writer")).isSymLink());

        // Unknown skills and projects read as not linked without touching the disk.
        SkillItem unknown = skill;
        unknown.id = "writing/unknown";
        QCOMPARE(store.status(unknown, fixture.builtIn("codex")).kind, Kind::notLinked);
        QCOMPARE(store.projectStatus(skill, ProjectItem(fixture.path("nowhere"))).kind, Kind::notLinked);
        QCOMPARE(store.mountedCount(ProjectItem(fixture.path("nowhere"))), 0);
    }

    void unchangedValuesDoNotNotify() {
        StoreFixture fixture;
        fixture.addSkill("a", "x");
        SkillsStore& store = fixture.make();
        WindowState state(&store);
        QSignalSpy skills(&store, &SkillsStore::skillsChanged);
        QSignalSpy statuses(&store, &SkillsStore::statusesChanged);
        QSignalSpy selection(&state, &WindowState::selectedSkillIDChanged);
        QSignalSpy search(&state, &WindowState::searchTextChanged);

        store.reload();
        state.setSearchText("");
        state.setSelectedSkillID(state.selectedSkillID());
        QCOMPARE(skills.count() + statuses.count() + selection.count() + search.count(), 0);

        state.setSearchText("x");
        QCOMPARE(search.count(), 1);
    }

    // A reload keeps a status map that came out the same and replaces one that did not, whichever way the
    // repository or the links changed in between.
    void reloadReportsExactlyTheStatusMapsThatChanged_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("agentsChange");
        QTest::addColumn<bool>("projectsChange");
        QTest::newRow("nothing") << "nothing" << false << false;
        QTest::newRow("agent link added") << "agent link" << true << false;
        QTest::newRow("agent link turned foreign") << "foreign agent link" << true << false;
        QTest::newRow("project link added") << "project link" << false << true;
        QTest::newRow("skill added") << "add skill" << true << true;
        QTest::newRow("skill renamed, same count") << "rename skill" << true << true;
    }
    void reloadReportsExactlyTheStatusMapsThatChanged() {
        QFETCH(QString, change);
        QFETCH(bool, agentsChange);
        QFETCH(bool, projectsChange);
        StoreFixture fixture;
        const QString writer = fixture.addSkill("writing", "writer");
        const QString reader = fixture.addSkill("writing", "reader");
        QVERIFY(TestSupport::makeSymlink(writer, fixture.path(".claude/skills/writer")));
        const QString projectPath = fixture.path("work/app");
        QVERIFY(TestSupport::makeSymlink(writer, projectPath + "/.agents/skills/writer"));
        ProjectStore(fixture.projectsFile()).save({ProjectItem(projectPath)});
        SkillsStore& store = fixture.make();
        const ProjectItem project = store.projects().first();
        QSignalSpy statuses(&store, &SkillsStore::statusesChanged);
        QSignalSpy projectStatuses(&store, &SkillsStore::projectStatusesChanged);

        QString checkedSkill = "writing/reader";
        Kind agentKind = Kind::notLinked;
        Kind projectKind = Kind::notLinked;
        if (change == "agent link") {
            QVERIFY(TestSupport::makeSymlink(reader, fixture.path(".claude/skills/reader")));
            agentKind = Kind::linked;
        } else if (change == "foreign agent link") {
            QVERIFY(QFile::remove(fixture.path(".claude/skills/writer")));
            QVERIFY(TestSupport::makeSymlink(reader, fixture.path(".claude/skills/writer")));
            checkedSkill = "writing/writer";
            agentKind = Kind::linkedElsewhere;
            projectKind = Kind::linked;
        } else if (change == "project link") {
            QVERIFY(TestSupport::makeSymlink(reader, projectPath + "/.agents/skills/reader"));
            projectKind = Kind::linked;
        } else if (change == "add skill") {
            checkedSkill = "writing/poet";
            QVERIFY(TestSupport::makeSymlink(fixture.addSkill("writing", "poet"), fixture.path(".claude/skills/poet")));
            agentKind = Kind::linked;
        } else if (change == "rename skill") {
            checkedSkill = "writing/critic";
            QVERIFY(QDir().rename(reader, fixture.root() + "/writing/critic"));
        }
        store.reload();

        QCOMPARE(statuses.count(), agentsChange ? 1 : 0);
        QCOMPARE(projectStatuses.count(), projectsChange ? 1 : 0);
        QCOMPARE(store.statuses().size(), store.skills().size());
        QCOMPARE(store.projectStatuses().value(project.id).size(), store.skills().size());
        const SkillItem skill = fixture.skill(checkedSkill);
        QCOMPARE(skill.id, checkedSkill);
        QCOMPARE(store.status(skill, fixture.builtIn("claude")).kind, agentKind);
        QCOMPARE(store.projectStatus(skill, project).kind, projectKind);
        // What the maps hold is what a fresh store reads from the disk.
        const SkillsStore::StatusMap agentsNow = store.statuses();
        const SkillsStore::ProjectStatusMap projectsNow = store.projectStatuses();
        SkillsStore& fresh = fixture.make();
        QCOMPARE(fresh.statuses(), agentsNow);
        QCOMPARE(fresh.projectStatuses(), projectsNow);
    }

    void watchedDirectoriesInOrder() {
        StoreFixture fixture;
        fixture.addSkill("b", "one");
        fixture.addSkill("a", "two");
        const QString projectPath = fixture.path("code/app");
        QVERIFY(TestSupport::makeDirectory(projectPath));
        for (const AgentTarget& target : fixture.builtIns()) {
            if (target.id != "claude" && target.id != "codex")
                fixture.settingsStore.setAgentEnabled(false, target.id);
        }
        SkillsStore& store = fixture.make();
        store.projectActions().addProject(projectPath);

        const QString root = fixture.root();
        QCOMPARE(store.watchedDirectories(),
                 QStringList({root, root + "/a", root + "/a/two", root + "/b", root + "/b/one",
                              fixture.path(".claude/skills"), fixture.path(".codex/skills"),
                              // Codex reads the shared folder too.
                              fixture.path(".agents/skills"), projectPath + "/.agents/skills", projectPath}));
    }

    void watcherFoldsAnotherProcessesChangesIntoOneReload() {
        StoreFixture fixture;
        const QString first = fixture.addSkill("tools", "first");
        QVERIFY(TestSupport::makeSymlink(first, fixture.path(".claude/skills/first")));
        // Prepared outside the repository, so that moving it in is a single event in a watched directory.
        fixture.addSkill("../staging", "second");
        fixture.addSkill("../staging", "third");
        SkillsStore& store = fixture.make(true);
        QVERIFY(store.isWatching());
        QVERIFY(fixture.waitUntilWatching());
        QCOMPARE(store.skills().size(), 1);
        QSignalSpy reloads(&store, &SkillsStore::reloaded);

        // A burst by another program: two skills moved in, one link removed.
        const int exitCode = QProcess::execute("/bin/sh", {"-c", "mv \"$1/second\" \"$1/third\" \"$2\" && rm \"$3\"",
                                                           "sh", fixture.path("staging"), fixture.root() + "/tools",
                                                           fixture.path(".claude/skills/first")});
        QCOMPARE(exitCode, 0);

        QTRY_COMPARE_WITH_TIMEOUT(reloads.count(), 1, 10000);
        // That one reload already saw the whole burst.
        QCOMPARE(fixture.skillIDs(store.skills()), QStringList({"tools/first", "tools/second", "tools/third"}));
        QCOMPARE(store.status(fixture.skill("tools/first"), fixture.builtIn("claude")).kind, Kind::notLinked);
    }

    void watcherFollowsNewDirectories() {
        StoreFixture fixture;
        fixture.addSkill("tools", "first");
        SkillsStore& store = fixture.make(true);
        QVERIFY(fixture.waitUntilWatching());

        // A new group appears: the reload it causes watches it too, so a skill added inside it is seen.
        QVERIFY(TestSupport::makeDirectory(fixture.path("staging/fresh")));
        fixture.addSkill("../staging/fresh", "x");
        QVERIFY(QDir().rename(fixture.path("staging/fresh"), fixture.root() + "/fresh"));
        QTRY_COMPARE_WITH_TIMEOUT(store.groups(), QStringList({"fresh", "tools"}), 10000);
        QVERIFY(fixture.waitUntilWatching(fixture.root() + "/fresh"));
        fixture.addSkill("../staging", "y");
        QVERIFY(QDir().rename(fixture.path("staging/y"), fixture.root() + "/fresh/y"));
        QTRY_COMPARE_WITH_TIMEOUT(store.skillCount("fresh"), 2, 10000);
    }

    // What another program does in steps, with pauses longer than the debounce between them: each step is seen
    // because every reload watches exactly what its scan found, and the root is watched from its parent too.
    void watcherFollowsChangesMadeInSteps_data() {
        QTest::addColumn<QString>("steps");
        QTest::newRow("SKILL.md arrives after its folder") << "late skill file";
        QTest::newRow("skill in a new, empty group") << "new group";
        QTest::newRow("repository deleted and created again") << "root again";
    }
    void watcherFollowsChangesMadeInSteps() {
        QFETCH(QString, steps);
        StoreFixture fixture;
        fixture.addSkill("tools", "first");
        SkillsStore& store = fixture.make(true);
        QVERIFY(fixture.waitUntilWatching());
        const QString root = fixture.root();
        QSignalSpy reloads(&store, &SkillsStore::reloaded);

        if (steps == "late skill file") {
            QVERIFY(TestSupport::makeDirectory(root + "/tools/late"));
            QVERIFY(reloads.wait(10000));
            QVERIFY(fixture.waitUntilWatching(root + "/tools/late"));
            fixture.addSkill("tools", "late");
        } else if (steps == "new group") {
            QVERIFY(TestSupport::makeDirectory(root + "/fresh"));
            QVERIFY(reloads.wait(10000));
            QVERIFY(fixture.waitUntilWatching(root + "/fresh"));
            fixture.addSkill("fresh", "late");
        } else {
            FileSystem::removeTree(root);
            QTRY_COMPARE_WITH_TIMEOUT(store.skills().size(), 0, 10000);
            // Made beside the repository and moved into place: the root comes back in one step, whole.
            for (const char* name : {"first", "late"})
                QVERIFY(TestSupport::writeFile(fixture.path(QString("staging/tools/%1/SKILL.md").arg(name)),
                                               QByteArray("# ") + name));
            QVERIFY(QDir().rename(fixture.path("staging"), root));
        }
        QTRY_COMPARE_WITH_TIMEOUT(store.skills().size(), 2, 10000);
    }

    void gitInspectionArrivesAfterReload() {
        StoreFixture fixture;
        fixture.addSkill("tools", "first");
        QVERIFY(StoreFixture::git(fixture.root(), {"init", "-q"}));
        SkillsStore& store = fixture.make();
        QTRY_VERIFY_WITH_TIMEOUT(GitModel::of(store).status().isGitRepository, 20000);
        QCOMPARE(GitModel::of(store).status().changedFiles.size(), 1);
        QCOMPARE(GitModel::of(store).status().changedFiles.first().statusCode, QString("??"));
    }

    void releasedStoreDropsBackgroundResults() {
        StoreFixture fixture;
        fixture.addSkill("tools", "first");
        QVERIFY(StoreFixture::git(fixture.root(), {"init", "-q"}));
        SkillsStore& store = fixture.make(true);
        QSignalSpy destroyed(&store, &QObject::destroyed);
        GitModel::of(store).refreshStatus();
        GitModel::of(store).refreshStatus();
        // Let a watcher notification be pending too.
        fixture.addSkill("tools", "second");

        fixture.store.reset();
        QCOMPARE(destroyed.count(), 1);
        SkillsStore::waitForBackgroundWork();
        QCoreApplication::processEvents();
    }
};

QTEST_GUILESS_MAIN(TestSkillsStoreState)
#include "tst_skillsstore_state.moc"
