#include "core/base/BoundedProcess.h"
#include "core/fs/FileSystem.h"
#include "core/registry/SkillInstaller.h"
#include "core/registry/SkillSourceLedger.h"
#include "core/registry/SkillSourceService.h"
#include "core/skills/SkillContentHash.h"
#include "core/skills/SkillScanner.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(SkillUpdateCheck::State)

namespace {

bool git(const QStringList& arguments, const QString& workingDirectory, QByteArray* output = nullptr) {
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("GIT_CONFIG_NOSYSTEM", "1");
    process.setProcessEnvironment(environment);
    process.start("/usr/bin/git", QStringList{"-c", "user.name=Corvala Test", "-c", "user.email=test@example.invalid",
                                              "-c", "commit.gpgsign=false", "-c", "init.defaultBranch=main"} +
                                      arguments);
    process.waitForFinished(-1);
    if (output)
        *output = process.readAllStandardOutput().trimmed();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << "git" << arguments << process.readAllStandardError();
        return false;
    }
    return true;
}

// While it lives, no file this process (or a child) writes may grow past `bytes`: the write fails with EFBIG
// instead. It works for root too, unlike permissions.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// The id of a process that has ended: what a killed update leaves in its temporary folders' names.
qint64 endedProcessId() {
    QProcess process;
    process.start("/bin/true", QStringList());
    process.waitForStarted();
    const qint64 pid = process.processId();
    process.waitForFinished(-1);
    return pid;
}

bool copyTree(const QString& from, const QString& to) {
    return QProcess::execute("/bin/cp", {"-a", "--", from, to}) == 0;
}

} // namespace

// Installed skills against real origins: bare repositories reached through a file:// code-host origin, changed
// by commits and force-pushes in a work tree beside them.
class SkillSourceServiceTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void hashFollowsContentNotPlace_data();
    void hashFollowsContentNotPlace();
    void installRecordsItsSource();
    void ledgerRefusesWhatItCannotRead_data();
    void ledgerRefusesWhatItCannotRead();
    void ledgerKeepsMembersItDoesNotKnow();
    void checkTellsEachState_data();
    void checkTellsEachState();
    void updateSwapsFolderAndRecord();
    void updateForcedDropsLocalEdit();
    void updateFailuresChangeNothing_data();
    void updateFailuresChangeNothing();
    void updateRefusesRecordsOtherThanOneSkillFolder_data();
    void updateRefusesRecordsOtherThanOneSkillFolder();
    void killedUpdateIsSettledOnTheNextRun_data();
    void killedUpdateIsSettledOnTheNextRun();
    void updateListsTheLinksItLeavesOut();
    void adoptRecordsMatchingFolder();
    void adoptRefusals_data();
    void adoptRefusals();

private:
    // Commits `files` (empty content removes the file) in the origin's work tree and pushes.
    bool commitUpstream(const QHash<QString, QByteArray>& files, bool amend = false);
    QString installPdf();
    QByteArray upstreamHead() const;
    QStringList leftovers() const;

    std::unique_ptr<FakeHome> m_home;
    QString m_tmp;
    QString m_root;
    QString m_work;
    QString m_bare;
    RegistryEndpoints m_endpoints;
    QByteArray m_oldTmp;
};

void SkillSourceServiceTest::init() {
    m_home = std::make_unique<FakeHome>();
    QVERIFY(m_home->isValid());
    m_tmp = m_home->filePath("tmp");
    m_root = m_home->filePath("skills");
    m_work = m_home->filePath("work");
    m_bare = m_home->filePath("repos/owner/repo.git");
    QVERIFY(TestSupport::makeDirectory(m_tmp));
    QVERIFY(TestSupport::makeDirectory(m_root));
    m_oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", m_tmp.toUtf8());

    QVERIFY(TestSupport::writeFile(m_work + "/skills/pdf/SKILL.md", "---\nname: pdf\n---\none\ntwo\n"));
    QVERIFY(TestSupport::writeFile(m_work + "/skills/pdf/notes.txt", "notes\n"));
    QVERIFY(TestSupport::writeFile(m_work + "/skills/other/SKILL.md", "---\nname: other\n---\n"));
    QVERIFY(git({"init", "-q"}, m_work));
    QVERIFY(git({"add", "-A"}, m_work));
    QVERIFY(git({"commit", "-q", "-m", "Skills"}, m_work));
    QVERIFY(TestSupport::makeDirectory(FileSystem::parentPath(m_bare)));
    QVERIFY(git({"clone", "-q", "--bare", m_work, m_bare}, m_home->path()));
    QVERIFY(git({"remote", "add", "origin", m_bare}, m_work));
    m_endpoints = RegistryEndpoints::defaults();
    m_endpoints.codeHostWebOrigin = QUrl::fromLocalFile(m_home->filePath("repos")).toString() + "/";
}

