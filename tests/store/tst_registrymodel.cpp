#include "store/ActionFailure.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/LocalHttpServer.h"
#include "window/shell/WindowState.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

QByteArray listing(const QStringList& skillIds) {
    QByteArray items;
    for (const QString& id : skillIds) {
        if (!items.isEmpty())
            items += ",";
        items += "{\"source\": \"owner/repo\", \"skillId\": \"" + id.toUtf8() + "\", \"name\": \"" +
                 id.toUpper().toUtf8() + "\", \"installs\": 7}";
    }
    return "{\"skills\": [" + items + "]}";
}

RegistrySkillItem item(const QString& skillId, const QString& name = {}) {
    return RegistrySkillItem(std::nullopt, "owner/repo", skillId, name.isEmpty() ? skillId.toUpper() : name, 7, false);
}

const QString leaderboardTarget = "/api/skills/all-time/0";

QString previewTarget(const QString& skillId) {
    return "/owner/repo/main/skills/" + skillId + "/SKILL.md";
}

} // namespace

// A registry on 127.0.0.1 and a code host whose repositories are bare git repositories in a temporary folder.
class RegistryFixture {
public:
    RegistryFixture()
        : store(endpoints()) {}

    RegistryEndpoints endpoints() {
        RegistryEndpoints result;
        result.registryBaseURL = server.baseURL();
        result.codeHostRawOrigin = server.baseURL() + "/";
        result.codeHostWebOrigin = QUrl::fromLocalFile(repositories.path()).toString() + "/";
        return result;
    }

    // <repositories>/owner/repo.git holding the given files in one commit.
    bool publish(const QHash<QString, QByteArray>& files) {
        const QString work = repositories.path() + "/work";
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            if (!TestSupport::writeFile(work + "/" + it.key(), it.value()))
                return false;
        }
        return StoreFixture::git(work, {"init", "-q"}) && StoreFixture::configureIdentity(work) &&
               StoreFixture::git(work, {"add", "-A"}) && StoreFixture::git(work, {"commit", "-q", "-m", "publish"}) &&
               StoreFixture::git(repositories.path(), {"clone", "-q", "--bare", work, "owner/repo.git"});
    }

    int requestsFor(const QString& target) const { return server.requestedTargets().count(target); }

    LocalHttpServer server;
    QTemporaryDir repositories;
    StoreFixture store;
};

class TestRegistryModel : public QObject {
    Q_OBJECT

private slots:
    void loadPicksLeaderboardOrSearch_data() {
        QTest::addColumn<QString>("searchText");
        QTest::addColumn<int>("leaderboard");
        QTest::addColumn<QString>("target");
        QTest::newRow("empty text: the chosen board") << "" << int(RegistryLeaderboard::hot) << "/api/skills/hot/0";
        QTest::newRow("spaces only: still the board")
            << "  \n " << int(RegistryLeaderboard::allTime) << "/api/skills/all-time/0";
        QTest::newRow("text: a trimmed search")
            << "  pdf tools " << int(RegistryLeaderboard::trending) << "/api/search?q=pdf%20tools&limit=30";
    }
    void loadPicksLeaderboardOrSearch() {
        QFETCH(QString, searchText);
        QFETCH(int, leaderboard);
        QFETCH(QString, target);
        RegistryFixture fixture;
        QVERIFY(fixture.server.isListening());
        fixture.server.setResponse(target, 200, listing({"pdf", "docx"}));
        fixture.server.setResponse(previewTarget("pdf"), 200, "# PDF\n");
        SkillsStore& store = fixture.store.make();
        WindowState state(&store);
        RegistryModel::of(store).setSearchText(searchText);
        RegistryModel::of(store).setLeaderboard(RegistryLeaderboard::Value(leaderboard));

        RegistryModel::of(store).loadSkills(false);
        QVERIFY(RegistryModel::of(store).isLoading());
        QTRY_VERIFY_WITH_TIMEOUT(!RegistryModel::of(store).isLoading(), 20000);

        QCOMPARE(fixture.server.requestedTargets().value(0), target);
        QVERIFY(!RegistryModel::of(store).errorMessage());
        QCOMPARE(RegistryModel::of(store).skills(), QList<RegistrySkillItem>({item("pdf"), item("docx")}));
        QCOMPARE(state.selectedRegistrySkillID(), std::optional<QString>("owner/repo/pdf"));
        QTRY_COMPARE_WITH_TIMEOUT(RegistryModel::of(store).previewMarkdown().value("owner/repo/pdf"),
                                  QString("# PDF\n"), 20000);
        QVERIFY(RegistryModel::of(store).loadingPreviewIDs().isEmpty());
    }

