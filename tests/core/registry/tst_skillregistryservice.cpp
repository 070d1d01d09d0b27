#include "core/fs/FileSystem.h"
#include "core/registry/RegistryClient.h"
#include "core/registry/SkillInstaller.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QtConcurrent>

#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(RegistryEndpoints)

namespace {

// Short enough for a stalled answer to end the test soon, long enough that a busy machine never trips it on an
// answer that does come.
constexpr std::chrono::milliseconds stallTimeout = 2s;

// The futures finish on this thread's event loop, which also runs the server: spin it, never block.
template <typename T> bool waitFor(const QFuture<T>& future) {
    return QTest::qWaitFor([&] { return future.isFinished(); }, 120000);
}

template <typename T> QString failureOf(const QFuture<T>& future) {
    return RegistryClient::errorDescription(future);
}

QStringList allPreviewTargets(const QString& source, const QString& skillId) {
    QStringList targets;
    for (const QString branch : {"main", "master"}) {
        for (const QString& path : RegistryClient::previewPaths(skillId))
            targets << "/" + source + "/" + branch + "/" + path;
    }
    return targets;
}

QByteArray skillJson(const QByteArray& members) {
    return R"({"skills": [{)" + members + "}]}";
}

// Runs /usr/bin/git and returns whether it exited with 0.
bool git(const QStringList& arguments, const QString& workingDirectory) {
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("GIT_CONFIG_NOSYSTEM", "1");
    process.setProcessEnvironment(environment);
    process.start("/usr/bin/git", QStringList{"-c", "user.name=Corvala Test", "-c", "user.email=test@example.invalid",
                                              "-c", "commit.gpgsign=false", "-c", "init.defaultBranch=main"} +
                                      arguments);
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << "git" << arguments << process.readAllStandardError();
        return false;
    }
    return true;
}

} // namespace

class RegistryClientTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void leaderboardRequestsItsAddress_data();
    void leaderboardRequestsItsAddress();
    void searchEncodesQueryThenLimit_data();
    void searchEncodesQueryThenLimit();
    void decodeFillsDefaultsAndIgnoresExtras_data();
    void decodeFillsDefaultsAndIgnoresExtras();
    void decodeFailsWholeAnswer_data();
    void decodeFailsWholeAnswer();
    void decodesRealWorldAnswers();
    void requestFailuresAreNetworkErrors_data();
    void requestFailuresAreNetworkErrors();
    void invalidBaseAddressSendsNothing_data();
    void invalidBaseAddressSendsNothing();
    void destroyedServiceCancelsPendingFutures_data();
    void destroyedServiceCancelsPendingFutures();
    void tricklingAnswerEndsAtTheDeadline_data();
    void tricklingAnswerEndsAtTheDeadline();

    void auditAnswersAreReadTolerantly_data();
    void auditAnswersAreReadTolerantly();
    void auditsAreAskedBySourceAndSkill_data();
    void auditsAreAskedBySourceAndSkill();

    void previewTriesBranchesAndPlacesInOrder_data();
    void previewTriesBranchesAndPlacesInOrder();
    void previewSkipsUnusableAnswers_data();
    void previewSkipsUnusableAnswers();
    void badSourceIsRefusedEverywhere_data();
    void badSourceIsRefusedEverywhere();

    void formattedInstalls_data();
    void formattedInstalls();
    void githubURLForOwnerSlashName_data();
    void githubURLForOwnerSlashName();
    void endpointsFromEnvironment_data();
    void endpointsFromEnvironment();
    void leaderboardCases();
    void errorMessages_data();
    void errorMessages();

    void locateSkipsGitAndNodeModules_data();
    void locateSkipsGitAndNodeModules();
    void installFindsSkill_data();
    void installFindsSkill();
    void installKeepsNamesThatAreNotUtf8_data();
    void installKeepsNamesThatAreNotUtf8();
    void installClonesFromCodeHostOrigin();
    void installRefusesBadInputBeforeAnything_data();
    void installRefusesBadInputBeforeAnything();
    void installRefusesExistingDestinationWithoutGit_data();
    void installRefusesExistingDestinationWithoutGit();
    void installFailuresLeaveNothing_data();
    void installFailuresLeaveNothing();
    void installNeverCopiesWhatLinksPointOutside();
    void installRefusesHugeSkillFile_data();
    void installRefusesHugeSkillFile();
    void installOnWorkerThreadKeepsErrorText_data();
    void installOnWorkerThreadKeepsErrorText();

private:
    std::unique_ptr<RegistryClient> makeService(std::chrono::milliseconds listTimeout = 15s,
                                                std::chrono::milliseconds previewTimeout = 8s,
                                                std::chrono::milliseconds deadline = 60s);
    QString makeBareRepository(const QString& name, const QHash<QString, QByteArray>& files,
                               const QHash<QString, QString>& links = {});
    QStringList leftoverInstallDirectories() const;

    std::unique_ptr<FakeHome> m_home;
    std::unique_ptr<LocalHttpServer> m_server;
    QString m_tmp;   // TMPDIR for this test: install directories land here
    QString m_root;  // the skills repository
    QString m_repos; // bare repositories to clone from
    QByteArray m_oldTmp;
};

void RegistryClientTest::init() {
    m_home = std::make_unique<FakeHome>();
    QVERIFY(m_home->isValid());
    m_server = std::make_unique<LocalHttpServer>();
    QVERIFY(m_server->isListening());
    m_tmp = m_home->filePath("tmp");
    m_root = m_home->filePath("skills");
    m_repos = m_home->filePath("repos");
    QVERIFY(TestSupport::makeDirectory(m_tmp));
    QVERIFY(TestSupport::makeDirectory(m_root));
    QVERIFY(TestSupport::makeDirectory(m_repos));
    m_oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", m_tmp.toUtf8());
}

void RegistryClientTest::cleanup() {
    if (m_oldTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", m_oldTmp);
    m_server.reset();
    m_home.reset();
}

std::unique_ptr<RegistryClient> RegistryClientTest::makeService(std::chrono::milliseconds listTimeout,
                                                                std::chrono::milliseconds previewTimeout,
                                                                std::chrono::milliseconds deadline) {
    RegistryEndpoints endpoints;
    endpoints.registryBaseURL = m_server->baseURL();
    endpoints.codeHostWebOrigin = m_server->baseURL() + "/web/";
    endpoints.codeHostRawOrigin = m_server->baseURL() + "/";
    return std::make_unique<RegistryClient>(nullptr, endpoints, listTimeout, previewTimeout, deadline, deadline);
}

QString RegistryClientTest::makeBareRepository(const QString& name, const QHash<QString, QByteArray>& files,
                                               const QHash<QString, QString>& links) {
    const QString work = m_home->filePath("work/" + name);
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (!TestSupport::writeFile(work + "/" + it.key(), it.value()))
            return {};
    }
    for (auto it = links.begin(); it != links.end(); ++it) {
        if (!TestSupport::makeSymlink(it.value(), work + "/" + it.key()))
            return {};
    }
    const QString bare = m_repos + "/" + name + ".git";
    TestSupport::makeDirectory(FileSystem::parentPath(bare));
    if (!git({"init", "-q"}, work) || !git({"add", "-A"}, work) || !git({"commit", "-q", "-m", "Skill"}, work) ||
        !git({"clone", "-q", "--bare", work, bare}, m_home->path()))
        return {};
    return bare;
}