void SkillSourceServiceTest::cleanup() {
    BoundedProcess::acceptNewChildren();
    if (m_oldTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", m_oldTmp);
    m_home.reset();
}

bool SkillSourceServiceTest::commitUpstream(const QHash<QString, QByteArray>& files, bool amend) {
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QString path = m_work + "/" + it.key();
        if (it.value().isEmpty()) {
            if (!git({"rm", "-q", "-r", "--", it.key()}, m_work))
                return false;
        } else if (!TestSupport::writeFile(path, it.value())) {
            return false;
        }
    }
    if (!git({"add", "-A"}, m_work))
        return false;
    const QStringList commit =
        amend ? QStringList{"commit", "-q", "--amend", "-m", "Rewritten"} : QStringList{"commit", "-q", "-m", "Change"};
    return git(commit, m_work) && git({"push", "-q", "--force", "origin", "HEAD:main"}, m_work);
}

QString SkillSourceServiceTest::installPdf() {
    const RegistrySkillItem item(std::nullopt, "owner/repo", "pdf", "PDF", 1, false);
    return SkillInstaller::install(m_endpoints, item, m_root, "team");
}

QByteArray SkillSourceServiceTest::upstreamHead() const {
    QByteArray head;
    git({"rev-parse", "HEAD"}, m_bare, &head);
    return head;
}

// Scratch clones in the temporary folder and dot-named copies beside the skill: none may stay behind.
QStringList SkillSourceServiceTest::leftovers() const {
    QStringList found = QDir(m_tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& entry :
         QDir(m_root + "/team").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        if (entry.startsWith('.'))
            found.append("team/" + entry);
    return found;
}

void SkillSourceServiceTest::hashFollowsContentNotPlace_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("differs");
    QTest::newRow("copied elsewhere") << "copy" << false;
    QTest::newRow("read and write bits") << "chmod 600" << false;
    QTest::newRow("one byte") << "edit" << true;
    QTest::newRow("executable bit") << "chmod 755" << true;
    QTest::newRow("renamed file") << "rename" << true;
    QTest::newRow("empty folder added") << "mkdir" << true;
    QTest::newRow("link text") << "relink" << true;
    QTest::newRow("content moved between files") << "swap" << true;
}

void SkillSourceServiceTest::hashFollowsContentNotPlace() {
    QFETCH(QString, change);
    QFETCH(bool, differs);
    const QString a = m_home->filePath("a");
    QVERIFY(TestSupport::writeFile(a + "/SKILL.md", "# a\n"));
    QVERIFY(TestSupport::writeFile(a + "/b.txt", "b"));
    QVERIFY(TestSupport::makeSymlink("SKILL.md", a + "/link"));
    const QString before = SkillContentHash::compute(a);
    QVERIFY(before.startsWith("sha256:"));

    QString measured = a;
    if (change == "copy") {
        measured = m_home->filePath("elsewhere/a");
        QVERIFY(git({"init", "-q", measured}, m_home->path()));
        QVERIFY(FileSystem::entryType(measured + "/.git") == FileSystem::FileType::directory);
        FileSystem::removeTree(measured);
        QVERIFY(TestSupport::writeFile(measured + "/SKILL.md", "# a\n"));
        QVERIFY(TestSupport::writeFile(measured + "/b.txt", "b"));
        QVERIFY(TestSupport::makeSymlink("SKILL.md", measured + "/link"));
    } else if (change == "chmod 600") {
        QCOMPARE(::chmod(QFile::encodeName(a + "/b.txt").constData(), 0600), 0);
    } else if (change == "chmod 755") {
        QCOMPARE(::chmod(QFile::encodeName(a + "/b.txt").constData(), 0755), 0);
    } else if (change == "edit") {
        QVERIFY(TestSupport::writeFile(a + "/b.txt", "c"));
    } else if (change == "rename") {
        QVERIFY(QFile::rename(a + "/b.txt", a + "/c.txt"));
    } else if (change == "mkdir") {
        QVERIFY(TestSupport::makeDirectory(a + "/empty"));
    } else if (change == "relink") {
        QVERIFY(QFile::remove(a + "/link"));
        QVERIFY(TestSupport::makeSymlink("b.txt", a + "/link"));
    } else if (change == "swap") {
        QVERIFY(TestSupport::writeFile(a + "/SKILL.md", "# a\nb"));
        QVERIFY(TestSupport::writeFile(a + "/b.txt", ""));
    }
    QCOMPARE(SkillContentHash::compute(measured) != before, differs);
}

