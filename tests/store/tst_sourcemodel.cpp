#include "core/skills/SkillContentHash.h"
#include "store/SourceModel.h"
#include "tests/store/StoreFixture.h"

#include <QTemporaryDir>

// The source model's actions against a bare repository reached through a file:// code-host origin.
class SourcesFixture {
public:
    SourcesFixture()
        : store(endpoints()) {}

    RegistryEndpoints endpoints() {
        RegistryEndpoints result = StoreFixture::unreachableEndpoints();
        result.codeHostWebOrigin = QUrl::fromLocalFile(repositories.path()).toString() + "/";
        return result;
    }

    QString work() const { return repositories.path() + "/work"; }

    // Writes the files (an empty content removes one), commits and pushes to owner/repo.git.
    bool publish(const QHash<QString, QByteArray>& files) {
        const bool first = !QFileInfo::exists(work() + "/.git");
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            const QString file = work() + "/" + it.key();
            if (it.value().isEmpty() ? !QFile::remove(file) : !TestSupport::writeFile(file, it.value()))
                return false;
        }
        if (first && !(StoreFixture::git(work(), {"init", "-q"}) && StoreFixture::configureIdentity(work())))
            return false;
        if (!StoreFixture::git(work(), {"add", "-A"}) || !StoreFixture::git(work(), {"commit", "-q", "-m", "publish"}))
            return false;
        if (first)
            return StoreFixture::git(repositories.path(), {"clone", "-q", "--bare", work(), "owner/repo.git"}) &&
                   StoreFixture::git(work(), {"remote", "add", "origin", repositories.path() + "/owner/repo.git"});
        return StoreFixture::git(work(), {"push", "-q", "origin", "HEAD"});
    }

    QString install() {
        return SkillInstaller::install(
            endpoints(), RegistrySkillItem(std::nullopt, "owner/repo", "pdf", "PDF", 1, false), store.root(), "team");
    }

    QTemporaryDir repositories;
    StoreFixture store;
};

class TestSourceModel : public QObject {
    Q_OBJECT

private slots:
    void checkFillsTheStore() {
        SourcesFixture fixture;
        QVERIFY(fixture.publish({{"skills/pdf/SKILL.md", "---\nname: pdf\n---\nv1\n"}}));
        fixture.install();
        SkillsStore& store = fixture.store.make();
        SourceModel* actions = &SourceModel::of(store);
        QVERIFY(actions->record("team/pdf"));
        QVERIFY(fixture.publish({{"skills/pdf/SKILL.md", "---\nname: pdf\n---\nv2\n"}}));

        QSignalSpy changed(actions, &SourceModel::updateChecksChanged);
        std::optional<ActionResult<QList<SkillUpdateCheck>>> answer;
        actions->checkForUpdates([&](const ActionResult<QList<SkillUpdateCheck>>& result) { answer = result; });
        QVERIFY(actions->isChecking());
        QTRY_VERIFY(!actions->isChecking());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(actions->updateChecks().value("team/pdf").state, SkillUpdateCheck::State::updateAvailable);
        QVERIFY(answer && answer->succeeded());
        QCOMPARE(answer->value().size(), 1);
    }

    void previewThenUpdate() {
        SourcesFixture fixture;
        QVERIFY(fixture.publish({{"skills/pdf/SKILL.md", "---\nname: pdf\n---\nv1\n"}}));
        const QString installed = fixture.install();
        SkillsStore& store = fixture.store.make();
        SourceModel* actions = &SourceModel::of(store);
        QVERIFY(fixture.publish({{"skills/pdf/SKILL.md", "---\nname: pdf\ndescription: second\n---\nv2\n"}}));
        const SkillItem skill = store.skills().first();

        actions->previewUpdate(skill);
        QVERIFY(actions->busyFolders().contains("team/pdf"));
        QTRY_VERIFY(actions->previews().contains("team/pdf"));
        QVERIFY(actions->busyFolders().isEmpty());
        const SkillUpdatePlan plan = actions->previews().value("team/pdf");
        QCOMPARE(plan.changes.size(), 1);
        QCOMPARE(plan.changes.first().path, QString("SKILL.md"));
        QCOMPARE(TestSupport::readFile(installed + "/SKILL.md"), QByteArray("---\nname: pdf\n---\nv1\n"));

        std::optional<ActionResult<SkillUpdatePlan>> answer;
        actions->update(skill, false, [&](const ActionResult<SkillUpdatePlan>& result) { answer = result; });
        QTRY_VERIFY(actions->busyFolders().isEmpty());
        QVERIFY(answer);
        QVERIFY2(answer->succeeded(), qPrintable(answer->error()));
        QCOMPARE(store.skills().first().description, QString("second"));
        QCOMPARE(actions->updateChecks().value("team/pdf").state, SkillUpdateCheck::State::upToDate);
        QCOMPARE(actions->record("team/pdf")->contentHash, SkillContentHash::compute(installed));
        QVERIFY(actions->previews().isEmpty());
    }