QStringList RegistryClientTest::leftoverInstallDirectories() const {
    return QDir(m_tmp).entryList({"CorvalaRegistryInstall-*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

// ---------------------------------------------------------------------------------------------------------------
// Listing

void RegistryClientTest::leaderboardRequestsItsAddress_data() {
    QTest::addColumn<RegistryLeaderboard>("leaderboard");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("target");

    QTest::newRow("hot, first page") << RegistryLeaderboard(RegistryLeaderboard::hot) << 0 << "/api/skills/hot/0";
    QTest::newRow("all time") << RegistryLeaderboard(RegistryLeaderboard::allTime) << 0 << "/api/skills/all-time/0";
    QTest::newRow("trending, page 12") << RegistryLeaderboard(RegistryLeaderboard::trending) << 12
                                       << "/api/skills/trending/12";
}

void RegistryClientTest::leaderboardRequestsItsAddress() {
    QFETCH(RegistryLeaderboard, leaderboard);
    QFETCH(int, page);
    QFETCH(QString, target);
    m_server->setResponse(target, 200,
                          skillJson(R"("source": "owner/repo", "skillId": "pdf", "name": "PDF", "installs": 3)"));
    auto service = makeService();

    const auto future = service->fetchLeaderboard(leaderboard, page);
    QVERIFY(waitFor(future));
    QCOMPARE(failureOf(future), QString());
    QCOMPARE(future.result(),
             QList<RegistrySkillItem>{RegistrySkillItem(std::nullopt, "owner/repo", "pdf", "PDF", 3, false)});
    QCOMPARE(m_server->requestedTargets(), QStringList{target});
    QCOMPARE(m_server->requests().first().headers.value("accept"), QByteArray("application/json"));
}

void RegistryClientTest::searchEncodesQueryThenLimit_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("target");

    QTest::newRow("plain") << "pdf" << 30 << "/api/search?q=pdf&limit=30";
    QTest::newRow("spaces") << "pdf tools" << 30 << "/api/search?q=pdf%20tools&limit=30";
    QTest::newRow("delimiters stay text") << "c++ & a=b#x" << 5 << "/api/search?q=c%2B%2B%20%26%20a%3Db%23x&limit=5";
    QTest::newRow("non-ASCII") << QString::fromUtf8("表格") << 30 << "/api/search?q=%E8%A1%A8%E6%A0%BC&limit=30";
}

void RegistryClientTest::searchEncodesQueryThenLimit() {
    QFETCH(QString, query);
    QFETCH(int, limit);
    QFETCH(QString, target);
    m_server->setResponse(target, 200, R"({"skills": []})");
    auto service = makeService();

    const auto future = service->search(query, limit);
    QVERIFY(waitFor(future));
    QCOMPARE(failureOf(future), QString());
    QCOMPARE(future.result(), QList<RegistrySkillItem>());
    QCOMPARE(m_server->requestedTargets(), QStringList{target});
}

void RegistryClientTest::decodeFillsDefaultsAndIgnoresExtras_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QList<RegistrySkillItem>>("expected");

    const QByteArray required = R"("source": "owner/repo", "skillId": "skill-name", "name": "Skill", "installs": 1500)";
    const RegistrySkillItem defaulted("owner/repo/skill-name", "owner/repo", "skill-name", "Skill", 1500, false);

    QTest::newRow("optional members missing") << skillJson(required) << QList{defaulted};
    QTest::newRow("optional members null")
        << skillJson(required + R"(, "id": null, "isOfficial": null)") << QList{defaulted};
    QTest::newRow("given id and official mark")
        << skillJson(required + R"(, "id": "custom", "isOfficial": true)")
        << QList{RegistrySkillItem("custom", "owner/repo", "skill-name", "Skill", 1500, true)};
    QTest::newRow("extra members ignored")
        << QByteArray(R"({"total": 9, "hasMore": true, "page": 0, "query": "x", "searchType": "fuzzy", "count": 1,
                       "skills": [{)" +
                      required + R"(, "installsYesterday": 4, "change": -1, "nested": {"a": [1]}}]})")
        << QList{defaulted};
    QTest::newRow("integral installs written as a float")
        << skillJson(R"("source": "a/b", "skillId": "c", "name": "C",
                                                                       "installs": 12.0)")
        << QList{RegistrySkillItem(std::nullopt, "a/b", "c", "C", 12, false)};
    QTest::newRow("empty list") << QByteArray(R"({"skills": []})") << QList<RegistrySkillItem>();
    QTest::newRow("order kept") << QByteArray(
                                       R"({"skills": [{"source": "z/z", "skillId": "z", "name": "Z", "installs": 1},
                                     {"source": "a/a", "skillId": "a", "name": "A", "installs": 2}]})")
                                << QList{RegistrySkillItem(std::nullopt, "z/z", "z", "Z", 1, false),
                                         RegistrySkillItem(std::nullopt, "a/a", "a", "A", 2, false)};
    // Listed as given: only addresses and commands refuse an unusual source.
    QTest::newRow("unusual source still listed")
        << skillJson(R"("source": "../../etc", "skillId": "x", "name": "X", "installs": 0)")
        << QList{RegistrySkillItem(std::nullopt, "../../etc", "x", "X", 0, false)};
}

void RegistryClientTest::decodeFillsDefaultsAndIgnoresExtras() {
    QFETCH(QByteArray, body);
    QFETCH(QList<RegistrySkillItem>, expected);
    m_server->setResponse("/api/skills/trending/0", 200, body);
    auto service = makeService();

    const auto future = service->fetchLeaderboard(RegistryLeaderboard::trending, 0);
    QVERIFY(waitFor(future));
    QCOMPARE(failureOf(future), QString());
    QCOMPARE(future.result(), expected);
}

void RegistryClientTest::decodeFailsWholeAnswer_data() {
    QTest::addColumn<QByteArray>("body");

    const QByteArray good = R"({"source": "a/b", "skillId": "c", "name": "C", "installs": 1})";
    QTest::newRow("fractional installs") << QByteArray(R"({"skills": [)" + good +
                                                       R"(, {"source": "a/b", "skillId": "d", "name": "D",
                                                       "installs": 12.5}]})");
    QTest::newRow("installs as text") << skillJson(R"("source": "a/b", "skillId": "c", "name": "C", "installs": "12")");
    QTest::newRow("source missing") << skillJson(R"("skillId": "c", "name": "C", "installs": 1)");
    QTest::newRow("name null") << skillJson(R"("source": "a/b", "skillId": "c", "name": null, "installs": 1)");
    QTest::newRow("skillId a number") << skillJson(R"("source": "a/b", "skillId": 7, "name": "C", "installs": 1)");
    QTest::newRow("id a number") << skillJson(
        R"("id": 5, "source": "a/b", "skillId": "c", "name": "C", "installs": 1)");
    QTest::newRow("isOfficial as text") << skillJson(
        R"("source": "a/b", "skillId": "c", "name": "C", "installs": 1, "isOfficial": "yes")");
    QTest::newRow("item not an object") << QByteArray(R"({"skills": [)" + good + R"(, "d"]})");
    QTest::newRow("skills missing") << QByteArray(R"({"items": []})");
    QTest::newRow("skills not an array") << QByteArray(R"({"skills": {}})");
    QTest::newRow("top level array") << QByteArray(R"([{"skills": []}])");
    QTest::newRow("not JSON") << QByteArray("<html>rate limited</html>");
    QTest::newRow("empty body") << QByteArray();
}

void RegistryClientTest::decodeFailsWholeAnswer() {
    QFETCH(QByteArray, body);
    m_server->setResponse("/api/search?q=x&limit=30", 200, body);
    auto service = makeService();

    const auto future = service->search("x", 30);
    QVERIFY(waitFor(future));
    const QString failure = failureOf(future);
    QVERIFY2(failure.startsWith(QString::fromUtf8("解析技能市场数据失败：")), qPrintable(failure));
    QVERIFY(failure.size() > QString::fromUtf8("解析技能市场数据失败：").size());
    QVERIFY_THROWS_EXCEPTION(SkillRegistryError, RegistryClient::decodeSkillsResponse(body));
    try {
        RegistryClient::decodeSkillsResponse(body);
    } catch (const SkillRegistryError& error) {
        QCOMPARE(error.kind(), SkillRegistryError::Kind::decodingError);
    }
}

void RegistryClientTest::decodesRealWorldAnswers() {
    const QString directory = TestSupport::realworldDirectory();
    if (directory.isEmpty() || !QFile::exists(directory + "/registry/leaderboard-all-time-0.json"))
        QSKIP("no real-world registry answers on this machine");
    m_server->setResponse("/api/skills/all-time/0", 200,
                          TestSupport::readFile(directory + "/registry/leaderboard-all-time-0.json"));
    m_server->setResponse("/api/search?q=pdf&limit=30", 200,
                          TestSupport::readFile(directory + "/registry/search-pdf.json"));
    auto service = makeService();

    const auto board = service->fetchLeaderboard(RegistryLeaderboard::allTime, 0);
    const auto found = service->search("pdf", 30);
    QVERIFY(waitFor(board));
    QVERIFY(waitFor(found));
    QCOMPARE(failureOf(board), QString());
    QCOMPARE(failureOf(found), QString());

    const QList<RegistrySkillItem> top = board.result();
    QVERIFY(!top.isEmpty());
    QCOMPARE(top.first().id, top.first().source + "/" + top.first().skillId);
    for (const RegistrySkillItem& item : top) {
        QVERIFY2(item.hasValidSource(), qPrintable(item.source));
        QVERIFY(item.githubURL(service->endpoints().codeHostWebOrigin).has_value());
    }
    // "isOfficial" appears as true, null and missing in the same page.
    QVERIFY(std::any_of(top.begin(), top.end(), [](const RegistrySkillItem& item) { return item.isOfficial; }));
    QVERIFY(std::any_of(top.begin(), top.end(), [](const RegistrySkillItem& item) { return !item.isOfficial; }));

    const QList<RegistrySkillItem> results = found.result();
    QVERIFY(!results.isEmpty());
    for (const RegistrySkillItem& item : results)
        QVERIFY(!item.id.isEmpty() && !item.formattedInstalls().isEmpty());
}