void SkillSourceServiceTest::installRecordsItsSource() {
    const QString installed = installPdf();
    const SkillSourceLedger ledger = SkillSourceLedger::load(m_root);
    const auto record = ledger.record("team/pdf");
    QVERIFY(record);
    QCOMPARE(record->source, QString("owner/repo"));
    QCOMPARE(record->skillId, QString("pdf"));
    QCOMPARE(record->path, QString("skills/pdf"));
    QCOMPARE(record->commit.toUtf8(), upstreamHead());
    QCOMPARE(record->contentHash, SkillContentHash::compute(installed));
    QVERIFY(record->installedAt.isValid());

    // Pretty and sorted, so it reads well in a diff; the scanner never takes it for a group.
    const QByteArray text = TestSupport::readFile(m_root + "/.corvala-sources.json");
    QVERIFY(text.startsWith("{\n    \"skills\": {\n        \"team/pdf\": {\n            \"commit\": "));
    QCOMPARE(SkillScanner(m_root).scan().groups, QStringList{"team"});

    // A second install adds its record beside the first.
    SkillInstaller::install(m_endpoints, RegistrySkillItem(std::nullopt, "owner/repo", "other", "o", 1, false), m_root,
                            "team");
    QCOMPARE(SkillSourceLedger::load(m_root).records().keys(), (QStringList{"team/other", "team/pdf"}));
    QCOMPARE(leftovers(), QStringList());
}

void SkillSourceServiceTest::ledgerRefusesWhatItCannotRead_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("detail");
    QTest::newRow("cut short") << QByteArray("{\"skills\": {") << "位置";
    QTest::newRow("an array") << QByteArray("[]") << "不是 JSON 对象";
    QTest::newRow("skills a list") << QByteArray(R"({"skills": []})") << "\"skills\" 不是对象";
    QTest::newRow("entry a string") << QByteArray(R"({"skills": {"a/b": "x"}})") << "不是对象";
    QTest::newRow("commit missing")
        << QByteArray(R"({"skills": {"a/b": {"source": "o/r", "skillId": "b", "contentHash": "h"}}})")
        << "\"commit\" 不是字符串";
    QTest::newRow("bad time") << QByteArray(R"({"skills": {"a/b": {"source": "o/r", "skillId": "b", "commit": "c",
                                             "contentHash": "h", "installedAt": "yesterday"}}})")
                              << "\"installedAt\" 不是时间";
    QTest::newRow("a folder in its place") << QByteArray() << "不是普通文件";
}

// A record file that cannot be read is named in the error, and neither an install nor an adopt writes over it.
void SkillSourceServiceTest::ledgerRefusesWhatItCannotRead() {
    QFETCH(QByteArray, content);
    QFETCH(QString, detail);
    const QString file = m_root + "/.corvala-sources.json";
    if (content.isEmpty())
        QVERIFY(TestSupport::makeDirectory(file));
    else
        QVERIFY(TestSupport::writeFile(file, content));
    QVERIFY(TestSupport::writeFile(m_root + "/team/old/SKILL.md", "x"));
    const QStringList before = TestSupport::snapshotTree(m_root);

    const auto expectUnusable = [&](const std::function<void()>& action) {
        try {
            action();
            QFAIL("no error");
        } catch (const SkillSourceError& error) {
            QCOMPARE(error.kind(), SkillSourceError::Kind::recordFileUnusable);
            QVERIFY2(error.description().contains(file), qPrintable(error.description()));
            QVERIFY2(error.description().contains(detail), qPrintable(error.description()));
        }
    };
    expectUnusable([&] { SkillSourceLedger::load(m_root); });
    expectUnusable([&] { installPdf(); });
    expectUnusable([&] { SkillSourceService::check(m_endpoints, m_root); });
    expectUnusable([&] { SkillSourceService::adopt(m_endpoints, m_root, "team/old", "owner/repo", "pdf"); });
    QCOMPARE(TestSupport::snapshotTree(m_root), before);
    QCOMPARE(leftovers(), QStringList());

    QVERIFY(QFile::remove(file) || QDir(file).removeRecursively());
    QVERIFY(SkillSourceLedger::load(m_root).records().isEmpty());
}

