#include "store/ActionFailure.h"
#include "tests/store/StoreFixture.h"
#include "window/shared/ErrorAlert.h"
#include "window/shell/WindowState.h"

#include <QSignalSpy>
#include <QTest>

using Kind = SymlinkStatus::Kind;

class TestSkillsStoreLinking : public QObject {
    Q_OBJECT

private slots:
    void toggleRefreshesOnlyThatSkill() {
        StoreFixture fixture;
        const QString x = fixture.addSkill("a", "x");
        const QString y = fixture.addSkill("a", "y");
        SkillsStore& store = fixture.make();
        const AgentTarget claude = fixture.builtIn("claude");
        // Made behind the store's back: only a reload or a refresh of y would notice it.
        QVERIFY(TestSupport::makeSymlink(y, fixture.path(".claude/skills/y")));
        QSignalSpy reloads(&store, &SkillsStore::reloaded);

        store.linkActions().toggle(fixture.skill("a/x"), claude);

        QCOMPARE(FileSystem::symlinkTarget(fixture.path(".claude/skills/x")), x);
        QCOMPARE(store.status(fixture.skill("a/x"), claude).kind, Kind::linked);
        QCOMPARE(store.status(fixture.skill("a/y"), claude).kind, Kind::notLinked);
        QCOMPARE(store.statuses().value("a/x").size(), store.agentTargets().size());
        QCOMPARE(reloads.count(), 0);

        const ActionResult<LinkReport> off = store.linkActions().toggle(fixture.skill("a/x"), claude);
        QCOMPARE(FileSystem::entryType(fixture.path(".claude/skills/x")), FileSystem::FileType::notFound);
        QCOMPARE(store.status(fixture.skill("a/x"), claude).kind, Kind::notLinked);
        QCOMPARE(failureText(off), std::nullopt);
    }

    // What a switch does with what is in the way: a link into the repository is moved, the user's own link
    // (live or dangling) stays unless they agreed to replace it, a real entry always stays.
    void singleToggleOverWhatIsInTheWay_data() {
        QTest::addColumn<QString>("inTheWay");
        QTest::addColumn<bool>("replaceUsersLink");
        QTest::addColumn<Kind>("expected");
        QTest::addColumn<QString>("failure"); // the start of the message; empty when the link is made
        const QString kept = "此处已有指向别处的软链接，未替换：";
        const QString conflict = "目标位置存在实体目录或文件，无法覆盖：";
        for (const bool replace : {false, true}) {
            const char* told = replace ? ", replacing agreed" : "";
            QTest::addRow("user's link to a copy%s", told)
                << "copy" << replace << (replace ? Kind::linked : Kind::linkedElsewhere) << (replace ? "" : kept);
            QTest::addRow("user's dangling link%s", told)
                << "dangling" << replace << (replace ? Kind::linked : Kind::danglingLink) << (replace ? "" : kept);
            QTest::addRow("link to another skill of the repository%s", told)
                << "repository" << replace << Kind::linked << "";
            QTest::addRow("real directory%s", told) << "directory" << replace << Kind::conflictEntity << conflict;
        }
    }
    void singleToggleOverWhatIsInTheWay() {
        QFETCH(QString, inTheWay);
        QFETCH(bool, replaceUsersLink);
        QFETCH(Kind, expected);
        QFETCH(QString, failure);
        StoreFixture fixture;
        const QString x = fixture.addSkill("a", "x");
        const QString place = fixture.path(".claude/skills/x");
        QString pointee;
        if (inTheWay == "directory") {
            QVERIFY(TestSupport::writeFile(place + "/own.txt", "mine"));
        } else {
            pointee = inTheWay == "copy"         ? fixture.path("copies/x")
                      : inTheWay == "repository" ? fixture.addSkill("b", "x")
                                                 : fixture.path("other/x");
            if (inTheWay == "copy")
                QVERIFY(TestSupport::writeFile(pointee + "/SKILL.md", "mine"));
            QVERIFY(TestSupport::makeSymlink(pointee, place));
        }
        SkillsStore& store = fixture.make();
        const QStringList before = TestSupport::snapshotTree(fixture.path("."));

        const ActionResult<LinkReport> answer = store.linkActions().setEnabled(
            true, fixture.skill("a/x"), fixture.builtIn("claude"),
            replaceUsersLink ? LinkActions::Replacing::usersLinksToo : LinkActions::Replacing::repositoryLinks);
        QCOMPARE(answer.value().items.size(), 1);
        const LinkResult result = answer.value().items.first();
        const std::optional<QString> alert = failureText(answer);

        QCOMPARE(store.status(fixture.skill("a/x"), fixture.builtIn("claude")).kind, expected);
        QCOMPARE(result.status.kind, expected);
        if (!failure.isEmpty()) {
            QVERIFY(alert);
            QVERIFY2(alert->startsWith(failure + place), qPrintable(*alert));
            QCOMPARE(result.error, alert);
            QCOMPARE(TestSupport::snapshotTree(fixture.path(".")), before);
        } else {
            QVERIFY(!alert);
            QCOMPARE(FileSystem::symlinkTarget(place), x);
        }
        // What a link pointed to is never touched.
        if (inTheWay == "copy")
            QCOMPARE(TestSupport::readFile(pointee + "/SKILL.md"), QByteArray("mine"));
    }