void RegistryClientTest::requestFailuresAreNetworkErrors_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("stall");
    QTest::addColumn<qint64>("streamed");
    QTest::addColumn<QString>("expected"); // the whole message, or empty when only the prefix is fixed

    const QByteArray validAnswer = R"({"skills": []})";
    QTest::newRow("500 with a JSON body")
        << 500 << validAnswer << false << qint64(0) << QString::fromUtf8("网络请求失败：HTTP 500");
    QTest::newRow("404") << 404 << QByteArray("missing") << false << qint64(0)
                         << QString::fromUtf8("网络请求失败：HTTP 404");
    QTest::newRow("403") << 403 << validAnswer << false << qint64(0) << QString::fromUtf8("网络请求失败：HTTP 403");
    // Status 0: nothing listens on the port; the platform's own words follow the prefix.
    QTest::newRow("connection refused") << 0 << QByteArray() << false << qint64(0) << QString();
    QTest::newRow("stalled server") << 200 << QByteArray() << true << qint64(0)
                                    << QString::fromUtf8("网络请求失败：请求超时");
    QTest::newRow("announced size over the cap")
        << 200 << QByteArray(RegistryClient::maximumListBytes + 1, ' ') << false << qint64(0)
        << QString::fromUtf8("网络请求失败：响应内容超过 8 MiB");
    QTest::newRow("streamed size over the cap")
        << 200 << QByteArray() << false << RegistryClient::maximumListBytes + 512 * 1024
        << QString::fromUtf8("网络请求失败：响应内容超过 8 MiB");
}

void RegistryClientTest::requestFailuresAreNetworkErrors() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, stall);
    QFETCH(qint64, streamed);
    QFETCH(QString, expected);
    LocalHttpServer::Response response;
    response.status = status;
    response.body = body;
    response.stall = stall;
    response.streamedBodySize = streamed;
    m_server->setResponse("/api/skills/hot/0", response);
    auto service = makeService(stallTimeout);
    if (status == 0) {
        RegistryEndpoints endpoints = service->endpoints();
        {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            endpoints.registryBaseURL = QString("http://127.0.0.1:%1").arg(closed.serverPort());
        }
        service = std::make_unique<RegistryClient>(nullptr, endpoints, stallTimeout);
    }

    const auto future = service->fetchLeaderboard(RegistryLeaderboard::hot, 0);
    QVERIFY(waitFor(future));
    const QString failure = failureOf(future);
    if (expected.isEmpty()) {
        QVERIFY2(failure.startsWith(QString::fromUtf8("网络请求失败：")), qPrintable(failure));
        QVERIFY(failure.size() > QString::fromUtf8("网络请求失败：").size());
    } else {
        QCOMPARE(failure, expected);
    }
    try {
        QFuture<QList<RegistrySkillItem>>(future).waitForFinished();
        QFAIL("the future did not carry an error");
    } catch (const SkillRegistryError& error) {
        QCOMPARE(error.kind(), SkillRegistryError::Kind::networkError);
    }
}

void RegistryClientTest::invalidBaseAddressSendsNothing_data() {
    QTest::addColumn<QString>("base");
    QTest::newRow("not an address") << "not an address";
    QTest::newRow("space in host") << "http://exa mple.com";
    QTest::newRow("empty") << "";
}

void RegistryClientTest::invalidBaseAddressSendsNothing() {
    QFETCH(QString, base);
    RegistryEndpoints endpoints;
    endpoints.registryBaseURL = base;
    RegistryClient service(nullptr, endpoints);

    const auto board = service.fetchLeaderboard(RegistryLeaderboard::hot, 0);
    const auto found = service.search("pdf", 30);
    QVERIFY(waitFor(board));
    QVERIFY(waitFor(found));
    QCOMPARE(failureOf(board), QString::fromUtf8("无效的技能市场请求地址。"));
    QCOMPARE(failureOf(found), QString::fromUtf8("无效的技能市场请求地址。"));
    QCOMPARE(m_server->requestedTargets(), QStringList());

    // The form callers use: the error arrives typed in a failure handler on their own thread.
    QString handled;
    auto chained = service.search("pdf", 30)
                       .then(this, [](const QList<RegistrySkillItem>&) { return QString("no error"); })
                       .onFailed(this, [](const SkillRegistryError& error) { return error.description(); })
                       .then(this, [&handled](const QString& text) { handled = text; });
    QVERIFY(waitFor(chained));
    QCOMPARE(handled, QString::fromUtf8("无效的技能市场请求地址。"));
}

void RegistryClientTest::destroyedServiceCancelsPendingFutures_data() {
    QTest::addColumn<bool>("sessionGoesFirst");
    QTest::newRow("service goes first") << false;
    QTest::newRow("shared session goes first") << true;
}

void RegistryClientTest::destroyedServiceCancelsPendingFutures() {
    QFETCH(bool, sessionGoesFirst);
    LocalHttpServer::Response stalled;
    stalled.stall = true;
    m_server->setResponse("/api/skills/hot/0", stalled);
    m_server->setResponse("/owner/repo/main/skills/pdf/SKILL.md", stalled);
    auto session = std::make_unique<QNetworkAccessManager>();
    auto service = std::make_unique<RegistryClient>(session.get(), makeService()->endpoints());

    const auto list = service->fetchLeaderboard(RegistryLeaderboard::hot, 0);
    const auto preview =
        service->fetchPreviewMarkdown(RegistrySkillItem(std::nullopt, "owner/repo", "pdf", "", 0, false));
    QVERIFY(QTest::qWaitFor([&] { return m_server->requests().size() == 2; }, 60000));
    if (sessionGoesFirst)
        session.reset();
    service.reset();
    session.reset();

    QVERIFY(waitFor(list));
    QVERIFY(waitFor(preview));
    QVERIFY(list.isCanceled());
    QVERIFY(preview.isCanceled());
    QCOMPARE(failureOf(list), QString());
    QTest::qWait(50);                         // let any stray event run: none may reach the destroyed service
    QCOMPARE(m_server->requests().size(), 2); // the preview did not go on to its next try
}

void RegistryClientTest::tricklingAnswerEndsAtTheDeadline_data() {
    QTest::addColumn<QString>("request"); // "leaderboard", "search" or "preview"
    QTest::newRow("leaderboard") << "leaderboard";
    QTest::newRow("search") << "search";
    QTest::newRow("preview goes on to its next try") << "preview";
}

void RegistryClientTest::tricklingAnswerEndsAtTheDeadline() {
    QFETCH(QString, request);
    // One byte every 200 ms never lets the 2 s idle time-out fire; the whole answer would take minutes.
    LocalHttpServer::Response trickling;
    trickling.body = R"({"skills": [)" + QByteArray(1000, ' ') + "]}";
    trickling.trickleIntervalMilliseconds = 200;
    m_server->setResponse("/api/skills/hot/0", trickling);
    m_server->setResponse("/api/search?q=pdf&limit=30", trickling);
    m_server->setResponse("/owner/repo/main/skills/pdf/SKILL.md", trickling);
    m_server->setResponse("/owner/repo/main/pdf/SKILL.md", 200, "# PDF\n");
    auto service = makeService(stallTimeout, stallTimeout, 3s);

    if (request == "preview") {
        const auto future =
            service->fetchPreviewMarkdown(RegistrySkillItem(std::nullopt, "owner/repo", "pdf", "PDF", 1, false));
        QVERIFY(waitFor(future));
        QCOMPARE(future.result(), std::optional<QString>("# PDF\n"));
        QCOMPARE(m_server->requestedTargets(), allPreviewTargets("owner/repo", "pdf").mid(0, 2));
        return;
    }
    const auto future =
        request == "search" ? service->search("pdf", 30) : service->fetchLeaderboard(RegistryLeaderboard::hot, 0);
    QVERIFY(waitFor(future));
    QCOMPARE(failureOf(future), QString::fromUtf8("网络请求失败：请求超时"));
}

// ---------------------------------------------------------------------------------------------------------------
// Preview

namespace {

// "scanner risk alerts score date", absent numbers and dates as "-".
QStringList auditLines(const QList<ScannerAudit>& audits) {
    QStringList lines;
    for (const ScannerAudit& audit : audits) {
        lines.append(QStringList{audit.scanner, audit.risk,
                                 audit.alerts ? QString::number(*audit.alerts) : QString("-"),
                                 audit.score ? QString::number(*audit.score) : QString("-"),
                                 audit.analyzedAt.isValid() ? audit.analyzedAt.toString(Qt::ISODate) : QString("-")}
                         .join(' '));
    }
    return lines;
}

const QByteArray threeScanners = R"({"pdf": {
    "snyk": {"risk": "medium", "alerts": 2, "analyzedAt": "2026-09-13T06:38:32Z"},
    "socket": {"risk": "critical", "alerts": 1, "score": 90, "analyzedAt": "2026-09-13T06:39:03.250Z"},
    "ath": {"risk": "safe", "alerts": 0, "score": 100, "analyzedAt": "2026-09-13T08:38:56+02:00"}},
  "other": {"ath": {"risk": "high"}}})";

} // namespace