void SkillSourceServiceTest::ledgerKeepsMembersItDoesNotKnow() {
    QVERIFY(TestSupport::writeFile(m_root + "/.corvala-sources.json",
                                   R"({"note": "kept", "skills": {"team/x": {"source": "o/r", "skillId": "x",
                                   "commit": "c", "contentHash": "h", "pinned": true}}})"));
    SkillSourceLedger ledger = SkillSourceLedger::load(m_root);
    SkillSourceRecord record = *ledger.record("team/x");
    record.commit = "d";
    ledger.insert(record);
    ledger.save(m_root);
    const QJsonObject document =
        QJsonDocument::fromJson(TestSupport::readFile(m_root + "/.corvala-sources.json")).object();
    QCOMPARE(document.value("note").toString(), QString("kept"));
    const QJsonObject entry = document.value("skills").toObject().value("team/x").toObject();
    QCOMPARE(entry.value("pinned").toBool(), true);
    QCOMPARE(entry.value("commit").toString(), QString("d"));
}

void SkillSourceServiceTest::checkTellsEachState_data() {
    QTest::addColumn<QString>("upstream");
    QTest::addColumn<bool>("localEdit");
    QTest::addColumn<SkillUpdateCheck::State>("state");
    QTest::addColumn<bool>("upstreamChanged");
    QTest::addColumn<QString>("reason");
    using State = SkillUpdateCheck::State;
    QTest::newRow("nothing new") << "none" << false << State::upToDate << false << "";
    QTest::newRow("commit touching the skill") << "skill" << false << State::updateAvailable << true << "";
    QTest::newRow("commit touching another folder") << "other" << false << State::upToDate << false << "";
    QTest::newRow("skill removed upstream")
        << "removed" << false << State::unknown << false << "源仓库中已没有这个技能";
    QTest::newRow("force-pushed history") << "force" << false << State::updateAvailable << true << "";
    QTest::newRow("local edit") << "none" << true << State::modifiedLocally << false << "";
    QTest::newRow("local edit and upstream change") << "skill" << true << State::modifiedLocally << true << "";
    QTest::newRow("unreachable origin") << "gone" << false << State::unknown << false << "repo.git";
    // The folder is known to differ from what was installed whether or not the origin answers.
    QTest::newRow("local edit, unreachable origin") << "gone" << true << State::modifiedLocally << false << "repo.git";
}

void SkillSourceServiceTest::checkTellsEachState() {
    QFETCH(QString, upstream);
    QFETCH(bool, localEdit);
    QFETCH(SkillUpdateCheck::State, state);
    QFETCH(bool, upstreamChanged);
    QFETCH(QString, reason);
    const QString installed = installPdf();
    const QString recorded = QString::fromUtf8(upstreamHead());
    if (upstream == "skill")
        QVERIFY(commitUpstream({{"skills/pdf/SKILL.md", "---\nname: pdf\n---\none\nthree\n"}}));
    else if (upstream == "other")
        QVERIFY(commitUpstream({{"skills/other/SKILL.md", "---\nname: other\n---\nnew\n"}}));
    else if (upstream == "removed")
        QVERIFY(commitUpstream({{"skills/pdf", QByteArray()}}));
    else if (upstream == "force")
        QVERIFY(commitUpstream({{"skills/pdf/notes.txt", "rewritten\n"}}, true));
    else if (upstream == "gone")
        QVERIFY(QDir(m_bare).removeRecursively());
    if (localEdit)
        QVERIFY(TestSupport::writeFile(installed + "/notes.txt", "mine\n"));
    const QByteArray ledgerBefore = TestSupport::readFile(m_root + "/.corvala-sources.json");

    QList<SkillUpdateCheck> checks;
    QVERIFY_THROWS_NO_EXCEPTION(checks = SkillSourceService::check(m_endpoints, m_root));
    QCOMPARE(checks.size(), 1);
    const SkillUpdateCheck& check = checks.first();
    QCOMPARE(check.folder, QString("team/pdf"));
    QCOMPARE(check.state, state);
    QCOMPARE(check.upstreamChanged, upstreamChanged);
    QCOMPARE(check.recordedCommit, recorded);
    if (upstream != "gone")
        QCOMPARE(check.remoteCommit.toUtf8(), upstreamHead());
    if (reason.isEmpty())
        QCOMPARE(check.reason, QString());
    else
        QVERIFY2(check.reason.contains(reason), qPrintable(check.reason));
    // A check only looks.
    QCOMPARE(TestSupport::readFile(m_root + "/.corvala-sources.json"), ledgerBefore);
    QCOMPARE(leftovers(), QStringList());
}