    void secondLoadWaitsUnlessForced() {
        RegistryFixture fixture;
        fixture.server.setResponse(leaderboardTarget, 200, listing({}));
        SkillsStore& store = fixture.store.make();

        RegistryModel::of(store).loadSkills(false);
        RegistryModel::of(store).loadSkills(false);
        QVERIFY(fixture.store.settle());
        QCOMPARE(fixture.requestsFor(leaderboardTarget), 1);

        RegistryModel::of(store).loadSkills(false);
        RegistryModel::of(store).loadSkills(true);
        QVERIFY(fixture.store.settle());
        QCOMPARE(fixture.requestsFor(leaderboardTarget), 3);
        QVERIFY(!RegistryModel::of(store).isLoading());
    }

    void selectionRepairAfterLoad() {
        RegistryFixture fixture;
        fixture.server.setResponse(leaderboardTarget, 200, listing({"a", "b", "c"}));
        SkillsStore& store = fixture.store.make();
        WindowState state(&store);
        state.setSelectedRegistrySkillID("owner/repo/b");

        RegistryModel::of(store).loadSkills(true);
        QVERIFY(fixture.store.settle());
        QCOMPARE(state.selectedRegistrySkillID(), std::optional<QString>("owner/repo/b"));
        QCOMPARE(fixture.requestsFor(previewTarget("b")), 1);
        QCOMPARE(fixture.requestsFor(previewTarget("a")), 0);

        fixture.server.setResponse(leaderboardTarget, 200, listing({"c", "d"}));
        RegistryModel::of(store).loadSkills(true);
        QVERIFY(fixture.store.settle());
        QCOMPARE(state.selectedRegistrySkillID(), std::optional<QString>("owner/repo/c"));
        QCOMPARE(state.selectedRegistrySkill(), std::optional(item("c")));
        QCOMPARE(fixture.requestsFor(previewTarget("c")), 1);

        fixture.server.clearRequests();
        fixture.server.setResponse(leaderboardTarget, 200, listing({}));
        RegistryModel::of(store).loadSkills(true);
        QVERIFY(fixture.store.settle());
        QVERIFY(!state.selectedRegistrySkillID());
        QVERIFY(!state.selectedRegistrySkill());
        QCOMPARE(fixture.server.requestedTargets(), QStringList({leaderboardTarget}));
    }

    void failedLoadKeepsTheListAndSkipsTheAlert() {
        RegistryFixture fixture;
        fixture.server.setResponse(leaderboardTarget, 200, listing({"a", "b"}));
        SkillsStore& store = fixture.store.make();
        WindowState state(&store);
        RegistryModel::of(store).loadSkills(true);
        QVERIFY(fixture.store.settle());
        state.setSelectedRegistrySkillID("owner/repo/b");

        fixture.server.setResponse(leaderboardTarget, 500, "{\"skills\": []}");
        RegistryModel::of(store).loadSkills(true);
        QVERIFY(fixture.store.settle());

        QCOMPARE(RegistryModel::of(store).errorMessage(), std::optional<QString>("网络请求失败：HTTP 500"));
        QCOMPARE(RegistryModel::of(store).skills().size(), 2);
        QCOMPARE(state.selectedRegistrySkillID(), std::optional<QString>("owner/repo/b"));
        QVERIFY(!RegistryModel::of(store).isLoading());

        // The next load starts with a clean slate.
        RegistryModel::of(store).loadSkills(true);
        QVERIFY(!RegistryModel::of(store).errorMessage());
        QVERIFY(fixture.store.settle());
    }