    // A dangling link goes only while it still leads nowhere; a live link or a real entry stays.
    void removingADanglingLink_data() {
        QTest::addColumn<QString>("inTheWay");
        QTest::addColumn<bool>("removed");
        QTest::newRow("dangling link") << "dangling" << true;
        QTest::newRow("link that leads somewhere") << "live" << false;
        QTest::newRow("real directory") << "directory" << false;
        QTest::newRow("nothing") << "nothing" << false;
    }
    void removingADanglingLink() {
        QFETCH(QString, inTheWay);
        QFETCH(bool, removed);
        StoreFixture fixture;
        fixture.addSkill("a", "x");
        const QString place = fixture.path(".claude/skills/x");
        if (inTheWay == "dangling")
            QVERIFY(TestSupport::makeSymlink(fixture.path("gone/x"), place));
        if (inTheWay == "live") {
            QVERIFY(TestSupport::makeDirectory(fixture.path("copies/x")));
            QVERIFY(TestSupport::makeSymlink(fixture.path("copies/x"), place));
        }
        if (inTheWay == "directory")
            QVERIFY(TestSupport::writeFile(place + "/own.txt", "mine"));
        SkillsStore& store = fixture.make();
        const QStringList before = TestSupport::snapshotTree(fixture.path("."));

        const ActionResult<LinkReport> answer =
            store.linkActions().removeDanglingLink(fixture.skill("a/x"), fixture.builtIn("claude"));
        const LinkResult result = answer.value().items.value(0);

        QCOMPARE(result.succeeded(), removed);
        if (removed) {
            QCOMPARE(FileSystem::entryType(place), FileSystem::FileType::notFound);
            QCOMPARE(result.status.kind, Kind::notLinked);
        } else {
            QCOMPARE(TestSupport::snapshotTree(fixture.path(".")), before);
            QVERIFY(failureText(answer).value_or("").startsWith("此处已不是失效的软链接，未移除："));
        }
    }

    void batchEnableTouchesOnlyTheShownSkills() {
        StoreFixture fixture;
        fixture.addSkill("docs", "writer", "Writer");
        fixture.addSkill("docs", "reader", "Reader");
        fixture.addSkill("code", "writer-tools", "Writer tools");
        SkillsStore& store = fixture.make();

        QSignalSpy reloads(&store, &SkillsStore::reloaded);
        QSignalSpy changedSkills(&store, &SkillsStore::skillStatusesChanged);

        const LinkReport report =
            store.linkActions()
                .batchSetEnabled(true, store.skillsMatching("docs", "writ"), fixture.builtIn("codex"))
                .value();

        // Only the rows of the skills it changed repaint; nothing else is read again.
        QCOMPARE(reloads.count(), 0);
        QCOMPARE(changedSkills.count(), 1);
        QCOMPARE(changedSkills.first().first().toStringList(), QStringList({"docs/writer"}));
        QCOMPARE(report.items.size(), 1);
        QCOMPARE(report.items.first().skill.id, QString("docs/writer"));
        QCOMPARE(report.items.first().status.kind, Kind::linked);
        QVERIFY(!report.items.first().error);
        QCOMPARE(report.alertText(), std::nullopt);
        const AgentTarget codex = fixture.builtIn("codex");
        QCOMPARE(store.status(fixture.skill("docs/writer"), codex).kind, Kind::linked);
        QCOMPARE(store.status(fixture.skill("docs/reader"), codex).kind, Kind::notLinked);
        QCOMPARE(store.status(fixture.skill("code/writer-tools"), codex).kind, Kind::notLinked);
        QCOMPARE(QDir(fixture.path(".codex/skills")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System),
                 QStringList({"writer"}));
    }