void SkillSourceServiceTest::updateSwapsFolderAndRecord() {
    const QString installed = installPdf();
    const QString agents = m_home->filePath("agent");
    QVERIFY(TestSupport::makeSymlink(installed, agents + "/pdf"));
    QVERIFY(commitUpstream({{"skills/pdf/SKILL.md", "---\nname: pdf\n---\none\nthree\nfour\n"},
                            {"skills/pdf/notes.txt", QByteArray()},
                            {"skills/pdf/tools/run.sh", "#!/bin/sh\n"}}));
    const QStringList before = TestSupport::snapshotTree(m_root);

    const SkillUpdatePlan preview = SkillSourceService::preview(m_endpoints, m_root, "team/pdf");
    QCOMPARE(TestSupport::snapshotTree(m_root), before);
    QCOMPARE(preview.toCommit.toUtf8(), upstreamHead());
    QVERIFY(!preview.modifiedLocally);
    const auto change = [](const char* path, SkillFileChange::Kind kind, int added, int removed, const char* diff) {
        SkillFileChange c;
        c.path = QString::fromUtf8(path);
        c.kind = kind;
        c.isText = true;
        c.addedLines = added;
        c.removedLines = removed;
        c.diff = QString::fromUtf8(diff);
        return c;
    };
    // The changed lines themselves, as a reader of the plan sees them before anything is replaced.
    const QList<SkillFileChange> expected{
        change("SKILL.md", SkillFileChange::Kind::changed, 2, 1,
               "@@ -2,4 +2,5 @@\n name: pdf\n ---\n one\n-two\n+three\n+four\n"),
        change("notes.txt", SkillFileChange::Kind::removed, 0, 1, "@@ -1 +0,0 @@\n-notes\n"),
        change("tools/run.sh", SkillFileChange::Kind::added, 1, 0, "@@ -0,0 +1 @@\n+#!/bin/sh\n")};
    QCOMPARE(preview.changes, expected);

    const SkillUpdatePlan done =
        SkillSourceService::update(m_endpoints, m_root, "team/pdf", false, preview.contentHash);
    QCOMPARE(done.changes, expected);
    QCOMPARE(TestSupport::readFile(agents + "/pdf/SKILL.md"), QByteArray("---\nname: pdf\n---\none\nthree\nfour\n"));
    QCOMPARE(FileSystem::entryType(installed + "/notes.txt"), FileSystem::FileType::notFound);
    const SkillSourceRecord record = *SkillSourceLedger::load(m_root).record("team/pdf");
    QCOMPARE(record.commit.toUtf8(), upstreamHead());
    QCOMPARE(record.contentHash, SkillContentHash::compute(installed));
    QCOMPARE(SkillSourceService::check(m_endpoints, m_root).first().state, SkillUpdateCheck::State::upToDate);
    QCOMPARE(leftovers(), QStringList());
}

void SkillSourceServiceTest::updateForcedDropsLocalEdit() {
    const QString installed = installPdf();
    QVERIFY(TestSupport::writeFile(installed + "/mine.txt", "local\n"));
    QVERIFY(commitUpstream({{"skills/pdf/notes.txt", "new notes\n"}}));
    const SkillUpdatePlan plan = SkillSourceService::update(m_endpoints, m_root, "team/pdf", true);
    QVERIFY(plan.modifiedLocally);
    QCOMPARE(FileSystem::entryType(installed + "/mine.txt"), FileSystem::FileType::notFound);
    QCOMPARE(TestSupport::readFile(installed + "/notes.txt"), QByteArray("new notes\n"));
    QCOMPARE(SkillSourceService::check(m_endpoints, m_root).first().state, SkillUpdateCheck::State::upToDate);
    QCOMPARE(leftovers(), QStringList());
}

void SkillSourceServiceTest::updateFailuresChangeNothing_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("message");
    QTest::newRow("local edit without force") << "edit"
                                              << "有本地修改";
    QTest::newRow("unreachable origin") << "gone"
                                        << "克隆仓库失败";
    QTest::newRow("skill removed upstream") << "removed"
                                            << "源仓库中已没有这个技能（pdf）";
    QTest::newRow("interrupted") << "interrupt"
                                 << "";
    QTest::newRow("source changed since the preview") << "moved"
                                                      << "重新查看";
    QTest::newRow("malformed record file") << "malformed"
                                           << "来源记录文件无法使用";
    QTest::newRow("folder not recorded") << "unrecorded"
                                         << "没有 team/pdf 的来源记录";
    // The folders are already swapped when the record fails: the old folder must go back in its place.
    QTest::newRow("record file cannot be written after the swap") << "unwritable"
                                                                  << ".corvala-sources.json";
}