    void previewIsFetchedOnceAndRetriedWhenMissing() {
        RegistryFixture fixture;
        fixture.server.setResponse(previewTarget("pdf"), 200, "# PDF\n");
        SkillsStore& store = fixture.store.make();
        QSignalSpy loaded(&RegistryModel::of(store), &RegistryModel::previewLoaded);

        RegistryModel::of(store).loadPreview(item("pdf"));
        QVERIFY(RegistryModel::of(store).loadingPreviewIDs().contains("owner/repo/pdf"));
        RegistryModel::of(store).loadPreview(item("pdf"));
        QVERIFY(fixture.store.settle());
        QCOMPARE(RegistryModel::of(store).previewMarkdown(), (QHash<QString, QString>{{"owner/repo/pdf", "# PDF\n"}}));
        QVERIFY(RegistryModel::of(store).loadingPreviewIDs().isEmpty());
        RegistryModel::of(store).loadPreview(item("pdf"));
        QVERIFY(fixture.store.settle());
        QCOMPARE(fixture.requestsFor(previewTarget("pdf")), 1);
        QCOMPARE(QList<QVariantList>(loaded), QList<QVariantList>({{QString("owner/repo/pdf")}}));

        // Nothing anywhere: no entry, and asking again asks the host again.
        RegistryModel::of(store).loadPreview(item("ghost"));
        QVERIFY(fixture.store.settle());
        QVERIFY(!RegistryModel::of(store).previewMarkdown().contains("owner/repo/ghost"));
        QVERIFY(RegistryModel::of(store).loadingPreviewIDs().isEmpty());
        RegistryModel::of(store).loadPreview(item("ghost"));
        QVERIFY(fixture.store.settle());
        QCOMPARE(fixture.requestsFor(previewTarget("ghost")), 2);
        QCOMPARE(loaded.count(), 1);
    }

    void installOncePerItemThenEnable() {
        RegistryFixture fixture;
        QVERIFY(fixture.publish({{"skills/pdf/SKILL.md", "---\nname: PDF\n---\nFrom the registry\n"}}));
        // Something of the user's in one agent's way: enabling there fails, the others go on.
        QVERIFY(TestSupport::makeDirectory(fixture.store.path(".gemini/skills/pdf")));
        SkillsStore& store = fixture.store.make();
        WindowState state(&store);
        state.setPendingInstallRegistrySkill(item("pdf"));
        const QList<AgentTarget> targets{fixture.store.builtIn("claude"), fixture.store.builtIn("gemini"),
                                         fixture.store.builtIn("codex")};

        QSignalSpy installing(&RegistryModel::of(store), &RegistryModel::installingChanged);
        QSignalSpy installedSpy(&RegistryModel::of(store), &RegistryModel::skillInstalled);
        std::optional<ActionResult<RegistryInstall>> answer;
        RegistryModel::of(store).install(
            item("pdf"), "team", targets,
            [&](const ActionResult<RegistryInstall>& done, const std::optional<SkillReview>&) { answer = done; });
        QCOMPARE(RegistryModel::of(store).installingIDs(), QSet<QString>({"owner/repo/pdf"}));
        RegistryModel::of(store).install(item("pdf"), "team", targets);
        QTRY_VERIFY_WITH_TIMEOUT(RegistryModel::of(store).installingIDs().isEmpty(), 60000);
        QVERIFY(fixture.store.settle());
        QCOMPARE(QList<QVariantList>(installing),
                 QList<QVariantList>({{QString("owner/repo/pdf"), true}, {QString("owner/repo/pdf"), false}}));
        QCOMPARE(QList<QVariantList>(installedSpy), QList<QVariantList>({{QString("owner/repo/pdf")}}));

        // A second install would have failed with "already exists"; the only failure the install answers with is
        // the enable's.
        QVERIFY(answer && answer->succeeded());
        QCOMPARE(failureText(*answer), std::optional<QString>("目标位置存在实体目录或文件，无法覆盖：" +
                                                              fixture.store.path(".gemini/skills/pdf")));
        QVERIFY(!state.pendingInstallRegistrySkill());
        const SkillItem installed = fixture.store.skill("team/pdf");
        QCOMPARE(RegistryModel::of(store).localSkill(item("pdf")), std::optional(installed));
        QCOMPARE(store.status(installed, fixture.store.builtIn("claude")).kind, SymlinkStatus::Kind::linked);
        QCOMPARE(store.status(installed, fixture.store.builtIn("codex")).kind, SymlinkStatus::Kind::linked);
        QCOMPARE(store.status(installed, fixture.store.builtIn("gemini")).kind, SymlinkStatus::Kind::conflictEntity);
    }