    void batchDisableLeavesWhatIsNotOurs() {
        StoreFixture fixture;
        const QString linked = fixture.addSkill("a", "linked");
        fixture.addSkill("a", "foreign");
        fixture.addSkill("a", "real");
        QVERIFY(TestSupport::makeSymlink(linked, fixture.path(".claude/skills/linked")));
        QVERIFY(TestSupport::makeDirectory(fixture.path("elsewhere/foreign")));
        QVERIFY(TestSupport::makeSymlink(fixture.path("elsewhere/foreign"), fixture.path(".claude/skills/foreign")));
        QVERIFY(TestSupport::writeFile(fixture.path(".claude/skills/real/SKILL.md"), "someone's own"));
        SkillsStore& store = fixture.make();

        const ActionResult<LinkReport> answer =
            store.linkActions().batchSetEnabled(false, store.skills(), fixture.builtIn("claude"));

        QCOMPARE(failureText(answer), std::nullopt);
        QCOMPARE(FileSystem::entryType(fixture.path(".claude/skills/linked")), FileSystem::FileType::notFound);
        QCOMPARE(FileSystem::symlinkTarget(fixture.path(".claude/skills/foreign")), fixture.path("elsewhere/foreign"));
        QCOMPARE(TestSupport::readFile(fixture.path(".claude/skills/real/SKILL.md")), QByteArray("someone's own"));
        QCOMPARE(store.status(fixture.skill("a/foreign"), fixture.builtIn("claude")).kind, Kind::linkedElsewhere);
        QCOMPARE(store.status(fixture.skill("a/real"), fixture.builtIn("claude")).kind, Kind::conflictEntity);
    }

    void batchCollectsOneLinePerFailure() {
        StoreFixture fixture;
        fixture.addSkill("a", "alpha", "Alpha");
        fixture.addSkill("a", "beta", "Beta");
        fixture.addSkill("a", "gamma", "Gamma");
        const QString beta = fixture.path(".claude/skills/beta");
        const QString gamma = fixture.path(".claude/skills/gamma");
        QVERIFY(TestSupport::makeDirectory(beta));
        QVERIFY(TestSupport::makeDirectory(gamma));
        SkillsStore& store = fixture.make();

        const ActionResult<LinkReport> answer =
            store.linkActions().batchSetEnabled(true, store.skills(), fixture.builtIn("claude"));
        const LinkReport& report = answer.value();

        // The loop went on after the first failure; the alert counts both outcomes and keeps skill order.
        QCOMPARE(failureText(answer),
                 std::optional<QString>("1 个成功，2 个失败\nBeta: 目标位置存在实体目录或文件，无法覆盖：" + beta +
                                        "\nGamma: 目标位置存在实体目录或文件，无法覆盖：" + gamma));
        QCOMPARE(report.failureCount(), 2);
        QCOMPARE(report.items.at(1).error, std::optional<QString>("目标位置存在实体目录或文件，无法覆盖：" + beta));
        QCOMPARE(report.items.at(1).status.kind, Kind::conflictEntity);
        QCOMPARE(store.status(fixture.skill("a/alpha"), fixture.builtIn("claude")).kind, Kind::linked);
        QCOMPARE(store.linkedCount(fixture.builtIn("claude")), 1);
    }

    // Skills of two groups with one directory name share a link place. The batch gives it to the first one and
    // refuses the later one as a conflict; a single switch afterwards may still move the place over.
    void batchNeverReplacesALinkItMade_data() {
        QTest::addColumn<bool>("intoProject");
        QTest::addColumn<bool>("firstLinkedBefore");
        QTest::newRow("agent, place empty") << false << false;
        QTest::newRow("agent, first skill linked before") << false << true;
        QTest::newRow("project, place empty") << true << false;
        QTest::newRow("project, first skill linked before") << true << true;
    }
    void batchNeverReplacesALinkItMade() {
        QFETCH(bool, intoProject);
        QFETCH(bool, firstLinkedBefore);
        StoreFixture fixture;
        const QString first = fixture.addSkill("a", "x", "First");
        const QString second = fixture.addSkill("b", "x", "Second");
        const QString app = fixture.path("code/app");
        QVERIFY(TestSupport::makeDirectory(app));
        const QString place = intoProject ? app + "/.agents/skills/x" : fixture.path(".claude/skills/x");
        if (firstLinkedBefore)
            QVERIFY(TestSupport::makeSymlink(first, place));
        SkillsStore& store = fixture.make();
        store.projectActions().addProject(app);
        const ProjectItem project = fixture.project(app);
        const AgentTarget claude = fixture.builtIn("claude");
        const auto statusOf = [&](const QString& id) {
            return intoProject ? store.projectStatus(fixture.skill(id), project).kind
                               : store.status(fixture.skill(id), claude).kind;
        };

        const ActionResult<LinkReport> batch =
            intoProject ? store.linkActions().batchSetProjectEnabled(true, store.skills(), project)
                        : store.linkActions().batchSetEnabled(true, store.skills(), claude);

        QCOMPARE(failureText(batch),
                 std::optional<QString>("1 个成功，1 个失败\nSecond: 目标位置存在实体目录或文件，无法覆盖：" + place));
        QCOMPARE(FileSystem::symlinkTarget(place), first);
        QCOMPARE(statusOf("a/x"), Kind::linked);
        QCOMPARE(statusOf("b/x"), Kind::linkedElsewhere);

        const ActionResult<LinkReport> single =
            intoProject ? store.linkActions().setProjectEnabled(true, fixture.skill("b/x"), project)
                        : store.linkActions().setEnabled(true, fixture.skill("b/x"), claude);
        QCOMPARE(failureText(single), std::nullopt);
        QCOMPARE(FileSystem::symlinkTarget(place), second);
    }