// The folder and the record file stay byte for byte what they were, and nothing is left behind.
void SkillSourceServiceTest::updateFailuresChangeNothing() {
    QFETCH(QString, situation);
    QFETCH(QString, message);
    const QString installed = installPdf();
    QVERIFY(commitUpstream({{"skills/pdf/notes.txt", "new notes\n"}}));
    QString expectedHash;
    if (situation == "edit")
        QVERIFY(TestSupport::writeFile(installed + "/notes.txt", "mine\n"));
    else if (situation == "gone")
        QVERIFY(QDir(m_bare).removeRecursively());
    else if (situation == "removed")
        QVERIFY(commitUpstream({{"skills/pdf", QByteArray()}}));
    else if (situation == "interrupt")
        BoundedProcess::endAll();
    else if (situation == "moved")
        expectedHash = SkillSourceService::preview(m_endpoints, m_root, "team/pdf").contentHash;
    else if (situation == "malformed")
        QVERIFY(TestSupport::writeFile(m_root + "/.corvala-sources.json", "{ not json"));
    else if (situation == "unrecorded")
        QVERIFY(TestSupport::writeFile(m_root + "/.corvala-sources.json", "{}\n"));
    const qsizetype padding = 256 * 1024;
    if (situation == "unwritable") {
        // A record file larger than any file the update writes before its swap, and a limit between the two.
        QJsonObject document =
            QJsonDocument::fromJson(TestSupport::readFile(m_root + "/.corvala-sources.json")).object();
        document.insert("padding", QString(padding, u'x'));
        QVERIFY(TestSupport::writeFile(m_root + "/.corvala-sources.json", QJsonDocument(document).toJson()));
    }
    if (situation == "moved")
        QVERIFY(commitUpstream({{"skills/pdf/notes.txt", "newer notes\n"}}));
    const QStringList before = TestSupport::snapshotTree(m_root);

    try {
        std::optional<FileSizeLimit> limit;
        if (situation == "unwritable")
            limit.emplace(padding / 2);
        SkillSourceService::update(m_endpoints, m_root, "team/pdf", false, expectedHash);
        QFAIL("the update went through");
    } catch (const CorvalaError& error) {
        QVERIFY2(error.description().contains(message), qPrintable(error.description()));
    }
    BoundedProcess::acceptNewChildren();
    QCOMPARE(TestSupport::snapshotTree(m_root), before);
    QCOMPARE(leftovers(), QStringList());
}

void SkillSourceServiceTest::updateRefusesRecordsOtherThanOneSkillFolder_data() {
    QTest::addColumn<QString>("key");
    QTest::newRow("the group through a dot") << "./team";
    QTest::newRow("the group with a trailing dot") << "team/.";
    QTest::newRow("the group with a trailing slash") << "team/";
    QTest::newRow("the group itself") << "team";
    QTest::newRow("the root's parent") << "..";
    QTest::newRow("the root") << ".";
    QTest::newRow("empty") << "";
    QTest::newRow("doubled slash") << "team//pdf";
    QTest::newRow("absolute") << "/team/pdf";
    QTest::newRow("climbing back") << "team/pdf/..";
    QTest::newRow("climbing through") << "team/../team/pdf";
    QTest::newRow("a folder inside a skill") << "team/pdf/tools";
}

// A record file edited by hand (or arriving with a clone) names a folder the update would replace. Only one
// group/skill folder qualifies: anything wider would swap the whole group for one skill and delete its others.
void SkillSourceServiceTest::updateRefusesRecordsOtherThanOneSkillFolder() {
    QFETCH(QString, key);
    installPdf();
    SkillInstaller::install(m_endpoints, RegistrySkillItem(std::nullopt, "owner/repo", "other", "o", 1, false), m_root,
                            "team");
    QVERIFY(TestSupport::writeFile(m_root + "/team/pdf/tools/run.sh", "#!/bin/sh\n"));
    SkillSourceLedger ledger = SkillSourceLedger::load(m_root);
    SkillSourceRecord record = *ledger.record("team/pdf");
    record.folder = key;
    ledger.insert(record);
    ledger.save(m_root);
    QVERIFY(commitUpstream({{"skills/pdf/notes.txt", "new notes\n"}}));
    const QStringList before = TestSupport::snapshotTree(m_root);

    try {
        SkillSourceService::update(m_endpoints, m_root, key, true);
        QFAIL("the update went through");
    } catch (const CorvalaError& error) {
        QVERIFY2(error.description().contains("没有 " + key + " 的来源记录"), qPrintable(error.description()));
    }
    const QList<SkillUpdateCheck> checks = SkillSourceService::check(m_endpoints, m_root, {key});
    QCOMPARE(checks.size(), 1);
    QCOMPARE(checks.first().state, SkillUpdateCheck::State::unknown);
    QCOMPARE(TestSupport::snapshotTree(m_root), before);
    QCOMPARE(leftovers(), QStringList());
}