    void installEnablesExactlyTheInstalledSkill_data() {
        // What the repository and the agents' folders hold before the install, one entry each:
        // "skill:<group>/<dir>[:<name>]", "link:<agent>=<group>/<dir>" (a link to that skill) or "folder:<agent>".
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("chosen");    // agents chosen in the dialog, in the store's order
        QTest::addColumn<QStringList>("linked");    // agents whose link must lead to team/pdf afterwards
        QTest::addColumn<QStringList>("conflicts"); // agents reported as a conflict, in order

        QTest::newRow("same directory name in another group")
            << QStringList{"skill:other/pdf"} << QStringList{"claude", "codex"} << QStringList{"claude", "codex"}
            << QStringList{};
        QTest::newRow("same name in another group") << QStringList{"skill:docs/portable:PDF"} << QStringList{"claude"}
                                                    << QStringList{"claude"} << QStringList{};
        QTest::newRow("directory name already linked from another group")
            << QStringList{"skill:other/pdf", "link:claude=other/pdf"} << QStringList{"claude", "codex"}
            << QStringList{"codex"} << QStringList{"claude"};
        QTest::newRow("a real folder in the way")
            << QStringList{"skill:other/pdf", "folder:gemini"} << QStringList{"gemini", "codex"} << QStringList{"codex"}
            << QStringList{"gemini"};
        QTest::newRow("every conflict reported")
            << QStringList{"skill:other/pdf", "link:claude=other/pdf", "folder:gemini"}
            << QStringList{"claude", "gemini", "codex"} << QStringList{"codex"} << QStringList{"claude", "gemini"};
    }

