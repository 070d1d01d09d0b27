#include "tests/store/StoreFixture.h"

// The store keeps where each shown agent finds each skill, from the same pass as the statuses, and keeps it
// current when one link changes or a shared folder changes under a running watcher.
class TestSkillsStoreEffective : public QObject {
    Q_OBJECT

private slots:
    void reloadAndSingleRefreshAgree_data() {
        QTest::addColumn<QStringList>("links");  // folders below the home holding a link to the skill
        QTest::addColumn<QStringList>("hidden"); // agents switched off
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QStringList>("loads");
        QTest::newRow("shared folder, Gemini")
            << QStringList{".agents/skills"} << QStringList() << "gemini" << QStringList{".agents/skills"};
        QTest::newRow("shared folder, its agent switched off")
            << QStringList{".agents/skills"} << QStringList{"agents"} << "codex" << QStringList{".agents/skills"};
        QTest::newRow("Codex twice") << QStringList{".codex/skills", ".agents/skills"} << QStringList() << "codex"
                                     << QStringList{".codex/skills", ".agents/skills"};
        QTest::newRow("own folder only") << QStringList{".gemini/skills"} << QStringList() << "gemini"
                                         << QStringList{".gemini/skills"};
    }
    void reloadAndSingleRefreshAgree() {
        QFETCH(QStringList, links);
        QFETCH(QStringList, hidden);
        QFETCH(QString, agent);
        QFETCH(QStringList, loads);
        StoreFixture fixture;
        const QString source = fixture.addSkill("g", "x");
        for (const QString& id : std::as_const(hidden))
            fixture.settingsStore.setAgentEnabled(false, id);
        SkillsStore& store = fixture.make();
        const SkillItem skill = store.skills().first();
        const AgentTarget target = fixture.builtIn(agent);
        QVERIFY(store.effectiveLoads(skill, target).loadDirectories().isEmpty());

        // Made behind the store's back: a reload finds them.
        for (const QString& folder : std::as_const(links)) {
            QVERIFY(TestSupport::makeDirectory(fixture.path(folder)));
            QVERIFY(TestSupport::makeSymlink(source, fixture.path(folder + "/x")));
        }
        QSignalSpy statuses(&store, &SkillsStore::statusesChanged);
        store.reload();
        QVERIFY(!statuses.isEmpty());
        QStringList expected;
        for (const QString& folder : std::as_const(loads))
            expected.append(fixture.path(folder));
        QCOMPARE(store.effectiveLoads(skill, target).loadDirectories(), expected);

        // Gone again, and only this skill refreshed: the loads follow.
        for (const QString& folder : std::as_const(links))
            QVERIFY(QFile::remove(fixture.path(folder + "/x")));
        store.refreshStatuses(skill);
        QVERIFY(store.effectiveLoads(skill, target).loadDirectories().isEmpty());
        QVERIFY(store.effectiveMap().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSkillsStoreEffective)
#include "tst_skillsstore_effective.moc"