void SkillSourceServiceTest::killedUpdateIsSettledOnTheNextRun_data() {
    QTest::addColumn<QString>("killed");
    QTest::addColumn<bool>("localEdit");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<SkillUpdateCheck::State>("state");
    using State = SkillUpdateCheck::State;
    QTest::newRow("while copying") << "copying" << false << "check"
                                   << "old" << State::updateAvailable;
    QTest::newRow("after the swap, before the record") << "swapped" << false << "check"
                                                       << "old" << State::updateAvailable;
    QTest::newRow("after the record, before the old folder went") << "recorded" << false << "check"
                                                                  << "new" << State::upToDate;
    QTest::newRow("forced, after the swap, before the record") << "swapped" << true << "check"
                                                               << "old" << State::modifiedLocally;
    QTest::newRow("after the swap, then updated again") << "swapped" << false << "update"
                                                        << "new" << State::upToDate;
    QTest::newRow("after the swap, then previewed") << "swapped" << false << "preview"
                                                    << "old" << State::updateAvailable;
    QTest::newRow("still running") << "running" << false << "check"
                                   << "new" << State::modifiedLocally;
}

// What an update killed half-way leaves beside the folder is finished or rolled back by the next check, preview
// or update of that skill: the record and the folder agree again, nothing a user made is lost, and no temporary
// folder stays to be committed. An update still running is left alone.
void SkillSourceServiceTest::killedUpdateIsSettledOnTheNextRun() {
    QFETCH(QString, killed);
    QFETCH(bool, localEdit);
    QFETCH(QString, next);
    QFETCH(QString, folder);
    QFETCH(SkillUpdateCheck::State, state);
    const QString installed = installPdf();
    if (localEdit)
        QVERIFY(TestSupport::writeFile(installed + "/mine.txt", "mine\n"));
    QVERIFY(commitUpstream({{"skills/pdf/notes.txt", "new notes\n"}}));
    const QString ledgerFile = m_root + "/.corvala-sources.json";
    const QByteArray ledgerBefore = TestSupport::readFile(ledgerFile);
    const QString oldHash = SkillContentHash::compute(installed);
    QVERIFY(copyTree(installed, m_home->filePath("old")));

    // A whole update, then the disk put back the way the kill would have left it.
    SkillUpdatePlan plan;
    QVERIFY_THROWS_NO_EXCEPTION(plan = SkillSourceService::update(m_endpoints, m_root, "team/pdf", true));
    QVERIFY(copyTree(installed, m_home->filePath("new")));
    const qint64 pid = killed == "running" ? qint64(::getpid()) : endedProcessId();
    const QString name = ".pdf.corvala-update-" + QString::number(pid) + "-4b1c0e0a-7f0e-4d55-9a51-0c3b8f1a2d6e";
    const QString ready = m_root + "/team/" + name + "." + plan.contentHash.mid(7, 16);
    if (killed == "copying") {
        QVERIFY(QDir(installed).removeRecursively());
        QVERIFY(copyTree(m_home->filePath("old"), installed));
        QVERIFY(copyTree(m_home->filePath("new"), m_root + "/team/" + name));
        QVERIFY(QFile::remove(m_root + "/team/" + name + "/notes.txt"));
        QVERIFY(TestSupport::writeFile(ledgerFile, ledgerBefore));
    } else {
        QVERIFY(copyTree(m_home->filePath("old"), ready));
        if (killed != "recorded")
            QVERIFY(TestSupport::writeFile(ledgerFile, ledgerBefore));
    }
    const QStringList before = TestSupport::snapshotTree(m_root);

    if (next == "update")
        QVERIFY_THROWS_NO_EXCEPTION(SkillSourceService::update(m_endpoints, m_root, "team/pdf", false));
    else if (next == "preview")
        QVERIFY_THROWS_NO_EXCEPTION(
            QCOMPARE(SkillSourceService::preview(m_endpoints, m_root, "team/pdf").changes.isEmpty(), false));
    QList<SkillUpdateCheck> checks;
    QVERIFY_THROWS_NO_EXCEPTION(checks = SkillSourceService::check(m_endpoints, m_root));
    QCOMPARE(checks.size(), 1);
    QCOMPARE(checks.first().state, state);
    QCOMPARE(SkillContentHash::compute(installed), folder == "old" ? oldHash : plan.contentHash);
    if (killed == "running") {
        QCOMPARE(TestSupport::snapshotTree(m_root), before);
        QVERIFY(QDir(ready).removeRecursively());
    }
    QCOMPARE(leftovers(), QStringList());
}