    void localEditNeedsForce() {
        SourcesFixture fixture;
        QVERIFY(fixture.publish({{"skills/pdf/SKILL.md", "---\nname: pdf\n---\nv1\n"}}));
        const QString installed = fixture.install();
        QVERIFY(fixture.publish({{"skills/pdf/SKILL.md", "---\nname: pdf\n---\nv2\n"}}));
        QVERIFY(TestSupport::writeFile(installed + "/mine.txt", "mine"));
        SkillsStore& store = fixture.store.make();
        SourceModel* actions = &SourceModel::of(store);
        const QStringList before = TestSupport::snapshotTree(fixture.store.root());

        std::optional<ActionResult<SkillUpdatePlan>> answer;
        const auto keep = [&](const ActionResult<SkillUpdatePlan>& result) { answer = result; };
        actions->update(store.skills().first(), false, keep);
        QTRY_VERIFY(actions->busyFolders().isEmpty());
        QVERIFY(answer);
        QVERIFY(answer->error().contains("有本地修改"));
        QCOMPARE(TestSupport::snapshotTree(fixture.store.root()), before);

        answer.reset();
        actions->update(store.skills().first(), true, keep);
        QTRY_VERIFY(actions->busyFolders().isEmpty());
        QVERIFY(answer);
        QVERIFY2(answer->succeeded(), qPrintable(answer->error()));
        QVERIFY(!QFileInfo::exists(installed + "/mine.txt"));
        QCOMPARE(TestSupport::readFile(installed + "/SKILL.md"), QByteArray("---\nname: pdf\n---\nv2\n"));
    }

    void adoptRecordsAnUnrecordedSkill() {
        SourcesFixture fixture;
        QVERIFY(fixture.publish({{"skills/pdf/SKILL.md", "---\nname: pdf\n---\nv1\n"}}));
        QVERIFY(TestSupport::writeFile(fixture.store.root() + "/team/pdf/SKILL.md", "---\nname: pdf\n---\nv1\n"));
        SkillsStore& store = fixture.store.make();
        SourceModel* actions = &SourceModel::of(store);
        QVERIFY(!actions->record("team/pdf"));
        QSignalSpy recordsChanged(actions, &SourceModel::recordsChanged);

        std::optional<ActionResult<SkillSourceRecord>> answer;
        actions->adopt(store.skills().first(), " owner/repo ", "",
                       [&](const ActionResult<SkillSourceRecord>& result) { answer = result; });
        QTRY_VERIFY(actions->busyFolders().isEmpty());
        QVERIFY(answer);
        QVERIFY2(answer->succeeded(), qPrintable(answer->error()));
        QCOMPARE(answer->value().source, QString("owner/repo"));
        QCOMPARE(actions->record("team/pdf")->source, QString("owner/repo"));
        QCOMPARE(recordsChanged.count(), 1);
    }

    // Announced when first seen and when it changes, not again on every reload; fixed, it is forgotten.
    void unreadableRecordFileIsReportedOnce() {
        SourcesFixture fixture;
        fixture.store.addSkill("team", "pdf", "pdf");
        const QString file = fixture.store.root() + "/.corvala-sources.json";
        QVERIFY(TestSupport::writeFile(file, "{"));
        SkillsStore& store = fixture.store.make();
        SourceModel* actions = &SourceModel::of(store);
        QVERIFY(actions->recordProblem().value_or(QString()).contains(file));
        QSignalSpy announced(actions, &SourceModel::recordProblemChanged);

        store.reload();
        QCOMPARE(announced.count(), 0);

        QVERIFY(TestSupport::writeFile(file, "{}"));
        store.reload();
        QVERIFY(!actions->recordProblem());
        QCOMPARE(announced.count(), 1);
        QVERIFY(TestSupport::writeFile(file, "[]"));
        store.reload();
        QCOMPARE(announced.count(), 2);
        QVERIFY(announced.last().first().value<std::optional<QString>>().value_or(QString()).contains(file));
        QCOMPARE(actions->recordProblem(), announced.last().first().value<std::optional<QString>>());
        QCOMPARE(TestSupport::readFile(file), QByteArray("[]"));
    }
};

QTEST_GUILESS_MAIN(TestSourceModel)
#include "tst_sourcemodel.moc"