    // Skills of two groups with one directory name share a link place: a switch of one changes what the other
    // shows, so both are looked at again, and the signal names exactly those two.
    void switchRefreshesEverySkillSharingThePlace_data() {
        QTest::addColumn<bool>("intoProject");
        QTest::newRow("agent") << false;
        QTest::newRow("project") << true;
    }
    void switchRefreshesEverySkillSharingThePlace() {
        QFETCH(bool, intoProject);
        StoreFixture fixture;
        const QString first = fixture.addSkill("a", "x", "First");
        const QString second = fixture.addSkill("b", "x", "Second");
        fixture.addSkill("c", "y");
        const QString app = fixture.path("code/app");
        const QString place = intoProject ? app + "/.agents/skills/x" : fixture.path(".claude/skills/x");
        QVERIFY(TestSupport::makeSymlink(first, place));
        ProjectStore(fixture.projectsFile()).save({ProjectItem(app)});
        SkillsStore& store = fixture.make();
        const ProjectItem project = fixture.project(app);
        const AgentTarget claude = fixture.builtIn("claude");
        const auto statusOf = [&](const QString& id) {
            return intoProject ? store.projectStatus(fixture.skill(id), project).kind
                               : store.status(fixture.skill(id), claude).kind;
        };
        QCOMPARE(statusOf("a/x"), Kind::linked);
        QSignalSpy changed(&store, &SkillsStore::skillStatusesChanged);
        QSignalSpy wholeAgents(&store, &SkillsStore::statusesChanged);
        QSignalSpy wholeProjects(&store, &SkillsStore::projectStatusesChanged);

        const ActionResult<LinkReport> answer =
            intoProject ? store.linkActions().setProjectEnabled(true, fixture.skill("b/x"), project)
                        : store.linkActions().setEnabled(true, fixture.skill("b/x"), claude);
        QCOMPARE(answer.value().items.size(), 1);
        const LinkResult result = answer.value().items.first();

        QVERIFY(result.succeeded());
        QCOMPARE(result.skill.id, QString("b/x"));
        QCOMPARE(result.status.kind, Kind::linked);
        QCOMPARE(FileSystem::symlinkTarget(place), second);
        QCOMPARE(statusOf("b/x"), Kind::linked);
        QCOMPARE(statusOf("a/x"), Kind::linkedElsewhere);
        QCOMPARE(statusOf("c/y"), Kind::notLinked);
        QCOMPARE(changed.count(), 1);
        QStringList named = changed.first().first().toStringList();
        named.sort();
        QCOMPARE(named, QStringList({"a/x", "b/x"}));
        QCOMPARE(wholeAgents.count() + wholeProjects.count(), 0);
    }

    void ensureAgentDirectoryExists() {
        StoreFixture fixture;
        fixture.addSkill("a", "x");
        SkillsStore& store = fixture.make();
        AgentTarget target = fixture.builtIn("gemini");
        QSignalSpy reloads(&store, &SkillsStore::reloaded);

        QVERIFY(store.environmentActions().ensureAgentDirectoryExists(target));
        QVERIFY(store.directoryExists(target.skillsDirectoryURL));
        QCOMPARE(reloads.count(), 1);

        QVERIFY(TestSupport::writeFile(fixture.path("blocked"), "a file"));
        target.skillsDirectoryURL = fixture.path("blocked/skills");
        const ActionResult<> refused = store.environmentActions().ensureAgentDirectoryExists(target);
        QVERIFY(!refused);
        QVERIFY2(refused.error().startsWith("创建目录失败："), qPrintable(refused.error()));
        QCOMPARE(reloads.count(), 1);
    }