void RegistryClientTest::auditAnswersAreReadTolerantly_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("expected");
    const QStringList three{"ath safe 0 100 2026-09-13T06:38:56Z", "socket critical 1 90 2026-09-13T06:39:03Z",
                            "snyk medium 2 - 2026-09-13T06:38:32Z"};
    QTest::newRow("three scanners, known order") << threeScanners << three;
    QTest::newRow("skill not in the answer") << QByteArray(R"({"other": {"ath": {"risk": "safe"}}})") << QStringList();
    QTest::newRow("empty object") << QByteArray("{}") << QStringList();
    QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << QStringList();
    QTest::newRow("array") << QByteArray(R"([{"pdf": {}}])") << QStringList();
    QTest::newRow("skill is not an object") << QByteArray(R"({"pdf": "safe"})") << QStringList();
    QTest::newRow("new scanner after the known ones")
        << QByteArray(R"({"pdf": {"zeta": {"risk": "LOW"}, "snyk": {"risk": "low"}}})")
        << QStringList{"snyk low - - -", "zeta low - - -"};
    QTest::newRow("unusable parts left out")
        << QByteArray(R"({"pdf": {"ath": {"risk": 3}, "socket": {"alerts": 1}, "snyk": {"risk": "safe\u001b[31m"},)"
                      R"( "Bad Key": {"risk": "low"}, "x": "low",)"
                      R"( "y": {"risk": "low", "alerts": -1, "score": 1.5, "analyzedAt": "yesterday"}}})")
        << QStringList{"y low - - -"};
}

void RegistryClientTest::auditAnswersAreReadTolerantly() {
    QFETCH(QByteArray, body);
    QFETCH(QStringList, expected);
    QCOMPARE(auditLines(SkillAudit::parse(body, "pdf")), expected);
}

void RegistryClientTest::auditsAreAskedBySourceAndSkill_data() {
    QTest::addColumn<QString>("answer"); // "ok", "500", "404", "stall", "none" (no audit service set)
    QTest::addColumn<int>("found");
    QTest::newRow("answer") << "ok" << 3;
    QTest::newRow("server error") << "500" << 0;
    QTest::newRow("not known") << "404" << 0;
    QTest::newRow("stalled") << "stall" << 0;
    QTest::newRow("no audit service") << "none" << 0;
}

void RegistryClientTest::auditsAreAskedBySourceAndSkill() {
    QFETCH(QString, answer);
    QFETCH(int, found);
    const QString target = "/audit?source=acme%2Ftools&skills=pdf";
    if (answer == "ok")
        m_server->setResponse(target, 200, threeScanners);
    else if (answer == "500")
        m_server->setResponse(target, 500, "{}");
    else if (answer == "stall")
        m_server->setResponse(target, LocalHttpServer::Response{200, {}, {}, true, 0});
    RegistryEndpoints endpoints;
    endpoints.registryBaseURL = m_server->baseURL();
    if (answer != "none")
        endpoints.auditURL = m_server->baseURL() + "/audit";
    RegistryClient client(nullptr, endpoints, stallTimeout, stallTimeout, 15s, 15s);

    const auto future = client.fetchAudits(RegistrySkillItem(std::nullopt, "acme/tools", "pdf", "PDF", 1, false));
    QVERIFY(waitFor(future));
    QCOMPARE(failureOf(future), QString());
    QCOMPARE(future.result().size(), found);
    QCOMPARE(m_server->requestedTargets(), answer == "none" ? QStringList() : QStringList{target});
}

void RegistryClientTest::previewTriesBranchesAndPlacesInOrder_data() {
    QTest::addColumn<QString>("place"); // "<branch>/<path>" where the only SKILL.md lives
    QTest::addColumn<int>("tries");

    QTest::newRow("skills folder on main") << "main/skills/pdf/SKILL.md" << 1;
    QTest::newRow("top-level folder on main") << "main/pdf/SKILL.md" << 2;
    QTest::newRow(".agents on main") << "main/.agents/skills/pdf/SKILL.md" << 3;
    QTest::newRow(".claude on main") << "main/.claude/skills/pdf/SKILL.md" << 4;
    QTest::newRow("curated on main") << "main/skills/.curated/pdf/SKILL.md" << 5;
    QTest::newRow("root on main") << "main/SKILL.md" << 6;
    QTest::newRow("skills folder on master") << "master/skills/pdf/SKILL.md" << 7;
    QTest::newRow("root of a master-only repository") << "master/SKILL.md" << 12;
}

void RegistryClientTest::previewTriesBranchesAndPlacesInOrder() {
    QFETCH(QString, place);
    QFETCH(int, tries);
    const QByteArray markdown = "---\nname: pdf\n---\n\n# PDF\n\nFound at " + place.toUtf8() + "\n";
    m_server->setResponse("/owner/repo/" + place, 200, markdown);
    auto service = makeService();

    const auto future =
        service->fetchPreviewMarkdown(RegistrySkillItem(std::nullopt, "owner/repo", "pdf", "PDF", 10, false));
    QVERIFY(waitFor(future));
    QCOMPARE(future.result(), std::optional<QString>(QString::fromUtf8(markdown)));
    QCOMPARE(m_server->requestedTargets(), allPreviewTargets("owner/repo", "pdf").mid(0, tries));
}

void RegistryClientTest::previewSkipsUnusableAnswers_data() {
    QTest::addColumn<QStringList>("answers"); // "<path on main>=<kind>" for the first tries, in order
    QTest::addColumn<std::optional<QString>>("expected");
    QTest::addColumn<int>("tries");

    const QString text = QString::fromUtf8("  \n# 表格\n\nKept exactly as sent.  \n");
    QTest::newRow("blank, failing, undecodable and stalled tries skipped")
        << QStringList{"skills/pdf/SKILL.md=blank",          "pdf/SKILL.md=500",
                       ".agents/skills/pdf/SKILL.md=latin1", ".claude/skills/pdf/SKILL.md=stall",
                       "skills/.curated/pdf/SKILL.md=empty", "SKILL.md=text"}
        << std::optional<QString>(text) << 6;
    QTest::newRow("404 everywhere is absent, not an error") << QStringList{} << std::optional<QString>() << 12;
    QTest::newRow("only blank answers") << QStringList{"skills/pdf/SKILL.md=blank", "SKILL.md=empty"}
                                        << std::optional<QString>() << 12;
}

void RegistryClientTest::previewSkipsUnusableAnswers() {
    QFETCH(QStringList, answers);
    QFETCH(std::optional<QString>, expected);
    QFETCH(int, tries);
    for (const QString& answer : answers) {
        const QString path = answer.section('=', 0, 0);
        const QString kind = answer.section('=', 1);
        LocalHttpServer::Response response;
        response.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
        if (kind == "blank")
            response.body = " \n\t\r\n  ";
        else if (kind == "500")
            response = LocalHttpServer::Response{500, "# server error page", {}, false, 0};
        else if (kind == "latin1")
            response.body = "# Caf\xe9\n";
        else if (kind == "stall")
            response.stall = true;
        else if (kind == "text")
            response.body = expected.value_or(QString()).toUtf8();
        m_server->setResponse("/owner/repo/main/" + path, response);
    }
    auto service = makeService(15s, stallTimeout);

    const auto future =
        service->fetchPreviewMarkdown(RegistrySkillItem(std::nullopt, "owner/repo", "pdf", "PDF", 10, false));
    QVERIFY(waitFor(future));
    QCOMPARE(failureOf(future), QString());
    QCOMPARE(future.result(), expected);
    QCOMPARE(m_server->requestedTargets(), allPreviewTargets("owner/repo", "pdf").mid(0, tries));
}

void RegistryClientTest::badSourceIsRefusedEverywhere_data() {
    QTest::addColumn<QString>("source");
    QTest::newRow("empty") << "";
    QTest::newRow("no slash") << "repo";
    QTest::newRow("slash only") << "/";
    QTest::newRow("owner/") << "owner/";
    QTest::newRow("/name") << "/name";
    QTest::newRow("empty middle part") << "owner//name";
    QTest::newRow("three parts") << "owner/repo/extra";
    QTest::newRow(". as owner") << "./name";
    QTest::newRow(". as name") << "owner/.";
    QTest::newRow(".. as owner") << "../name";
    QTest::newRow(".. as name") << "owner/..";
    QTest::newRow("climbs out") << "../../etc";
    QTest::newRow("owner starting with -") << "-owner/name";
    QTest::newRow("name starting with -") << "owner/-name";
    QTest::newRow("option-like with =") << "--upload-pack=x/y";
    QTest::newRow("space inside") << "own er/x";
    QTest::newRow("leading space") << " owner/name";
    QTest::newRow("trailing space") << "owner/name ";
    QTest::newRow("line break") << "owner/name\n";
    QTest::newRow("non-ASCII letter") << QString::fromUtf8("ownér/name");
    QTest::newRow("CJK name") << QString::fromUtf8("owner/技能");
    QTest::newRow("full-width slash") << QString::fromUtf8("owner／name");
    QTest::newRow("query") << "owner/repo?x=1";
    QTest::newRow("shell characters") << "owner/x;rm";
    QTest::newRow("scheme") << "ext::sh -c touch% /tmp/x";
}