void SkillSourceServiceTest::updateListsTheLinksItLeavesOut() {
    QVERIFY(TestSupport::writeFile(m_home->filePath("secret.txt"), "secret\n"));
    const QString installed = installPdf();
    QVERIFY(TestSupport::makeSymlink(m_home->filePath("secret.txt"), m_work + "/skills/pdf/outside"));
    QVERIFY(TestSupport::makeSymlink("../../../secret.txt", m_work + "/skills/pdf/docs/up"));
    QVERIFY(TestSupport::makeSymlink("notes.txt", m_work + "/skills/pdf/inside"));
    QVERIFY(commitUpstream({}));

    const QStringList skipped{"docs/up", "outside"};
    QCOMPARE(SkillSourceService::preview(m_endpoints, m_root, "team/pdf").skippedLinks, skipped);
    const SkillUpdatePlan plan = SkillSourceService::update(m_endpoints, m_root, "team/pdf", false);
    QCOMPARE(plan.skippedLinks, skipped);
    QCOMPARE(FileSystem::symlinkTarget(installed + "/inside"), QString("notes.txt"));
    QCOMPARE(FileSystem::entryType(installed + "/outside"), FileSystem::FileType::notFound);
    QCOMPARE(FileSystem::entryType(installed + "/docs/up"), FileSystem::FileType::notFound);
    QCOMPARE(leftovers(), QStringList());
}

void SkillSourceServiceTest::adoptRecordsMatchingFolder() {
    const QString installed = installPdf();
    const QByteArray installedRecord = TestSupport::readFile(m_root + "/.corvala-sources.json");
    QVERIFY(QFile::remove(m_root + "/.corvala-sources.json"));
    // Installed under another directory name: the id is given.
    QVERIFY(QDir().rename(installed, m_root + "/team/documents"));

    const SkillSourceRecord record =
        SkillSourceService::adopt(m_endpoints, m_root, "team/documents", "owner/repo", "pdf");
    QCOMPARE(record.path, QString("skills/pdf"));
    QCOMPARE(record.commit.toUtf8(), upstreamHead());
    QCOMPARE(SkillSourceLedger::load(m_root).record("team/documents"), std::optional(record));
    QVERIFY(installedRecord.contains(record.contentHash.toUtf8()));
    QCOMPARE(SkillSourceService::check(m_endpoints, m_root).first().state, SkillUpdateCheck::State::upToDate);
    QCOMPARE(leftovers(), QStringList());
}

void SkillSourceServiceTest::adoptRefusals_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("message");
    QTest::newRow("folder differs") << "edit"
                                    << "owner/repo"
                                    << "与来源中的文件夹不一致";
    QTest::newRow("already recorded") << "recorded"
                                      << "owner/repo"
                                      << "已有来源记录";
    QTest::newRow("source an option") << "edit"
                                      << "-x/repo"
                                      << "无效的技能市场请求地址";
    QTest::newRow("source a path") << "edit"
                                   << "../repo"
                                   << "无效的技能市场请求地址";
    QTest::newRow("skill not in source") << "other id"
                                         << "owner/repo"
                                         << "未找到包含 SKILL.md 的目录";
}

void SkillSourceServiceTest::adoptRefusals() {
    QFETCH(QString, situation);
    QFETCH(QString, source);
    QFETCH(QString, message);
    const QString installed = installPdf();
    if (situation != "recorded")
        QVERIFY(TestSupport::writeFile(m_root + "/.corvala-sources.json", "{}\n"));
    if (situation == "edit")
        QVERIFY(TestSupport::writeFile(installed + "/notes.txt", "mine\n"));
    const QStringList before = TestSupport::snapshotTree(m_root);
    try {
        SkillSourceService::adopt(m_endpoints, m_root, "team/pdf", source, situation == "other id" ? "nope" : "");
        QFAIL("adopted");
    } catch (const CorvalaError& error) {
        QVERIFY2(error.description().contains(message), qPrintable(error.description()));
    }
    QCOMPARE(TestSupport::snapshotTree(m_root), before);
    QCOMPARE(leftovers(), QStringList());
}

QTEST_GUILESS_MAIN(SkillSourceServiceTest)
#include "tst_skillsourceservice.moc"