    void hidingAnAgentKeepsItsLinks() {
        StoreFixture fixture;
        const QString x = fixture.addSkill("a", "x");
        QVERIFY(TestSupport::makeSymlink(x, fixture.path(".claude/skills/x")));
        SkillsStore& store = fixture.make();
        const AgentTarget claude = fixture.builtIn("claude");

        store.environmentActions().setAgentEnabled(false, claude);

        QVERIFY(!store.isAgentEnabled(claude));
        QVERIFY(!store.agentTargets().contains(claude));
        QVERIFY(store.allAgentTargets().contains(claude));
        QVERIFY(!store.statuses().value("a/x").contains("claude"));
        // Still watched: OpenCode and GitHub Copilot read that folder too. A folder no shown agent reads is not.
        QVERIFY(store.watchedDirectories().contains(claude.skillsDirectoryURL));
        const AgentTarget gemini = fixture.builtIn("gemini");
        store.environmentActions().setAgentEnabled(false, gemini);
        QVERIFY(!store.watchedDirectories().contains(gemini.skillsDirectoryURL));
        QCOMPARE(FileSystem::symlinkTarget(fixture.path(".claude/skills/x")), x);

        store.environmentActions().setAgentEnabled(true, claude);
        QCOMPARE(store.status(fixture.skill("a/x"), claude).kind, Kind::linked);
    }