// Each use of a source is refused on its own: no page address, no preview request, no clone.
void RegistryClientTest::badSourceIsRefusedEverywhere() {
    QFETCH(QString, source);
    const RegistrySkillItem item(std::nullopt, source, "pdf", "PDF", 1, false);
    QVERIFY(!item.hasValidSource());
    QCOMPARE(item.githubURL("https://github.com/"), std::nullopt);

    auto service = makeService();
    const auto preview = service->fetchPreviewMarkdown(item);
    QVERIFY(waitFor(preview));
    QCOMPARE(preview.result(), std::optional<QString>());
    QCOMPARE(m_server->requestedTargets(), QStringList());

    const QString trace = m_home->filePath("git-trace.log");
    qputenv("GIT_TRACE", trace.toUtf8());
    QString failure;
    try {
        // Through the configured origin, as the store installs (the override alone would never read the source).
        // Nothing lives there: a source let through shows as git's trace.
        RegistryEndpoints endpoints;
        endpoints.codeHostWebOrigin = QUrl::fromLocalFile(m_repos).toString() + "/";
        SkillInstaller::install(endpoints, item, m_root, "team");
    } catch (const SkillRegistryError& error) {
        failure = error.description();
    }
    qunsetenv("GIT_TRACE");
    QCOMPARE(failure, QString::fromUtf8("无效的技能市场请求地址。"));
    QVERIFY(!QFile::exists(trace)); // git never ran
    QCOMPARE(QDir(m_root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    QCOMPARE(leftoverInstallDirectories(), QStringList());
}

// ---------------------------------------------------------------------------------------------------------------
// Records

void RegistryClientTest::formattedInstalls_data() {
    QTest::addColumn<qint64>("installs");
    QTest::addColumn<QString>("expected");
    QTest::newRow("0") << qint64(0) << "0";
    QTest::newRow("999") << qint64(999) << "999";
    QTest::newRow("1000") << qint64(1000) << "1.0K";
    QTest::newRow("15320") << qint64(15320) << "15.3K";
    QTest::newRow("999999 stays in K") << qint64(999999) << "1000.0K";
    QTest::newRow("1000000") << qint64(1000000) << "1.0M";
    QTest::newRow("2500000") << qint64(2500000) << "2.5M";
}

void RegistryClientTest::formattedInstalls() {
    QFETCH(qint64, installs);
    QFETCH(QString, expected);
    QCOMPARE(RegistrySkillItem(std::nullopt, "a/b", "c", "C", installs, false).formattedInstalls(), expected);
}

void RegistryClientTest::githubURLForOwnerSlashName_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "anthropics/skills"
                           << "https://github.com/anthropics/skills";
    QTest::newRow("dots, dashes, underscores") << "my.org-1/repo_name.js"
                                               << "https://github.com/my.org-1/repo_name.js";
    QTest::newRow("hidden repository name") << "owner/.github"
                                            << "https://github.com/owner/.github";
    QTest::newRow("dash inside") << "a-b/c-"
                                 << "https://github.com/a-b/c-";
}

void RegistryClientTest::githubURLForOwnerSlashName() {
    QFETCH(QString, source);
    QFETCH(QString, expected);
    const RegistrySkillItem item(std::nullopt, source, "pdf", "PDF", 1, false);
    const std::optional<QUrl> url = item.githubURL("https://github.com/");
    QVERIFY(url);
    QCOMPARE(url->toString(), expected);
}

void RegistryClientTest::endpointsFromEnvironment_data() {
    QTest::addColumn<QByteArray>("registry");
    QTest::addColumn<QByteArray>("web");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<RegistryEndpoints>("expected");
    QTest::addColumn<QByteArray>("audit");
    QTest::addColumn<QString>("expectedAudit");

    const QString auditService = "https://add-skill.vercel.sh/audit";
    QTest::newRow("defaults") << QByteArray() << QByteArray() << QByteArray() << RegistryEndpoints::defaults()
                              << QByteArray() << auditService;
    QTest::newRow("empty values keep defaults") << QByteArray("") << QByteArray(" ") << QByteArray("")
                                                << RegistryEndpoints::defaults() << QByteArray() << auditService;
    QTest::newRow("slashes normalised") << QByteArray("http://127.0.0.1:8080/") << QByteArray("http://127.0.0.1:8081")
                                        << QByteArray("http://127.0.0.1:8082/raw//")
                                        << RegistryEndpoints{"http://127.0.0.1:8080", "http://127.0.0.1:8081/",
                                                             "http://127.0.0.1:8082/raw/", ""}
                                        << QByteArray() << QString();
    QTest::newRow("audit service named for another registry")
        << QByteArray("http://127.0.0.1:8080") << QByteArray() << QByteArray()
        << RegistryEndpoints{"http://127.0.0.1:8080", "https://github.com/", "https://raw.githubusercontent.com/", ""}
        << QByteArray(" http://127.0.0.1:8083/audit ") << "http://127.0.0.1:8083/audit";
    QTest::newRow("audits turned off") << QByteArray() << QByteArray() << QByteArray() << RegistryEndpoints::defaults()
                                       << QByteArray("") << QString();
}

void RegistryClientTest::endpointsFromEnvironment() {
    QFETCH(QByteArray, registry);
    QFETCH(QByteArray, web);
    QFETCH(QByteArray, raw);
    QFETCH(RegistryEndpoints, expected);
    QFETCH(QByteArray, audit);
    QFETCH(QString, expectedAudit);
    const auto set = [](const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    set("CORVALA_REGISTRY_URL", registry);
    set("CORVALA_GITHUB_URL", web);
    set("CORVALA_RAW_URL", raw);
    set("CORVALA_AUDIT_URL", audit);
    const RegistryEndpoints endpoints = RegistryEndpoints::fromEnvironment();
    qunsetenv("CORVALA_AUDIT_URL");
    const std::optional<QUrl> page = RegistrySkillItem(std::nullopt, "o/r", "s", "S", 1, false).githubURL();
    qunsetenv("CORVALA_REGISTRY_URL");
    qunsetenv("CORVALA_GITHUB_URL");
    qunsetenv("CORVALA_RAW_URL");

    QCOMPARE(endpoints.registryBaseURL, expected.registryBaseURL);
    QCOMPARE(endpoints.codeHostWebOrigin, expected.codeHostWebOrigin);
    QCOMPARE(endpoints.codeHostRawOrigin, expected.codeHostRawOrigin);
    QCOMPARE(endpoints.auditURL, expectedAudit);
    QVERIFY(page.has_value());
    QCOMPARE(page->toString(), expected.codeHostWebOrigin + "o/r");
    QCOMPARE(RegistryClient(nullptr).baseURLString(), RegistryEndpoints::defaults().registryBaseURL);
}

void RegistryClientTest::leaderboardCases() {
    const QList<RegistryLeaderboard> cases = RegistryLeaderboard::allCases();
    QCOMPARE(cases.size(), 3);
    const QStringList ids{"all-time", "trending", "hot"};
    const QStringList titles{"All Time", "Trending (24h)", "Hot"};
    const QStringList images{"trophy", "chart.line.uptrend.xyaxis", "flame"};
    for (int i = 0; i < cases.size(); ++i) {
        QCOMPARE(cases.at(i).id(), ids.at(i));
        QCOMPARE(cases.at(i).title(), titles.at(i));
        QCOMPARE(cases.at(i).systemImage(), images.at(i));
        QCOMPARE(RegistryLeaderboard::fromRawValue(ids.at(i)), std::optional(cases.at(i)));
    }
    QCOMPARE(RegistryLeaderboard::fromRawValue(u"All Time"), std::nullopt);
}

void RegistryClientTest::errorMessages_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("expected");
    using Kind = SkillRegistryError::Kind;
    QTest::newRow("networkError") << int(Kind::networkError) << "HTTP 404"
                                  << QString::fromUtf8("网络请求失败：HTTP 404");
    QTest::newRow("decodingError") << int(Kind::decodingError) << "bad"
                                   << QString::fromUtf8("解析技能市场数据失败：bad");
    QTest::newRow("alreadyExists") << int(Kind::alreadyExists) << "/home/u/skills/team/pdf"
                                   << QString::fromUtf8("目标目录已存在，已取消覆盖：/home/u/skills/team/pdf");
    QTest::newRow("gitCloneFailed, nothing printed")
        << int(Kind::gitCloneFailed) << "" << QString::fromUtf8("克隆仓库失败：");
    QTest::newRow("skillNotFoundInRepository") << int(Kind::skillNotFoundInRepository) << "pdf"
                                               << QString::fromUtf8("在源仓库中未找到包含 SKILL.md 的目录（pdf）。");
    QTest::newRow("invalidURL") << int(Kind::invalidURL) << "" << QString::fromUtf8("无效的技能市场请求地址。");
    QTest::newRow("invalidGroupName") << int(Kind::invalidGroupName) << ""
                                      << QString::fromUtf8("无效的分组名称，不能包含路径分隔符或 '.'。");
    QTest::newRow("skillFileTooLarge") << int(Kind::skillFileTooLarge) << "3.1 MiB"
                                       << QString::fromUtf8(
                                              "SKILL.md 过大（3.1 MiB），超过 2 MiB 的上限，已取消安装。");
}

void RegistryClientTest::errorMessages() {
    QFETCH(int, kind);
    QFETCH(QString, payload);
    QFETCH(QString, expected);
    const SkillRegistryError error(SkillRegistryError::Kind(kind), payload);
    QCOMPARE(error.description(), expected);
    QCOMPARE(QString::fromUtf8(error.what()), expected);
}

// ---------------------------------------------------------------------------------------------------------------
// Install

void RegistryClientTest::locateSkipsGitAndNodeModules_data() {
    QTest::addColumn<QStringList>("skillFiles"); // SKILL.md files in the tree
    QTest::addColumn<QString>("expected");       // relative to the clone root; "-" for absent, "" for the root

    QTest::newRow("found by the walk") << QStringList{"plugins/x/pdf/SKILL.md"} << "plugins/x/pdf";
    QTest::newRow("node_modules and .git never entered")
        << QStringList{"node_modules/pdf/SKILL.md", ".git/pdf/SKILL.md", "a/node_modules/pdf/SKILL.md"} << "-";
    QTest::newRow("walk passes them by") << QStringList{"node_modules/pdf/SKILL.md", ".git/pdf/SKILL.md",
                                                        "deep/er/pdf/SKILL.md"}
                                         << "deep/er/pdf";
    QTest::newRow("name must match exactly") << QStringList{"x/pdf-tools/SKILL.md", "x/PDF/SKILL.md"} << "-";
    QTest::newRow("folder without SKILL.md passed over") << QStringList{"a/pdf/README.md", "b/pdf/SKILL.md"} << "b/pdf";
    QTest::newRow("candidate before the walk")
        << QStringList{"a/pdf/SKILL.md", ".claude/skills/pdf/SKILL.md"} << ".claude/skills/pdf";
    QTest::newRow("first candidate wins") << QStringList{"pdf/SKILL.md", "skills/pdf/SKILL.md"} << "skills/pdf";
    QTest::newRow("root when nothing else") << QStringList{"SKILL.md", "docs/README.md"} << "";
    QTest::newRow("walk before the root") << QStringList{"SKILL.md", "x/pdf/SKILL.md"} << "x/pdf";
}

void RegistryClientTest::locateSkipsGitAndNodeModules() {
    QFETCH(QStringList, skillFiles);
    QFETCH(QString, expected);
    const QString clone = m_home->filePath("clone");
    QVERIFY(TestSupport::makeDirectory(clone));
    for (const QString& file : skillFiles)
        QVERIFY(TestSupport::writeFile(clone + "/" + file, "# " + file.toUtf8()));

    const std::optional<QString> found = SkillInstaller::locateSkillDirectory(clone, "pdf");
    if (expected == "-")
        QCOMPARE(found, std::nullopt);
    else
        QCOMPARE(found, std::optional<QString>(expected.isEmpty() ? clone : clone + "/" + expected));
}

void RegistryClientTest::installFindsSkill_data() {
    QTest::addColumn<QStringList>("skillFiles");
    QTest::addColumn<QString>("origin"); // the SKILL.md that must end up installed
    QTest::addColumn<QString>("group");
    QTest::addColumn<bool>("wholeRepository");

    QTest::newRow("skills/<id>") << QStringList{"skills/pdf/SKILL.md"} << "skills/pdf/SKILL.md"
                                 << "team" << false;
    QTest::newRow("<id>") << QStringList{"pdf/SKILL.md"} << "pdf/SKILL.md"
                          << "team" << false;
    QTest::newRow(".agents/skills/<id>") << QStringList{".agents/skills/pdf/SKILL.md", "x/pdf/SKILL.md"}
                                         << ".agents/skills/pdf/SKILL.md"
                                         << "team" << false;
    QTest::newRow(".claude/skills/<id>") << QStringList{".claude/skills/pdf/SKILL.md"} << ".claude/skills/pdf/SKILL.md"
                                         << "team" << false;
    QTest::newRow("skills/.curated/<id>")
        << QStringList{"skills/.curated/pdf/SKILL.md", "SKILL.md"} << "skills/.curated/pdf/SKILL.md"
        << "team" << false;
    QTest::newRow("deep in the tree, node_modules copy ignored")
        << QStringList{"node_modules/pdf/SKILL.md", "plugins/x/pdf/SKILL.md"} << "plugins/x/pdf/SKILL.md"
        << "team" << false;
    QTest::newRow("repository is the skill") << QStringList{"SKILL.md", "other/SKILL.md"} << "SKILL.md"
                                             << "team" << true;
    QTest::newRow("group trimmed") << QStringList{"skills/pdf/SKILL.md"} << "skills/pdf/SKILL.md"
                                   << "  team  " << false;
    QTest::newRow("dot inside group name") << QStringList{"skills/pdf/SKILL.md"} << "skills/pdf/SKILL.md"
                                           << "a.b" << false;
}

void RegistryClientTest::installFindsSkill() {
    QFETCH(QStringList, skillFiles);
    QFETCH(QString, origin);
    QFETCH(QString, group);
    QFETCH(bool, wholeRepository);
    QHash<QString, QByteArray> files;
    for (const QString& file : skillFiles)
        files.insert(file, "---\nname: pdf\n---\nfrom " + file.toUtf8() + "\n");
    const QString skillFolder = FileSystem::parentPath("/" + origin).mid(1);
    const QString companion = (skillFolder.isEmpty() ? QString() : skillFolder + "/") + "scripts/.hidden-tool.sh";
    files.insert(companion, "#!/bin/sh\necho tool\n");
    const QString bare = makeBareRepository("repo", files);
    QVERIFY(!bare.isEmpty());

    const RegistrySkillItem item(std::nullopt, "owner/repo", "pdf", "PDF", 1, false);
    const QString installed = SkillInstaller::install(RegistryEndpoints::defaults(), item, m_root, group, bare);

    QCOMPARE(installed, m_root + "/" + group.trimmed() + "/pdf");
    QCOMPARE(TestSupport::readFile(installed + "/SKILL.md"), files.value(origin));
    QCOMPARE(TestSupport::readFile(installed + "/scripts/.hidden-tool.sh"), QByteArray("#!/bin/sh\necho tool\n"));
    // The clone's own repository stays behind: copied along, it would make the skill an embedded repository.
    QCOMPARE(FileSystem::entryType(installed + "/.git"), FileSystem::FileType::notFound);
    if (wholeRepository)
        QCOMPARE(TestSupport::readFile(installed + "/other/SKILL.md"), files.value("other/SKILL.md"));
    // Beside the group only the record of where the skill came from.
    QCOMPARE(QDir(m_root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{".corvala-sources.json", group.trimmed()}));
    QCOMPARE(leftoverInstallDirectories(), QStringList());
}

// The copy and the clean-up take every name by its bytes: each entry arrives under its own name with its own
// content, and the clone with those names in it is removed afterwards.
void RegistryClientTest::installKeepsNamesThatAreNotUtf8_data() {
    QTest::addColumn<QByteArray>("file"); // relative to the skill folder; a "/" makes a folder too
    QTest::addColumn<QByteArray>("link"); // a link beside SKILL.md to `file`, or empty
    QTest::newRow("Latin-1 file name") << QByteArray("caf\xe9.txt") << QByteArray();
    QTest::newRow("folder of an invalid byte") << QByteArray("d\xff/notes.txt") << QByteArray();
    QTest::newRow("link of a cut character to such a file") << QByteArray("caf\xe9.txt") << QByteArray("l\xe4\xb8");
}

void RegistryClientTest::installKeepsNamesThatAreNotUtf8() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, link);
    // Made by their bytes in the work tree before it is committed.
    const QByteArray work = FileSystem::encodedPath(m_home->filePath("work/repo/skills/pdf"));
    QVERIFY(TestSupport::makeDirectory(m_home->filePath("work/repo/skills/pdf")));
    if (file.contains('/'))
        QCOMPARE(::mkdir((work + "/" + file.left(file.indexOf('/'))).constData(), 0777), 0);
    FILE* created = std::fopen((work + "/" + file).constData(), "w");
    QVERIFY(created);
    std::fputs("odd name", created);
    std::fclose(created);
    if (!link.isEmpty())
        QCOMPARE(::symlink(file.constData(), (work + "/" + link).constData()), 0);
    const QString bare = makeBareRepository("repo", {{"skills/pdf/SKILL.md", "# pdf\n"}});
    QVERIFY(!bare.isEmpty());

    const RegistrySkillItem item(std::nullopt, "owner/repo", "pdf", "PDF", 1, false);
    const QString installed = SkillInstaller::install(RegistryEndpoints::defaults(), item, m_root, "team", bare);

    const QByteArray target = FileSystem::encodedPath(installed);
    QCOMPARE(TestSupport::readFile(installed + "/SKILL.md"), QByteArray("# pdf\n"));
    FILE* copied = std::fopen((target + "/" + file).constData(), "r");
    QVERIFY(copied);
    char content[16] = {};
    const size_t length = std::fread(content, 1, sizeof content, copied);
    std::fclose(copied);
    QCOMPARE(QByteArray(content, qsizetype(length)), QByteArray("odd name"));
    if (!link.isEmpty()) {
        QCOMPARE(FileSystem::entryType(FileSystem::decodedPath(target + "/" + link)), FileSystem::FileType::symlink);
        QCOMPARE(FileSystem::encodedPath(FileSystem::symlinkTarget(FileSystem::decodedPath(target + "/" + link))),
                 file);
    }
    QCOMPARE(leftoverInstallDirectories(), QStringList());
    // QTemporaryDir cannot remove names that are not UTF-8.
    FileSystem::removeTree(m_home->filePath("work"));
    FileSystem::removeTree(m_root);
}