    void installEnablesExactlyTheInstalledSkill() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, chosen);
        QFETCH(QStringList, linked);
        QFETCH(QStringList, conflicts);
        RegistryFixture fixture;
        QVERIFY(fixture.publish({{"skills/pdf/SKILL.md", "---\nname: PDF\n---\nFrom the registry\n"}}));
        const QString root = fixture.store.root();
        const auto agentLink = [&](const QString& agent) {
            return fixture.store.builtIn(agent).skillsDirectoryURL + "/pdf";
        };
        for (const QString& entry : before) {
            const QString kind = entry.section(':', 0, 0);
            const QString value = entry.section(':', 1);
            if (kind == "skill") {
                const QString id = value.section(':', 0, 0);
                fixture.store.addSkill(id.section('/', 0, 0), id.section('/', 1), value.section(':', 1));
            } else if (kind == "link") {
                QVERIFY(
                    TestSupport::makeSymlink(root + "/" + value.section('=', 1), agentLink(value.section('=', 0, 0))));
            } else {
                QVERIFY(TestSupport::makeDirectory(agentLink(value)));
            }
        }
        SkillsStore& store = fixture.store.make();
        WindowState state(&store);
        QList<AgentTarget> targets;
        for (const QString& agent : chosen)
            targets.append(fixture.store.builtIn(agent));
        const QString home = fixture.store.path(".");
        const QStringList homeBefore = TestSupport::snapshotTree(home);

        std::optional<ActionResult<RegistryInstall>> result;
        QVERIFY(RegistryModel::of(store).install(
            item("pdf"), "team", targets,
            [&](const ActionResult<RegistryInstall>& done, const std::optional<SkillReview>&) { result = done; }));
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 60000);
        QVERIFY(fixture.store.settle());

        const QString installedPath = root + "/team/pdf";
        QStringList conflictMessages;
        for (const QString& agent : conflicts)
            conflictMessages.append("目标位置存在实体目录或文件，无法覆盖：" + agentLink(agent));
        QCOMPARE(failureText(*result),
                 conflicts.isEmpty() ? std::nullopt : std::optional<QString>(conflictMessages.join('\n')));
        const SkillItem installed = fixture.store.skill("team/pdf");
        // The result names the installed skill and, per chosen agent, what its link place holds now.
        QVERIFY(result->succeeded());
        QCOMPARE(result->value().skill, std::optional(installed));
        QCOMPARE(result->value().links.items.size(), chosen.size());
        QStringList refused;
        for (const LinkResult& link : std::as_const(result->value().links.items)) {
            QCOMPARE(link.skill.id, QString("team/pdf"));
            QCOMPARE(link.status, store.status(installed, link.target));
            if (link.error)
                refused.append(link.target.id);
        }
        QCOMPARE(refused, conflicts);
        for (const QString& agent : chosen) {
            const SymlinkStatus::Kind expected =
                linked.contains(agent) ? SymlinkStatus::Kind::linked
                : FileSystem::entryType(agentLink(agent)) == FileSystem::FileType::directory
                    ? SymlinkStatus::Kind::conflictEntity
                    : SymlinkStatus::Kind::linkedElsewhere;
            QCOMPARE(store.status(installed, fixture.store.builtIn(agent)).kind, expected);
        }

        // Nothing changed but the new folder, its source record and the new links.
        QStringList homeAfter = TestSupport::snapshotTree(home);
        const QString installedRelative = QDir(home).relativeFilePath(installedPath);
        homeAfter.removeIf([&](const QString& line) {
            return line.startsWith(installedRelative + " ") || line.startsWith(installedRelative + "/") ||
                   line.startsWith(QDir(home).relativeFilePath(root + "/team") + " ") ||
                   line.startsWith(QDir(home).relativeFilePath(root + "/.corvala-sources.json") + " ");
        });
        for (const QString& agent : linked) {
            const QString line = QDir(home).relativeFilePath(agentLink(agent)) + " -> link:" + installedPath;
            QVERIFY2(homeAfter.removeOne(line), qPrintable(line));
        }
        QStringList unchanged = homeBefore;
        // A new agent folder made for the first link of that agent.
        homeAfter.removeIf([&](const QString& line) { return !unchanged.contains(line) && line.endsWith(" -> dir"); });
        QCOMPARE(homeAfter, unchanged);

        // "已入库" leads to the folder that was installed.
        QCOMPARE(RegistryModel::of(store).localSkill(item("pdf")), std::optional(installed));
        state.showLocalSkill(*RegistryModel::of(store).localSkill(item("pdf")));
        QCOMPARE(state.selectedSkillID(), std::optional<QString>("team/pdf"));
    }

    void installWithoutTargetsOnlyInstalls() {
        RegistryFixture fixture;
        QVERIFY(fixture.publish({{"skills/pdf/SKILL.md", "---\nname: PDF\n---\n"}}));
        fixture.store.addSkill("team", "existing");
        SkillsStore& store = fixture.store.make();

        RegistryModel::of(store).install(item("pdf"), "imported", {});
        QTRY_VERIFY_WITH_TIMEOUT(RegistryModel::of(store).installingIDs().isEmpty(), 60000);

        QCOMPARE(store.groups(), QStringList({"imported", "team"}));
        QCOMPARE(store.skillCount("imported"), 1);
        QCOMPARE(store.linkedCount(fixture.store.builtIn("claude")), 0);
        QVERIFY(!QFileInfo::exists(fixture.store.path(".claude/skills/pdf")));
    }

    // The failure is the action's answer; the model itself writes no message anywhere.
    void failedInstallAnswersWithItsError() {
        RegistryFixture fixture;
        QVERIFY(fixture.publish({{"skills/pdf/SKILL.md", "---\nname: PDF\n---\n"}}));
        const QString existing = fixture.store.addSkill("team", "pdf", "Mine");
        SkillsStore& store = fixture.store.make();
        WindowState state(&store);
        state.setPendingInstallRegistrySkill(item("other"));
        const QStringList before = TestSupport::snapshotTree(existing);

        std::optional<ActionResult<RegistryInstall>> result;
        QSignalSpy installed(&RegistryModel::of(store), &RegistryModel::skillInstalled);
        RegistryModel::of(store).install(
            item("pdf"), "team", {fixture.store.builtIn("claude")},
            [&](const ActionResult<RegistryInstall>& done, const std::optional<SkillReview>&) { result = done; });
        QTRY_VERIFY_WITH_TIMEOUT(RegistryModel::of(store).installingIDs().isEmpty(), 60000);

        QVERIFY(result);
        QCOMPARE(result->errorIfAny(), std::optional<QString>("目标目录已存在，已取消覆盖：" + existing));
        QCOMPARE(installed.count(), 0);
        QCOMPARE(state.pendingInstallRegistrySkill(), std::optional(item("other")));
        QCOMPARE(TestSupport::snapshotTree(existing), before);
        QVERIFY(!QFileInfo::exists(fixture.store.path(".claude/skills/pdf")));
    }

    void localSkillMatchingAndJump() {
        RegistryFixture fixture;
        fixture.store.addSkill("a", "by-name", "Shared Name");
        fixture.store.addSkill("b", "pdf", "Something else");
        SkillsStore& store = fixture.store.make();
        WindowState state(&store);
        state.setSelectedSidebarItem(SidebarSelection::registry());

        QCOMPARE(RegistryModel::of(store).localSkill(item("pdf"))->id, QString("b/pdf"));
        QCOMPARE(RegistryModel::of(store).localSkill(item("other", "Shared Name"))->id, QString("a/by-name"));
        QVERIFY(!RegistryModel::of(store).localSkill(item("PDF", "shared name")));

        state.showLocalSkill(*RegistryModel::of(store).localSkill(item("pdf")));
        QCOMPARE(state.selectedSidebarItem(), std::optional(SidebarSelection::all()));
        QCOMPARE(state.selectedSkillID(), std::optional<QString>("b/pdf"));
        QCOMPARE(state.navigationTitle(), QString("全部 Skills"));
    }

    void storeReleasedWhileRegistryWorkRuns() {
        RegistryFixture fixture;
        QVERIFY(fixture.publish({{"skills/pdf/SKILL.md", "---\nname: PDF\n---\n"}}));
        fixture.server.setResponse(leaderboardTarget, 200, listing({"pdf"}));
        SkillsStore& store = fixture.store.make();
        RegistryModel::of(store).loadSkills(true);
        RegistryModel::of(store).loadPreview(item("docx"));
        RegistryModel::of(store).install(item("pdf"), "team", {fixture.store.builtIn("claude")});

        fixture.store.store.reset();
        SkillsStore::waitForBackgroundWork();
        QTest::qWait(200);

        // The install itself finished; nothing after it ran, so no link was made.
        QVERIFY(QFileInfo(fixture.store.root() + "/team/pdf/SKILL.md").isFile());
        QVERIFY(!QFileInfo::exists(fixture.store.path(".claude/skills/pdf")));
    }
};

QTEST_GUILESS_MAIN(TestRegistryModel)
#include "tst_registrymodel.moc"