    void addProject_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("expectedProjects");
        QTest::addColumn<QString>("expectedMessage");
        QTest::newRow("new") << "@/code/app" << QStringList{"@/code/app", "@/code/existing"} << "";
        QTest::newRow("already listed") << "@/code/existing" << QStringList{"@/code/existing"} << "";
        QTest::newRow("parent segment") << "@/code/tmp/../app/." << QStringList{"@/code/app", "@/code/existing"} << "";
        QTest::newRow("a file") << "@/code/notes.txt" << QStringList{"@/code/existing"}
                                << "所选路径不是有效目录：@/code/notes.txt";
        QTest::newRow("missing") << "@/code/missing" << QStringList{"@/code/existing"}
                                 << "所选路径不是有效目录：@/code/missing";
    }
    void addProject() {
        QFETCH(QString, input);
        QFETCH(QStringList, expectedProjects);
        QFETCH(QString, expectedMessage);
        StoreFixture fixture;
        const auto expand = [&](QString text) { return text.replace("@", fixture.home.path()); };
        QVERIFY(TestSupport::makeDirectory(fixture.path("code/app")));
        QVERIFY(TestSupport::makeDirectory(fixture.path("code/tmp")));
        QVERIFY(TestSupport::makeDirectory(fixture.path("code/existing")));
        QVERIFY(TestSupport::writeFile(fixture.path("code/notes.txt"), "x"));
        ProjectStore(fixture.projectsFile()).save({ProjectItem(fixture.path("code/existing"))});
        SkillsStore& store = fixture.make();
        WindowState state(&store);
        const QByteArray storedBefore = TestSupport::readFile(fixture.projectsFile());

        state.addProject(expand(input));

        QStringList paths;
        for (const ProjectItem& project : store.projects())
            paths.append(project.path);
        QStringList expected;
        for (const QString& path : expectedProjects)
            expected.append(expand(path));
        QCOMPARE(paths, expected);
        QCOMPARE(ProjectStore(fixture.projectsFile()).load(), store.projects());
        if (!expectedMessage.isEmpty()) {
            QCOMPARE(ErrorAlert::of(store).message(), std::optional<QString>(expand(expectedMessage)));
            QCOMPARE(state.selectedSidebarItem(), std::optional(SidebarSelection::all()));
            return;
        }
        QCOMPARE(ErrorAlert::of(store).message(), std::nullopt);
        const QString id = FileSystem::standardizedPath(expand(input));
        QCOMPARE(state.selectedSidebarItem(), std::optional(SidebarSelection::project(id)));
        QCOMPARE(state.selectedProject()->name, FileSystem::lastPathComponent(id));
        QVERIFY(store.projectStatuses().contains(id));
        QVERIFY(store.watchedDirectories().contains(id));
        if (expected.size() == 1)
            QCOMPARE(TestSupport::readFile(fixture.projectsFile()), storedBefore);
    }

    void projectsSortByNameCaseInsensitively() {
        StoreFixture fixture;
        for (const char* name : {"gamma", "alpha", "Beta"})
            QVERIFY(TestSupport::makeDirectory(fixture.path(QString("p/") + name)));
        QVERIFY(TestSupport::makeDirectory(fixture.path("q/alpha")));
        SkillsStore& store = fixture.make();

        for (const char* name : {"p/gamma", "p/alpha", "p/Beta", "q/alpha"})
            store.projectActions().addProject(fixture.path(name));

        QStringList paths;
        for (const ProjectItem& project : store.projects())
            paths.append(project.path.mid(fixture.home.path().size() + 1));
        // Equal names keep the order they were added in.
        QCOMPARE(paths, QStringList({"p/alpha", "q/alpha", "p/Beta", "p/gamma"}));
    }

    void projectListSaveFailureKeepsTheChangeInMemory() {
        StoreFixture fixture;
        QVERIFY(TestSupport::writeFile(fixture.path("not-a-folder"), "x"));
        QVERIFY(TestSupport::makeDirectory(fixture.path("code/app")));
        SkillsStore& store = fixture.make(false, fixture.path("not-a-folder/projects.json"));
        WindowState state(&store);

        state.addProject(fixture.path("code/app"));
        const std::optional<QString> alert = ErrorAlert::of(store).message();
        QVERIFY(alert);
        QVERIFY2(alert->startsWith("保存项目列表失败："), qPrintable(*alert));
        QCOMPARE(store.projects().size(), 1);
        QCOMPARE(state.selectedSidebarItem(), std::optional(SidebarSelection::project(fixture.path("code/app"))));

        const ActionResult<> removed = store.projectActions().removeProject(store.projects().first());
        QVERIFY(removed.error().startsWith("保存项目列表失败："));
        QVERIFY(store.projects().isEmpty());
    }

    void removeProject_data() {
        QTest::addColumn<bool>("removeSelected");
        QTest::newRow("the selected one") << true;
        QTest::newRow("another one") << false;
    }
    void removeProject() {
        QFETCH(bool, removeSelected);
        StoreFixture fixture;
        const QString x = fixture.addSkill("a", "x");
        const QString app = fixture.path("code/app");
        const QString lib = fixture.path("code/lib");
        QVERIFY(TestSupport::makeSymlink(x, app + "/.agents/skills/x"));
        QVERIFY(TestSupport::makeDirectory(lib));
        SkillsStore& store = fixture.make();
        WindowState state(&store);
        state.addProject(lib);
        state.addProject(app);
        QCOMPARE(state.selectedSidebarItem(), std::optional(SidebarSelection::project(app)));
        QSignalSpy reloads(&store, &SkillsStore::reloaded);

        store.projectActions().removeProject(fixture.project(removeSelected ? app : lib));

        const QString kept = removeSelected ? lib : app;
        QCOMPARE(store.projects().size(), 1);
        QCOMPARE(store.projects().first().path, kept);
        QCOMPARE(ProjectStore(fixture.projectsFile()).load(), store.projects());
        QCOMPARE(store.projectStatuses().keys(), QStringList({kept}));
        QCOMPARE(state.selectedSidebarItem(),
                 std::optional(removeSelected ? SidebarSelection::all() : SidebarSelection::project(app)));
        QCOMPARE(store.watchedDirectories().contains(app), !removeSelected);
        QCOMPARE(reloads.count(), 0);
        // Nothing is taken out of the project itself.
        QCOMPARE(FileSystem::symlinkTarget(app + "/.agents/skills/x"), x);
    }

    // The projects file is shared with the command line and other windows: what another process saved shows up
    // (the watcher reloads on it) and survives the window's next change, which is made on the file as it is then.
    void projectsSavedByAnotherProcessAreShownAndKept_data() {
        QTest::addColumn<bool>("watching");
        QTest::newRow("watching") << true;
        QTest::newRow("not watching") << false;
    }
    void projectsSavedByAnotherProcessAreShownAndKept() {
        QFETCH(bool, watching);
        StoreFixture fixture;
        const QString mine = fixture.path("code/mine");
        const QString theirs = fixture.path("code/theirs");
        const QString gone = fixture.path("code/gone");
        for (const QString& folder : {mine, theirs, gone})
            QVERIFY(TestSupport::makeDirectory(folder));
        ProjectStore(fixture.projectsFile()).save({ProjectItem(gone)});
        SkillsStore& store = fixture.make(watching);
        WindowState state(&store);
        if (watching)
            QVERIFY(fixture.waitUntilWatching());
        state.setSelectedSidebarItem(SidebarSelection::project(gone));
        const auto paths = [&store] {
            QStringList list;
            for (const ProjectItem& project : store.projects())
                list.append(project.path);
            return list;
        };

        // Another process saves the list the way every writer of it does: a new file renamed over the old one.
        ProjectStore(fixture.path("staging/projects.json")).save({ProjectItem(theirs)});
        QCOMPARE(QProcess::execute("/bin/mv", {fixture.path("staging/projects.json"), fixture.projectsFile()}), 0);
        if (watching) {
            QTRY_COMPARE_WITH_TIMEOUT(paths(), QStringList{theirs}, 10000);
            QCOMPARE(state.selectedSidebarItem(), std::optional(SidebarSelection::all()));
        }

        state.addProject(mine);
        QCOMPARE(paths(), QStringList({mine, theirs}));
        QCOMPARE(ProjectStore(fixture.projectsFile()).load(), store.projects());
        QCOMPARE(ErrorAlert::of(store).message(), std::nullopt);

        QVERIFY(store.projectActions().removeProject(fixture.project(mine)));
        QCOMPARE(ProjectStore(fixture.projectsFile()).load(), QList{ProjectItem(theirs)});
        QCOMPARE(paths(), QStringList{theirs});
    }

    void pickAndAddProjectAsksAndAdds() {
        StoreFixture fixture;
        QVERIFY(TestSupport::makeDirectory(fixture.path("code/app")));
        SkillsStore& store = fixture.make();
        WindowState state(&store);
        fixture.platform.chooserAnswers = {std::nullopt, fixture.path("code/app")};

        state.pickAndAddProject();
        QVERIFY(store.projects().isEmpty());
        state.pickAndAddProject();

        QCOMPARE(store.projects().size(), 1);
        QCOMPARE(state.selectedSidebarItem(), std::optional(SidebarSelection::project(fixture.path("code/app"))));
        QCOMPARE(fixture.platform.chooserRequests.size(), 2);
        const FolderChooserRequest request = fixture.platform.chooserRequests.last();
        QCOMPARE(request.title, QString("选择项目根目录"));
        QCOMPARE(request.confirmButtonText, QString("添加项目"));
    }

    void pickProjectAndMountAddsWithoutSelecting() {
        StoreFixture fixture;
        const QString x = fixture.addSkill("a", "x", "Example");
        const QString app = fixture.path("code/app");
        QVERIFY(TestSupport::makeDirectory(app));
        SkillsStore& store = fixture.make();
        WindowState state(&store);
        state.setSelectedSidebarItem(SidebarSelection::group("a"));
        fixture.platform.chooserAnswers = {app};

        QCOMPARE(failureText(store.projectActions().pickProjectAndMount(fixture.skill("a/x"))), std::nullopt);

        const FolderChooserRequest request = fixture.platform.chooserRequests.value(0);
        QCOMPARE(request.title, QString("选择要挂载「Example」的项目目录"));
        QCOMPARE(request.confirmButtonText, QString("挂载到此项目"));
        QCOMPARE(state.selectedSidebarItem(), std::optional(SidebarSelection::group("a")));
        QCOMPARE(store.projects().size(), 1);
        QCOMPARE(ProjectStore(fixture.projectsFile()).load(), store.projects());
        const ProjectItem project = store.projects().first();
        QCOMPARE(FileSystem::symlinkTarget(app + "/.agents/skills/x"), x);
        QVERIFY(store.isClaudeCompatibilityLinked(project));
        QCOMPARE(store.projectStatus(fixture.skill("a/x"), project).kind, Kind::linked);
        QCOMPARE(store.mountedCount(project), 1);
        QCOMPARE(store.projectLinkURL(fixture.skill("a/x"), project), app + "/.agents/skills/x");
    }

    void pickProjectAndMountReportsAConflict() {
        StoreFixture fixture;
        fixture.addSkill("a", "x");
        const QString app = fixture.path("code/app");
        QVERIFY(TestSupport::makeDirectory(app + "/.agents/skills/x"));
        SkillsStore& store = fixture.make();
        fixture.platform.chooserAnswers = {app};

        const ActionResult<LinkReport> mounted = store.projectActions().pickProjectAndMount(fixture.skill("a/x"));

        QCOMPARE(failureText(mounted),
                 std::optional<QString>("目标位置存在实体目录或文件，无法覆盖：" + app + "/.agents/skills/x"));
        QCOMPARE(store.projects().size(), 1);
        QCOMPARE(store.projectStatus(fixture.skill("a/x"), store.projects().first()).kind, Kind::conflictEntity);
        QVERIFY(!store.isClaudeCompatibilityLinked(store.projects().first()));
    }

    void setProjectEnabledMountsAndUnmounts() {
        StoreFixture fixture;
        const QString x = fixture.addSkill("a", "x");
        fixture.addSkill("a", "y");
        const QString app = fixture.path("code/app");
        QVERIFY(TestSupport::makeDirectory(app));
        SkillsStore& store = fixture.make();
        store.projectActions().addProject(app);
        const ProjectItem project = fixture.project(app);
        QSignalSpy reloads(&store, &SkillsStore::reloaded);

        store.linkActions().toggleProject(fixture.skill("a/x"), project);
        QCOMPARE(FileSystem::symlinkTarget(app + "/.agents/skills/x"), x);
        QCOMPARE(FileSystem::symlinkTarget(app + "/.claude/skills"), QString("../.agents/skills"));
        QCOMPARE(store.projectStatus(fixture.skill("a/x"), project).kind, Kind::linked);
        QVERIFY(store.watchedDirectories().contains(app + "/.agents/skills"));

        store.linkActions().setProjectEnabled(false, fixture.skill("a/x"), project);
        QCOMPARE(FileSystem::entryType(app + "/.agents/skills/x"), FileSystem::FileType::notFound);
        QCOMPARE(store.projectStatus(fixture.skill("a/x"), project).kind, Kind::notLinked);
        // The compatibility link stays for the next mount.
        QVERIFY(store.isClaudeCompatibilityLinked(project));
        QCOMPARE(reloads.count(), 0);

        QVERIFY(TestSupport::writeFile(app + "/.agents/skills/y", "a file in the way"));
        const ActionResult<LinkReport> refused =
            store.linkActions().setProjectEnabled(false, fixture.skill("a/y"), project);
        QCOMPARE(failureText(refused),
                 std::optional<QString>("安全拦截：目标不是软链接，拒绝删除实体路径 " + app + "/.agents/skills/y"));
        QCOMPARE(store.projectStatus(fixture.skill("a/y"), project).kind, Kind::conflictEntity);
    }

    void batchSetProjectEnabled() {
        StoreFixture fixture;
        fixture.addSkill("a", "x", "Ex");
        fixture.addSkill("a", "y", "Why");
        fixture.addSkill("a", "z", "Zed");
        const QString app = fixture.path("code/app");
        QVERIFY(TestSupport::makeDirectory(app + "/.agents/skills/y"));
        SkillsStore& store = fixture.make();
        store.projectActions().addProject(app);
        const ProjectItem project = fixture.project(app);
        const QList<SkillItem> skills = store.skills();

        const ActionResult<LinkReport> mounted = store.linkActions().batchSetProjectEnabled(true, skills, project);
        QCOMPARE(failureText(mounted),
                 std::optional<QString>("2 个成功，1 个失败\nWhy: 目标位置存在实体目录或文件，无法覆盖：" + app +
                                        "/.agents/skills/y"));
        QCOMPARE(store.mountedCount(project), 2);
        QVERIFY(store.isClaudeCompatibilityLinked(project));

        const ActionResult<LinkReport> unmounted = store.linkActions().batchSetProjectEnabled(false, skills, project);
        QCOMPARE(failureText(unmounted), std::nullopt);
        QCOMPARE(store.mountedCount(project), 0);
        QVERIFY(QFileInfo(app + "/.agents/skills/y").isDir());
    }

    void configureGitExclude() {
        StoreFixture fixture;
        const QString repo = fixture.path("code/repo");
        const QString plain = fixture.path("code/plain");
        QVERIFY(TestSupport::makeDirectory(repo + "/.git"));
        QVERIFY(TestSupport::makeDirectory(plain));
        SkillsStore& store = fixture.make();
        store.projectActions().addProject(repo);
        store.projectActions().addProject(plain);
        QSignalSpy reloads(&store, &SkillsStore::reloaded);

        QVERIFY(!store.isGitExcludeConfigured(fixture.project(repo)));
        QVERIFY(store.projectActions().configureGitExclude(fixture.project(repo)));
        QVERIFY(store.isGitExcludeConfigured(fixture.project(repo)));
        QCOMPARE(TestSupport::readFile(repo + "/.git/info/exclude"), QByteArray(".agents/skills\n.claude/skills\n"));
        QCOMPARE(reloads.count(), 1);

        QCOMPARE(store.projectActions().configureGitExclude(fixture.project(plain)).error(),
                 QString("当前项目不是 Git 仓库（未找到 .git 目录）"));
        QCOMPARE(reloads.count(), 1);
    }

    void fileChecksFollowLinks() {
        StoreFixture fixture;
        QVERIFY(TestSupport::writeFile(fixture.path("file"), "x"));
        QVERIFY(TestSupport::makeDirectory(fixture.path("dir")));
        QVERIFY(TestSupport::makeSymlink(fixture.path("dir"), fixture.path("dir-link")));
        QVERIFY(TestSupport::makeSymlink(fixture.path("gone"), fixture.path("dangling")));
        SkillsStore& store = fixture.make();
        QVERIFY(store.fileExists(fixture.path("file")));
        QVERIFY(!store.directoryExists(fixture.path("file")));
        QVERIFY(store.directoryExists(fixture.path("dir-link")));
        QVERIFY(!store.fileExists(fixture.path("dangling")));
        QVERIFY(!store.directoryExists(fixture.path("missing")));
    }
};

QTEST_GUILESS_MAIN(TestSkillsStoreLinking)
#include "tst_skillsstore_linking.moc"