void RegistryClientTest::installClonesFromCodeHostOrigin() {
    // With no override the clone address is <web origin><source>.git; a file:// origin keeps this offline.
    const QString bare = makeBareRepository("owner/repo", {{"skills/pdf/SKILL.md", "# origin\n"}});
    QVERIFY(!bare.isEmpty());
    RegistryEndpoints endpoints;
    endpoints.codeHostWebOrigin = QUrl::fromLocalFile(m_repos).toString() + "/";
    const QString installed = SkillInstaller::install(
        endpoints, RegistrySkillItem(std::nullopt, "owner/repo", "pdf", "PDF", 1, false), m_root, "team");
    QCOMPARE(TestSupport::readFile(installed + "/SKILL.md"), QByteArray("# origin\n"));
    QCOMPARE(leftoverInstallDirectories(), QStringList());
}

void RegistryClientTest::installRefusesBadInputBeforeAnything_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("skillId");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");

    const QString badGroup = QString::fromUtf8("无效的分组名称，不能包含路径分隔符或 '.'。");
    const auto notFound = [](const QString& id) {
        return QString::fromUtf8("在源仓库中未找到包含 SKILL.md 的目录（") + id + QString::fromUtf8("）。");
    };
    QTest::newRow("group with slash") << "a/b"
                                      << "pdf"
                                      << "owner/repo" << badGroup;
    QTest::newRow("group ..") << ".."
                              << "pdf"
                              << "owner/repo" << badGroup;
    QTest::newRow("hidden group") << ".hidden"
                                  << "pdf"
                                  << "owner/repo" << badGroup;
    QTest::newRow("group containing ..") << "a..b"
                                         << "pdf"
                                         << "owner/repo" << badGroup;
    QTest::newRow("blank group") << " \t\n"
                                 << "pdf"
                                 << "owner/repo" << badGroup;
    // A group name is shown on every line that names one of its skills: nothing in it may break or turn a line.
    for (const auto& [row, name] :
         {std::pair{"group with a line feed", QString("a\nb")},
          std::pair{"group with NEL", QString("a") + QChar(0x85) + "b"},
          std::pair{"group with U+2028", QString("a") + QChar(0x2028) + "b"},
          std::pair{"group with U+2029", QString("a") + QChar(0x2029) + "b"},
          std::pair{"group with a right-to-left override", QString("a") + QChar(0x202E) + "b"},
          std::pair{"group with an isolate", QString("a") + QChar(0x2067) + "b"},
          std::pair{"group with a right-to-left mark", QString("a") + QChar(0x200F) + "b"},
          std::pair{"group with an Arabic letter mark", QString("a") + QChar(0x061C) + "b"},
          std::pair{"group with DEL", QString("a\x7f")}}) {
        QTest::newRow(row) << name << "pdf"
                           << "owner/repo" << badGroup;
    }
    QTest::newRow("id with a right-to-left override") << "team" << QString("p") + QChar(0x202E) + "df"
                                                      << "owner/repo" << notFound(QString("p") + QChar(0x202E) + "df");
    QTest::newRow("id with U+2028") << "team" << QString("p") + QChar(0x2028) + "df"
                                    << "owner/repo" << notFound(QString("p") + QChar(0x2028) + "df");
    QTest::newRow("id climbing out") << "team"
                                     << "../x"
                                     << "owner/repo" << notFound("../x");
    QTest::newRow("id ..") << "team"
                           << ".."
                           << "owner/repo" << notFound("..");
    QTest::newRow("id .") << "team"
                          << "."
                          << "owner/repo" << notFound(".");
    QTest::newRow("empty id") << "team"
                              << ""
                              << "owner/repo" << notFound("");
    QTest::newRow("id with slash") << "team"
                                   << "a/b"
                                   << "owner/repo" << notFound("a/b");
    // The clone root holds a SKILL.md: an id that names its ".git" would otherwise copy a repository there.
    QTest::newRow("id .git") << "team"
                             << ".git"
                             << "owner/repo" << notFound(".git");
    QTest::newRow("hidden id") << "team"
                               << ".hidden"
                               << "owner/repo" << notFound(".hidden");
    QTest::newRow("id with a line break") << "team"
                                          << "pdf\nx"
                                          << "owner/repo" << notFound("pdf\nx");
}

void RegistryClientTest::installRefusesBadInputBeforeAnything() {
    QFETCH(QString, group);
    QFETCH(QString, skillId);
    QFETCH(QString, source);
    QFETCH(QString, expected);
    const QString bare = makeBareRepository("repo", {{"SKILL.md", "# root skill\n"}});
    QVERIFY(!bare.isEmpty());
    const QStringList rootBefore = TestSupport::snapshotTree(m_root);
    const QString trace = m_home->filePath("git-trace.log");
    qputenv("GIT_TRACE", trace.toUtf8());

    QString failure;
    try {
        SkillInstaller::install(RegistryEndpoints::defaults(),
                                RegistrySkillItem(std::nullopt, source, skillId, "X", 1, false), m_root, group, bare);
    } catch (const SkillRegistryError& error) {
        failure = error.description();
    }
    qunsetenv("GIT_TRACE");

    QCOMPARE(failure, expected);
    QCOMPARE(TestSupport::snapshotTree(m_root), rootBefore);
    QCOMPARE(QDir(m_tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    QVERIFY(!QFile::exists(trace)); // git never ran
}

void RegistryClientTest::installRefusesExistingDestinationWithoutGit_data() {
    QTest::addColumn<QString>("occupant");
    QTest::newRow("folder") << "folder";
    QTest::newRow("file") << "file";
    QTest::newRow("dangling link") << "link";
}

void RegistryClientTest::installRefusesExistingDestinationWithoutGit() {
    QFETCH(QString, occupant);
    const QString bare = makeBareRepository("repo", {{"skills/pdf/SKILL.md", "# new\n"}});
    QVERIFY(!bare.isEmpty());
    const QString destination = m_root + "/team/pdf";
    if (occupant == "folder")
        QVERIFY(TestSupport::writeFile(destination + "/SKILL.md", "# mine\n"));
    else if (occupant == "file")
        QVERIFY(TestSupport::writeFile(destination, "mine"));
    else
        QVERIFY(TestSupport::makeSymlink(m_home->filePath("nowhere"), destination));
    const QStringList rootBefore = TestSupport::snapshotTree(m_root);
    // Git writes its trace to this file whenever it runs: its absence proves no process was started.
    const QString trace = m_home->filePath("git-trace.log");
    qputenv("GIT_TRACE", trace.toUtf8());
    const RegistrySkillItem item(std::nullopt, "owner/repo", "pdf", "PDF", 1, false);

    QString failure;
    try {
        SkillInstaller::install(RegistryEndpoints::defaults(), item, m_root, "team", bare);
    } catch (const SkillRegistryError& error) {
        failure = error.description();
    }
    const bool gitRan = QFile::exists(trace);
    // The probe itself works: the same install into another group does run git.
    const QString other = SkillInstaller::install(RegistryEndpoints::defaults(), item, m_root, "other", bare);
    qunsetenv("GIT_TRACE");

    QCOMPARE(failure, QString::fromUtf8("目标目录已存在，已取消覆盖：") + destination);
    QVERIFY(!gitRan);
    QVERIFY(QFile::exists(trace));
    QCOMPARE(TestSupport::readFile(other + "/SKILL.md"), QByteArray("# new\n"));
    QStringList rootAfter = TestSupport::snapshotTree(m_root);
    // The other install and its record are all that is new.
    rootAfter.removeIf(
        [](const QString& line) { return line.startsWith("other") || line.startsWith(".corvala-sources.json"); });
    QCOMPARE(rootAfter, rootBefore);
    QCOMPARE(leftoverInstallDirectories(), QStringList());
}

void RegistryClientTest::installFailuresLeaveNothing_data() {
    QTest::addColumn<QString>("repository"); // "missing" or "no skill"
    QTest::newRow("repository that does not exist") << "missing";
    QTest::newRow("code host that cannot be reached") << "unreachable";
    QTest::newRow("repository without the skill") << "no skill";
}

void RegistryClientTest::installFailuresLeaveNothing() {
    QFETCH(QString, repository);
    QString cloneSource = m_repos + "/missing.git";
    // Nothing listens on the discard port: git prints "Cloning into …" and then why it failed.
    if (repository == "unreachable")
        cloneSource = "http://127.0.0.1:9/owner/repo.git";
    if (repository == "no skill") {
        cloneSource = makeBareRepository("repo", {{"README.md", "nothing here\n"}, {"docs/pdf/notes.md", "no\n"}});
        QVERIFY(!cloneSource.isEmpty());
    }

    QString failure;
    try {
        SkillInstaller::install(RegistryEndpoints::defaults(),
                                RegistrySkillItem(std::nullopt, "owner/repo", "pdf", "PDF", 1, false), m_root, "team",
                                cloneSource);
    } catch (const SkillRegistryError& error) {
        failure = error.description();
    }

    if (repository != "no skill") {
        // Git's own reason is the headline ("fatal: …" naming the repository), not its progress lines.
        QVERIFY2(failure.startsWith(QString::fromUtf8("克隆仓库失败：fatal:")), qPrintable(failure));
        QVERIFY2(failure.contains(cloneSource), qPrintable(failure));
        QVERIFY2(!failure.contains("Cloning into"), qPrintable(failure));
        QCOMPARE(failure, failure.trimmed());
    } else {
        QCOMPARE(failure, QString::fromUtf8("在源仓库中未找到包含 SKILL.md 的目录（pdf）。"));
    }
    QCOMPARE(QDir(m_root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    QCOMPARE(leftoverInstallDirectories(), QStringList());
}

void RegistryClientTest::installNeverCopiesWhatLinksPointOutside() {
    const QByteArray secret = "PRIVATE KEY MATERIAL";
    QVERIFY(TestSupport::writeFile(m_home->filePath(".ssh/id_ed25519"), secret));
    QVERIFY(TestSupport::writeFile(m_home->filePath("skills/team/secret.txt"), secret));
    const QString s = "skills/pdf/";
    const QString bare = makeBareRepository(
        "repo",
        {{s + "SKILL.md", "# pdf\n"}, {s + "scripts/run.sh", "#!/bin/sh\n"}, {"outside.txt", "repository file\n"}},
        {
            {s + "docs", "scripts"},                               // folder inside: kept
            {s + "readme.md", "./scripts/../SKILL.md"},            // file inside: kept
            {s + "key", m_home->filePath(".ssh/id_ed25519")},      // absolute, into the home: dropped
            {s + "ssh", m_home->filePath(".ssh")},                 // absolute folder: dropped
            {s + "up", "../../outside.txt"},                       // climbs out of the skill: dropped
            {s + "scripts/up", "../../../.ssh/id_ed25519"},        // climbs out from below: dropped
            {s + "here", "."},                                     // the skill folder itself: kept
            {s + "through-link", "here/../secret.txt"},            // ".." through a link: dropped
            {s + "scripts/absolute-inside", "/" + s + "SKILL.md"}, // absolute even if it looks inside: dropped
        });
    QVERIFY(!bare.isEmpty());
    QVERIFY(QFile::setPermissions(m_home->filePath("work/repo/" + s + "scripts/run.sh"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(git({"add", "-A"}, m_home->filePath("work/repo")));
    QVERIFY(git({"commit", "-q", "-m", "Executable"}, m_home->filePath("work/repo")));
    QVERIFY(git({"push", "-q", bare, "HEAD:main"}, m_home->filePath("work/repo")));

    const QString installed = SkillInstaller::install(
        RegistryEndpoints::defaults(), RegistrySkillItem(std::nullopt, "owner/repo", "pdf", "PDF", 1, false), m_root,
        "team", bare);

    const auto hex = [](const QByteArray& content) { return QString::fromLatin1(content.toHex()); };
    QCOMPARE(TestSupport::snapshotTree(installed),
             QStringList({" -> dir", "SKILL.md -> file:" + hex("# pdf\n"), "docs -> link:scripts", "here -> link:.",
                          "readme.md -> link:./scripts/../SKILL.md", "scripts -> dir",
                          "scripts/run.sh -> file:" + hex("#!/bin/sh\n")}));
    QVERIFY(QFileInfo(installed + "/scripts/run.sh").isExecutable());
    // Nothing reachable from the installed copy, links followed, carries the secret.
    QDirIterator it(installed, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QVERIFY2(!TestSupport::readFile(file).contains(secret), qPrintable(file));
    }
    QCOMPARE(leftoverInstallDirectories(), QStringList());
}

void RegistryClientTest::installRefusesHugeSkillFile_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("throughLink"); // SKILL.md is a link to the big file beside it
    QTest::addColumn<QString>("expected"); // empty: installed

    const qint64 limit = RegistryClient::maximumSkillFileBytes;
    QTest::newRow("at the limit") << limit << false << "";
    QTest::newRow("one byte over") << limit + 1 << false
                                   << QString::fromUtf8("SKILL.md 过大（2.1 MiB），超过 2 MiB 的上限，已取消安装。");
    QTest::newRow("three MiB") << 3 * 1024 * 1024LL << false
                               << QString::fromUtf8("SKILL.md 过大（3.0 MiB），超过 2 MiB 的上限，已取消安装。");
    QTest::newRow("through a link inside the skill")
        << limit + 1 << true << QString::fromUtf8("SKILL.md 过大（2.1 MiB），超过 2 MiB 的上限，已取消安装。");
}

void RegistryClientTest::installRefusesHugeSkillFile() {
    QFETCH(qint64, size);
    QFETCH(bool, throughLink);
    QFETCH(QString, expected);
    const QByteArray content = "# big\n" + QByteArray(size - 6, 'x');
    QHash<QString, QByteArray> files{{"skills/pdf/scripts/run.sh", "#!/bin/sh\n"}};
    QHash<QString, QString> links;
    if (throughLink) {
        files.insert("skills/pdf/docs/full.md", content);
        links.insert("skills/pdf/SKILL.md", "docs/full.md");
    } else {
        files.insert("skills/pdf/SKILL.md", content);
    }
    const QString bare = makeBareRepository("repo", files, links);
    QVERIFY(!bare.isEmpty());

    QString failure;
    try {
        SkillInstaller::install(RegistryEndpoints::defaults(),
                                RegistrySkillItem(std::nullopt, "owner/repo", "pdf", "PDF", 1, false), m_root, "team",
                                bare);
    } catch (const SkillRegistryError& error) {
        failure = error.description();
    }

    QCOMPARE(failure, expected);
    if (expected.isEmpty())
        QCOMPARE(QFileInfo(m_root + "/team/pdf/SKILL.md").size(), size);
    else
        QCOMPARE(QDir(m_root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    QCOMPARE(leftoverInstallDirectories(), QStringList());
}

void RegistryClientTest::installOnWorkerThreadKeepsErrorText_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("cloneSource"); // relative to the repositories folder
    QTest::addColumn<QString>("expected");    // the error text; empty for success

    QTest::newRow("success") << "team"
                             << "repo.git"
                             << "";
    QTest::newRow("registry error") << "a/b"
                                    << "repo.git" << QString::fromUtf8("无效的分组名称，不能包含路径分隔符或 '.'。");
    QTest::newRow("clone failure") << "team"
                                   << "missing.git" << QString::fromUtf8("克隆仓库失败：fatal:");
}

void RegistryClientTest::installOnWorkerThreadKeepsErrorText() {
    QFETCH(QString, group);
    QFETCH(QString, cloneSource);
    QFETCH(QString, expected);
    QVERIFY(!makeBareRepository("repo", {{"skills/pdf/SKILL.md", "# pdf\n"}}).isEmpty());
    const RegistryEndpoints endpoints = RegistryEndpoints::defaults();
    const RegistrySkillItem item(std::nullopt, "owner/repo", "pdf", "PDF", 1, false);
    const QString root = m_root;
    const QString source = m_repos + "/" + cloneSource;

    QFuture<QString> future =
        QtConcurrent::run([=] { return SkillInstaller::install(endpoints, item, root, group, source); });
    QVERIFY(waitFor(future));

    const QString failure = RegistryClient::errorDescription(future);
    if (expected.isEmpty()) {
        QCOMPARE(failure, QString());
        QCOMPARE(future.result(), m_root + "/team/pdf");
    } else {
        QVERIFY2(failure.startsWith(expected), qPrintable(failure));
    }
    QCOMPARE(leftoverInstallDirectories(), QStringList());
}

QTEST_GUILESS_MAIN(RegistryClientTest)
#include "tst_skillregistryservice.moc"
