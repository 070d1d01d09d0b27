#include "core/base/CorvalaError.h"
#include "core/fs/Paths.h"
#include "core/git/GitRepositoryManager.h"
#include "core/registry/SkillSourceService.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

struct GitRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// The test's own git calls, used only to build fixtures and read back what the manager did.
GitRun git(const QString& directory, const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("/usr/bin/git"), QStringList{QStringLiteral("-C"), directory} + arguments);
    process.waitForFinished(-1);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(process.readAllStandardError()).trimmed()};
}

#define GIT_OK(directory, ...)                                                                                         \
    do {                                                                                                               \
        const GitRun run_ = git(directory, __VA_ARGS__);                                                               \
        QVERIFY2(run_.exitCode == 0, qPrintable(run_.err));                                                            \
    } while (false)

// Records every git process started while it lives (trace2 writes a "start" line before git even changes
// directory), so a test can see how many commands ran without looking inside the manager.
class GitProcessTrace {
public:
    explicit GitProcessTrace(const QString& directory)
        : m_path(directory + QStringLiteral("/trace2.log")) {
        qputenv("GIT_TRACE2", QFile::encodeName(m_path));
    }
    ~GitProcessTrace() { qunsetenv("GIT_TRACE2"); }

    QStringList startedCommands() const {
        QStringList commands;
        const QString text = QString::fromUtf8(TestSupport::readFile(m_path));
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            const qsizetype at = line.indexOf(QLatin1String(" start "));
            if (at >= 0)
                commands << line.mid(at + 7).trimmed();
        }
        return commands;
    }

private:
    QString m_path;
};

// Answers every HTTP request with 401, so git has to ask for a user name.
class UnauthorizedHttpServer {
public:
    UnauthorizedHttpServer() {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_socket, 8) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~UnauthorizedHttpServer() {
        ::shutdown(m_socket, SHUT_RDWR); // wakes the blocked accept()
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_socket);
    }

    quint16 port() const { return m_port; }

private:
    void serve() {
        for (;;) {
            const int client = ::accept(m_socket, nullptr, nullptr);
            if (client < 0)
                return;
            QByteArray request;
            char buffer[4096];
            while (!request.contains("\r\n\r\n")) {
                const ssize_t count = ::read(client, buffer, sizeof buffer);
                if (count <= 0)
                    break;
                request.append(buffer, count);
            }
            const QByteArray answer = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"test\"\r\n"
                                      "Content-Length: 0\r\nConnection: close\r\n\r\n";
            [[maybe_unused]] const ssize_t written = ::write(client, answer.constData(), answer.size());
            ::close(client);
        }
    }

    int m_socket = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

QString canonical(const QTemporaryDir& dir) {
    return QFileInfo(dir.path()).canonicalFilePath();
}

} // namespace

class TestGitRepositoryManager : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FakeHome> m_home;

    // A work tree on "main" with one commit holding README.md.
    void makeRepositoryWithCommit(const QString& path) {
        QVERIFY(TestSupport::makeDirectory(path));
        GIT_OK(path, {"init", "-q"});
        QVERIFY(TestSupport::writeFile(path + "/README.md", "hello\n"));
        GIT_OK(path, {"add", "-A"});
        GIT_OK(path, {"commit", "-q", "-m", "first commit"});
    }

    void expectCommandFailed(const std::function<void()>& action, const QString& expectedMessage) {
        try {
            action();
        } catch (const GitCommandError& error) {
            QCOMPARE(error.kind(), GitCommandError::Kind::commandFailed);
            QCOMPARE(error.description(), expectedMessage);
            return;
        }
        QFAIL("no GitCommandError was thrown");
    }

    QString commandFailedMessage(const std::function<void()>& action) {
        try {
            action();
        } catch (const GitCommandError& error) {
            return error.description();
        }
        return QString();
    }

private slots:
    void initTestCase() {
        m_home = std::make_unique<FakeHome>();
        QVERIFY(m_home->isValid());
        // Nothing from the machine or the user may change what git does here.
        for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_TRACE", "GIT_TRACE2", "GIT_ASKPASS",
                                 "SSH_ASKPASS", "GIT_TERMINAL_PROMPT", "http_proxy", "https_proxy", "HTTP_PROXY",
                                 "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            qunsetenv(name);
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
        qputenv("GIT_CONFIG_COUNT", "1");
        qputenv("GIT_CONFIG_KEY_0", "init.defaultBranch");
        qputenv("GIT_CONFIG_VALUE_0", "main");
        qputenv("GIT_AUTHOR_NAME", "Test Author");
        qputenv("GIT_AUTHOR_EMAIL", "author@example.invalid");
        qputenv("GIT_COMMITTER_NAME", "Test Committer");
        qputenv("GIT_COMMITTER_EMAIL", "committer@example.invalid");
        qputenv("GIT_CEILING_DIRECTORIES", QFile::encodeName(QFileInfo(QDir::tempPath()).canonicalFilePath()));
        qputenv("no_proxy", "*");
    }

    void cleanupTestCase() { m_home.reset(); }

    void notAWorkTreeIsAnsweredAfterOneCommand_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("plain directory") << "plain";
        QTest::newRow("missing directory") << "missing";
        QTest::newRow("bare repository") << "bare";
        QTest::newRow("inside .git") << "dotgit";
    }
    void notAWorkTreeIsAnsweredAfterOneCommand() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString base = canonical(dir);
        QString path = base + "/subject";
        if (kind == "plain")
            QVERIFY(TestSupport::makeDirectory(path));
        else if (kind == "bare")
            GIT_OK(base, {"init", "-q", "--bare", path});
        else if (kind == "dotgit") {
            makeRepositoryWithCommit(path);
            path += "/.git";
        }

        GitProcessTrace trace(base);
        GitStatusSnapshot snapshot;
        QVERIFY_THROWS_NO_EXCEPTION(snapshot = GitRepositoryManager(path).inspectStatus());
        QCOMPARE(snapshot, GitStatusSnapshot::notARepository());
        QVERIFY(!snapshot.isGitRepository);
        QVERIFY(!snapshot.branch && !snapshot.hasRemote && snapshot.changedFiles.isEmpty() &&
                !snapshot.lastCommitSummary);
        const QStringList commands = trace.startedCommands();
        QCOMPARE(commands.size(), 1);
        QVERIFY2(commands.first().endsWith(" rev-parse --is-inside-work-tree"), qPrintable(commands.first()));
    }

    void unbornRepositoryHasNoBranchAndNoLastCommit() {
        QTemporaryDir dir;
        const QString path = canonical(dir);
        GIT_OK(path, {"init", "-q"});
        QVERIFY(TestSupport::writeFile(path + "/a.txt", "a"));
        QVERIFY(TestSupport::writeFile(path + "/group/skill/SKILL.md", "s"));

        GitStatusSnapshot snapshot;
        QVERIFY_THROWS_NO_EXCEPTION(snapshot = GitRepositoryManager(path).inspectStatus());
        QVERIFY(snapshot.isGitRepository);
        QVERIFY(!snapshot.branch);
        QVERIFY(!snapshot.hasRemote);
        QVERIFY(!snapshot.lastCommitSummary);
        const QList<GitChangedFile> expected{{"??", "a.txt"}, {"??", "group/"}};
        QCOMPARE(snapshot.changedFiles, expected);
    }

    void inspectStatusReadsBranchRemoteCommitAndChanges_data() {
        QTest::addColumn<bool>("withRemote");
        QTest::newRow("no remote") << false;
        QTest::newRow("with remote") << true;
    }
    void inspectStatusReadsBranchRemoteCommitAndChanges() {
        QFETCH(bool, withRemote);
        QTemporaryDir dir;
        const QString base = canonical(dir);
        const QString path = base + "/repo";
        makeRepositoryWithCommit(path);
        QVERIFY(TestSupport::writeFile(path + "/old.md", "old"));
        QVERIFY(TestSupport::writeFile(path + "/gone.md", "gone"));
        GIT_OK(path, {"add", "-A"});
        GIT_OK(path, {"commit", "-q", "-m", "second commit"});
        if (withRemote) {
            GIT_OK(base, {"init", "-q", "--bare", base + "/remote.git"});
            GIT_OK(path, {"remote", "add", "origin", base + "/remote.git"});
        }
        QVERIFY(TestSupport::writeFile(path + "/README.md", "changed\n"));
        QVERIFY(QFile::remove(path + "/gone.md"));
        GIT_OK(path, {"mv", "old.md", "new.md"});
        QVERIFY(TestSupport::writeFile(path + "/staged.md", "s"));
        GIT_OK(path, {"add", "staged.md"});
        QVERIFY(TestSupport::writeFile(path + "/with space.md", "w"));

        GitStatusSnapshot snapshot;
        QVERIFY_THROWS_NO_EXCEPTION(snapshot = GitRepositoryManager(path).inspectStatus());
        QVERIFY(snapshot.isGitRepository);
        QCOMPARE(snapshot.branch.value_or("<absent>"), QString("main"));
        QCOMPARE(snapshot.hasRemote, withRemote);
        QCOMPARE(snapshot.lastCommitSummary.value_or("<absent>"), git(path, {"log", "-1", "--oneline"}).out);
        QVERIFY(snapshot.lastCommitSummary->endsWith(" second commit"));
        const QList<GitChangedFile> expected{
            {"M", "README.md"},          {"D", "gone.md"}, {"R", "old.md -> new.md"}, {"A", "staged.md"},
            {"??", "\"with space.md\""},
        };
        QCOMPARE(snapshot.changedFiles, expected);
        QCOMPARE(snapshot.changedFiles.at(2).id, QString("R:old.md -> new.md"));
    }

    void detachedHeadIsReportedAsHEAD() {
        QTemporaryDir dir;
        const QString path = canonical(dir);
        makeRepositoryWithCommit(path);
        GIT_OK(path, {"checkout", "-q", "--detach"});

        GitStatusSnapshot snapshot;
        QVERIFY_THROWS_NO_EXCEPTION(snapshot = GitRepositoryManager(path).inspectStatus());
        QVERIFY(snapshot.isGitRepository);
        QCOMPARE(snapshot.branch.value_or("<absent>"), QString("HEAD"));
        QVERIFY(snapshot.lastCommitSummary->endsWith(" first commit"));
        QVERIFY(snapshot.changedFiles.isEmpty());
    }

    void statusWithThousandsOfChangesKeepsEveryLine() {
        QTemporaryDir dir;
        const QString path = canonical(dir);
        GIT_OK(path, {"init", "-q"});
        // Far more than a pipe buffer holds: a reader that waits for the exit first would never see it.
        QStringList names;
        for (int i = 0; i < 4000; ++i) {
            names << QStringLiteral("skill-with-a-deliberately-long-name-%1.md").arg(i, 5, 10, QLatin1Char('0'));
            QVERIFY(TestSupport::writeFile(path + '/' + names.last(), "x"));
        }

        GitStatusSnapshot snapshot;
        QVERIFY_THROWS_NO_EXCEPTION(snapshot = GitRepositoryManager(path).inspectStatus());
        QCOMPARE(snapshot.changedFiles.size(), names.size());
        for (qsizetype i = 0; i < names.size(); ++i)
            QCOMPARE(snapshot.changedFiles.at(i), GitChangedFile("??", names.at(i)));
    }

    void inspectStatusRunsOnPlainWorkerThreads() {
        QTemporaryDir dir;
        const QString path = canonical(dir);
        makeRepositoryWithCommit(path);
        QVERIFY(TestSupport::writeFile(path + "/README.md", "changed\n"));
        const GitRepositoryManager manager(path);
        const GitStatusSnapshot expected = manager.inspectStatus();
        QCOMPARE(expected.changedFiles.size(), 1);

        // Threads Qt never created and that run no event loop, several at once on one repository.
        std::vector<GitStatusSnapshot> results(4);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < results.size(); ++i)
            threads.emplace_back([&results, manager, i] { results[i] = manager.inspectStatus(); });
        for (std::thread& thread : threads)
            thread.join();
        for (const GitStatusSnapshot& result : results)
            QCOMPARE(result, expected);
    }

    void parsePorcelainStatus_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("modified, untracked, renamed")
            << " M a/SKILL.md\n?? b/\nR  x -> y\n"
            << QStringList{"M", "??", "R"} << QStringList{"a/SKILL.md", "b/", "x -> y"}
            << QStringList{"M:a/SKILL.md", "??:b/", "R:x -> y"};
        QTest::newRow("three characters skipped, four kept")
            << "?? \n?? a\n"
            << QStringList{"??"} << QStringList{"a"} << QStringList{"??:a"};
        QTest::newRow("two spaces read as M") << "   a\n" << QStringList{"M"} << QStringList{"a"} << QStringList{"M:a"};
        QTest::newRow("tabs trimmed from the code")
            << "\tA x\nD\t y" << QStringList{"A", "D"} << QStringList{"x", "y"} << QStringList{"A:x", "D:y"};
        QTest::newRow("path spaces kept")
            << "??  lead and trail  \n"
            << QStringList{"??"} << QStringList{" lead and trail  "} << QStringList{"??: lead and trail  "};
        QTest::newRow("quoted paths keep their quotes")
            << "?? \"with space.md\"\nR  \"a b\" -> \"c\\303\\251\"\n"
            << QStringList{"??", "R"} << QStringList{"\"with space.md\"", "\"a b\" -> \"c\\303\\251\""}
            << QStringList{"??:\"with space.md\"", "R:\"a b\" -> \"c\\303\\251\""};
        QTest::newRow("blank lines and no final line feed")
            << "\n\nUU both\n\n M last" << QStringList{"UU", "M"} << QStringList{"both", "last"}
            << QStringList{"UU:both", "M:last"};
        QTest::newRow("characters, not code units")
            << QString::fromUtf8("??\u0301 \n?? e\u0301\n") << QStringList{"??"}
            << QStringList{QString::fromUtf8("e\u0301")} << QStringList{QString::fromUtf8("??:e\u0301")};
        QTest::newRow("empty output") << "" << QStringList{} << QStringList{} << QStringList{};
        // With quotePath off git prints names outside ASCII as they are, and still quotes a name with a blank,
        // a quote, a backslash or a control character; the quotes and escapes stay, so nothing raw reaches a
        // terminal and a quoted " -> " inside a name is not a rename.
        QTest::newRow("names as written, quoted ones kept")
            << QString::fromUtf8("?? 中文/技能.md\n?? \"中文 名.md\"\n?? \"tab\\there\\033[2J\"\n"
                                 "R  \"a -> b\" -> \"c d\"\n")
            << QStringList{"??", "??", "??", "R"}
            << QStringList{QString::fromUtf8("中文/技能.md"), QString::fromUtf8("\"中文 名.md\""),
                           "\"tab\\there\\033[2J\"", "\"a -> b\" -> \"c d\""}
            << QStringList{QString::fromUtf8("??:中文/技能.md"), QString::fromUtf8("??:\"中文 名.md\""),
                           "??:\"tab\\there\\033[2J\"", "R:\"a -> b\" -> \"c d\""};
    }
    void parsePorcelainStatus() {
        QFETCH(QString, output);
        QFETCH(QStringList, codes);
        QFETCH(QStringList, paths);
        QFETCH(QStringList, ids);
        QStringList actualCodes, actualPaths, actualIds;
        for (const GitChangedFile& file : GitRepositoryManager::parsePorcelainStatus(output)) {
            actualCodes << file.statusCode;
            actualPaths << file.path;
            actualIds << file.id;
        }
        QCOMPARE(actualCodes, codes);
        QCOMPARE(actualPaths, paths);
        QCOMPARE(actualIds, ids);
    }

    void initializeRepository_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expectedMessagePrefix"); // empty when it succeeds
        QTest::newRow("empty directory") << "empty"
                                         << "";
        QTest::newRow("already a repository") << "repository"
                                              << "";
        QTest::newRow("a regular file") << "file"
                                        << "fatal: cannot change to ";
        QTest::newRow("missing directory") << "missing"
                                           << "fatal: cannot change to ";
    }
    void initializeRepository() {
        QFETCH(QString, kind);
        QFETCH(QString, expectedMessagePrefix);
        QTemporaryDir dir;
        const QString path = canonical(dir) + "/subject";
        if (kind == "empty")
            QVERIFY(TestSupport::makeDirectory(path));
        else if (kind == "repository")
            makeRepositoryWithCommit(path);
        else if (kind == "file")
            QVERIFY(TestSupport::writeFile(path, "x"));

        const GitRepositoryManager manager(path);
        const QString message = commandFailedMessage([&] { manager.initializeRepository(); });
        if (expectedMessagePrefix.isEmpty()) {
            QCOMPARE(message, QString());
            QVERIFY(manager.inspectStatus().isGitRepository);
        } else {
            QVERIFY2(message.startsWith(expectedMessagePrefix), qPrintable(message));
            QVERIFY(message.contains(path));
        }
    }

    void commitAllRefusesBlankMessageBeforeGitRuns_data() {
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "";
        QTest::newRow("spaces") << "   ";
        QTest::newRow("line breaks and tabs") << " \n\t\r\n ";
    }
    void commitAllRefusesBlankMessageBeforeGitRuns() {
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString base = canonical(dir);
        const QString path = base + "/repo";
        makeRepositoryWithCommit(path);
        QVERIFY(TestSupport::writeFile(path + "/new.md", "n"));

        {
            GitProcessTrace trace(base);
            expectCommandFailed([&] { GitRepositoryManager(path).commitAll(message); },
                                "请输入提交说明（Commit Message）");
            QCOMPARE(trace.startedCommands(), QStringList());
        }
        QCOMPARE(git(path, {"status", "--porcelain"}).out, QString("?? new.md"));
    }

    void commitAllStagesEverythingWithTrimmedMessage_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expectedMessage");
        QTest::newRow("surrounding blanks") << "  fix  \n"
                                            << "fix";
        QTest::newRow("looks like an option") << "--amend"
                                              << "--amend";
        QTest::newRow("shell characters") << "it's \"$HOME\" `id`; *"
                                          << "it's \"$HOME\" `id`; *";
        QTest::newRow("several lines") << "\nsubject\n\nbody line\n"
                                       << "subject\n\nbody line";
    }
    void commitAllStagesEverythingWithTrimmedMessage() {
        QFETCH(QString, message);
        QFETCH(QString, expectedMessage);
        QTemporaryDir dir;
        const QString path = canonical(dir);
        makeRepositoryWithCommit(path);
        QVERIFY(TestSupport::writeFile(path + "/b.md", "b"));
        GIT_OK(path, {"add", "-A"});
        GIT_OK(path, {"commit", "-q", "-m", "second"});
        QVERIFY(QFile::remove(path + "/README.md"));
        QVERIFY(TestSupport::writeFile(path + "/b.md", "changed"));
        QVERIFY(TestSupport::writeFile(path + "/c/new.md", "new"));

        QCOMPARE(commandFailedMessage([&] { GitRepositoryManager(path).commitAll(message); }), QString());

        QCOMPARE(git(path, {"log", "-1", "--format=%B"}).out, expectedMessage);
        QCOMPARE(git(path, {"rev-list", "--count", "HEAD"}).out, QString("3"));
        QCOMPARE(git(path, {"status", "--porcelain"}).out, QString());
        QCOMPARE(git(path, {"ls-files"}).out, QString("b.md\nc/new.md"));
    }

    // What a running or killed skill update keeps beside a skill is settled by the next update; a commit in
    // between must not record it. A dot folder of the user's own is committed as usual.
    void commitLeavesTemporaryUpdateFoldersOut() {
        QTemporaryDir dir;
        const QString path = canonical(dir);
        makeRepositoryWithCommit(path);
        for (const QString& file :
             {QString("team/pdf/SKILL.md"), QString("team/.notes/keep.md"),
              QString("team/.pdf.corvala-update-12-3f2a/SKILL.md"),
              QString("team/.pdf.corvala-update-12-3f2a.0123456789abcdef/SKILL.md"),
              QString("team/.pdf.corvala-parked-12-3f2a/SKILL.md"), QString("..corvala-sources.json.Ab12Cd")})
            QVERIFY(TestSupport::writeFile(path + "/" + file, "x"));

        QCOMPARE(commandFailedMessage([&] { GitRepositoryManager(path).commitAll("skills"); }), QString());

        QCOMPARE(git(path, {"ls-files"}).out, QString("README.md\nteam/.notes/keep.md\nteam/pdf/SKILL.md"));
    }

    void commitAllFailureCarriesGitsOutput_data() {
        QTest::addColumn<QByteArray>("preCommitHook"); // empty: no hook, and nothing to commit
        QTest::addColumn<QString>("expectedMessage");
        QTest::newRow("nothing to commit") << QByteArray() << "On branch main\nnothing to commit, working tree clean";
        QTest::newRow("silent failure") << QByteArray("#!/bin/sh\nexit 1\n") << "Git 命令执行失败（退出码 1）";
        QStringList lines;
        for (int i = 0; i < 20000; ++i)
            lines << QStringLiteral("refused by the hook, line %1").arg(i);
        // Hundreds of kilobytes on the error pipe, so it must be drained while git still runs.
        QTest::newRow("flood on standard error")
            << QByteArray("#!/bin/sh\ni=0\nwhile [ $i -lt 20000 ]; do echo \"refused by the hook, line $i\" >&2; "
                          "i=$((i+1)); done\nexit 1\n")
            << lines.join('\n');
    }
    void commitAllFailureCarriesGitsOutput() {
        QFETCH(QByteArray, preCommitHook);
        QFETCH(QString, expectedMessage);
        QTemporaryDir dir;
        const QString path = canonical(dir);
        makeRepositoryWithCommit(path);
        if (!preCommitHook.isEmpty()) {
            const QString hook = path + "/.git/hooks/pre-commit";
            QVERIFY(TestSupport::writeFile(hook, preCommitHook));
            QVERIFY(QFile::setPermissions(hook, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            QVERIFY(TestSupport::writeFile(path + "/new.md", "n"));
        }

        expectCommandFailed([&] { GitRepositoryManager(path).commitAll("change"); }, expectedMessage);
        QCOMPARE(git(path, {"rev-list", "--count", "HEAD"}).out, QString("1"));
    }

    void pushSendsTheBranchToItsUpstream() {
        QTemporaryDir dir;
        const QString base = canonical(dir);
        makeRepositoryWithCommit(base + "/source");
        GIT_OK(base, {"clone", "-q", "--bare", base + "/source", base + "/remote.git"});
        GIT_OK(base, {"clone", "-q", base + "/remote.git", base + "/work"});
        QVERIFY(TestSupport::writeFile(base + "/work/new.md", "n"));
        GIT_OK(base + "/work", {"add", "-A"});
        GIT_OK(base + "/work", {"commit", "-q", "-m", "to push"});

        QCOMPARE(commandFailedMessage([&] { GitRepositoryManager(base + "/work").push(); }), QString());
        QCOMPARE(git(base + "/remote.git", {"rev-parse", "main"}).out, git(base + "/work", {"rev-parse", "HEAD"}).out);
    }

    void pushWithoutRemoteFailsWithGitsMessage() {
        QTemporaryDir dir;
        const QString path = canonical(dir);
        makeRepositoryWithCommit(path);
        const QString message = commandFailedMessage([&] { GitRepositoryManager(path).push(); });
        QVERIFY2(message.startsWith("fatal: No configured push destination."), qPrintable(message));
        QCOMPARE(message, message.trimmed());
    }

    void cloneCopiesTheRepository_data() {
        QTest::addColumn<QString>("destinationKind");
        QTest::addColumn<QString>("addressPadding");
        QTest::newRow("existing empty directory") << "empty"
                                                  << "";
        QTest::newRow("missing parent chain") << "deep"
                                              << "";
        QTest::newRow("address with blanks around it") << "missing"
                                                       << " \n";
    }
    void cloneCopiesTheRepository() {
        QFETCH(QString, destinationKind);
        QFETCH(QString, addressPadding);
        QTemporaryDir dir;
        const QString base = canonical(dir);
        makeRepositoryWithCommit(base + "/source");
        GIT_OK(base, {"clone", "-q", "--bare", base + "/source", base + "/source.git"});
        QString destination = base + "/clone";
        if (destinationKind == "empty")
            QVERIFY(TestSupport::makeDirectory(destination));
        else if (destinationKind == "deep")
            destination = base + "/a/b/c/clone";

        const QString address = addressPadding + base + "/source.git" + addressPadding;
        QCOMPARE(commandFailedMessage([&] { GitRepositoryManager::cloneRepository(address, destination); }), QString());

        QCOMPARE(TestSupport::readFile(destination + "/README.md"), QByteArray("hello\n"));
        QCOMPARE(git(destination, {"rev-parse", "HEAD"}).out, git(base + "/source", {"rev-parse", "HEAD"}).out);
        QVERIFY(GitRepositoryManager(destination).inspectStatus().hasRemote);
    }

    void cloneRefusesWithoutRunningGit_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("hiddenFileInDestination");
        QTest::addColumn<QString>("expectedMessage"); // "%1" is the destination
        QTest::newRow("blank address") << " \n\t" << false << "请输入有效的 Git 仓库地址";
        QTest::newRow("destination holds a hidden file") << "source.git" << true << "目标目录非空，无法克隆：%1";
    }
    void cloneRefusesWithoutRunningGit() {
        QFETCH(QString, address);
        QFETCH(bool, hiddenFileInDestination);
        QFETCH(QString, expectedMessage);
        QTemporaryDir dir;
        const QString base = canonical(dir);
        const QString destination = hiddenFileInDestination ? base + "/clone" : base + "/missing/clone";
        if (hiddenFileInDestination)
            QVERIFY(TestSupport::writeFile(destination + "/.keep", "keep"));
        const QStringList before = TestSupport::snapshotTree(base);

        GitProcessTrace trace(base);
        expectCommandFailed([&] { GitRepositoryManager::cloneRepository(address, destination); },
                            expectedMessage.replace("%1", destination));
        QCOMPARE(trace.startedCommands(), QStringList());
        QCOMPARE(TestSupport::snapshotTree(base), before);
    }

    void failingCloneReportsGitsMessage_data() {
        QTest::addColumn<QString>("destinationKind");
        QTest::newRow("missing source") << "missing";
        QTest::newRow("destination is a file") << "file";
    }
    void failingCloneReportsGitsMessage() {
        QFETCH(QString, destinationKind);
        QTemporaryDir dir;
        const QString base = canonical(dir);
        QString address = base + "/nowhere.git";
        const QString destination = base + "/clone";
        if (destinationKind == "file") {
            makeRepositoryWithCommit(base + "/source");
            address = base + "/source";
            QVERIFY(TestSupport::writeFile(destination, "x"));
        }

        const QString message =
            commandFailedMessage([&] { GitRepositoryManager::cloneRepository(address, destination); });
        QVERIFY2(message.startsWith("fatal: "), qPrintable(message));
        QVERIFY(message.contains(destinationKind == "file" ? destination : address));
        QCOMPARE(message, message.trimmed());
    }

    void cloneParentThatCannotBeCreatedIsAFileSystemError() {
        QTemporaryDir dir;
        const QString base = canonical(dir);
        QVERIFY(TestSupport::writeFile(base + "/file", "x"));
        try {
            GitRepositoryManager::cloneRepository(base + "/source.git", base + "/file/sub/clone");
            QFAIL("the clone went ahead");
        } catch (const FileSystemError& error) {
            QVERIFY(error.description().contains(base + "/file"));
        }
        QCOMPARE(TestSupport::readFile(base + "/file"), QByteArray("x"));
    }

    void cloneAddressBeginningWithDashIsNeverAnOption() {
        QTemporaryDir dir;
        const QString base = canonical(dir);
        makeRepositoryWithCommit(base + "/source");
        GIT_OK(base, {"clone", "-q", "--bare", base + "/source", base + "/-source.git"});
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(base));
        auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });

        // A real repository whose relative name starts with "-" is cloned like any other address.
        QCOMPARE(commandFailedMessage([&] { GitRepositoryManager::cloneRepository("-source.git", base + "/clone"); }),
                 QString());
        QCOMPARE(TestSupport::readFile(base + "/clone/README.md"), QByteArray("hello\n"));

        // An option smuggled in as the address is only a repository that does not exist.
        const QString marker = base + "/marker";
        const QString injected = "--upload-pack=touch " + marker;
        const QString message =
            commandFailedMessage([&] { GitRepositoryManager::cloneRepository(injected, base + "/second"); });
        QVERIFY2(message.contains("'" + injected + "'"), qPrintable(message));
        QVERIFY(!QFileInfo::exists(marker));
    }

    // Names reach the screen as written: quotePath is off for the status, and git still quotes what needs it.
    void statusShowsNamesAsWritten_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Chinese") << QString::fromUtf8("实用技能.md") << QString::fromUtf8("实用技能.md");
        QTest::newRow("Chinese with a blank")
            << QString::fromUtf8("实用 技能.md") << QString::fromUtf8("\"实用 技能.md\"");
        QTest::newRow("control character") << QString("bell\aand\x1b[2J") << QString("\"bell\\aand\\033[2J\"");
        QTest::newRow("line break") << QString("two\nlines") << QString("\"two\\nlines\"");
    }
    void statusShowsNamesAsWritten() {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        const QString path = canonical(dir);
        makeRepositoryWithCommit(path);
        QVERIFY(TestSupport::writeFile(path + '/' + name, "x"));

        GitStatusSnapshot snapshot;
        QVERIFY_THROWS_NO_EXCEPTION(snapshot = GitRepositoryManager(path).inspectStatus());
        QCOMPARE(snapshot.changedFiles, QList<GitChangedFile>{GitChangedFile("??", shown)});
    }

    // A folder inside someone else's work tree (a dotfiles repository at the home folder): only the folder is
    // listed, staged and committed, whatever else changed or was staged in that repository.
    void folderInsideAnotherRepositoryCommitsOnlyItself_data() {
        QTest::addColumn<QString>("outsideChange");
        QTest::newRow("untracked file outside") << "untracked";
        QTest::newRow("tracked file changed outside") << "modified";
        QTest::newRow("file staged outside by the user") << "staged";
        QTest::newRow("file deleted outside") << "deleted";
    }
    void folderInsideAnotherRepositoryCommitsOnlyItself() {
        QFETCH(QString, outsideChange);
        QTemporaryDir dir;
        const QString home = canonical(dir);
        QVERIFY(TestSupport::writeFile(home + "/.bashrc", "alias ll='ls -l'\n"));
        QVERIFY(TestSupport::writeFile(home + "/skills/tools/old/SKILL.md", "old\n"));
        GIT_OK(home, {"init", "-q"});
        GIT_OK(home, {"add", "-A"});
        GIT_OK(home, {"commit", "-q", "-m", "dotfiles"});
        const QString skills = home + "/skills";
        QVERIFY(TestSupport::writeFile(skills + "/tools/new/SKILL.md", "new\n"));
        QVERIFY(QFile::remove(skills + "/tools/old/SKILL.md"));
        if (outsideChange == "untracked") {
            QVERIFY(TestSupport::writeFile(home + "/.ssh/id_ed25519", "secret\n"));
        } else if (outsideChange == "modified") {
            QVERIFY(TestSupport::writeFile(home + "/.bashrc", "changed\n"));
        } else if (outsideChange == "staged") {
            QVERIFY(TestSupport::writeFile(home + "/.profile", "staged\n"));
            GIT_OK(home, {"add", ".profile"});
        } else {
            QVERIFY(QFile::remove(home + "/.bashrc"));
        }
        const QString outsideBefore = git(home, {"status", "--porcelain", "--", ":!skills"}).out;
        QVERIFY(!outsideBefore.isEmpty());

        const GitRepositoryManager manager(skills);
        GitStatusSnapshot before;
        QVERIFY_THROWS_NO_EXCEPTION(before = manager.inspectStatus());
        QVERIFY(before.isGitRepository);
        QCOMPARE(before.enclosingRepository.value_or("<absent>"), home);
        const QList<GitChangedFile> listed{{"D", "skills/tools/old/SKILL.md"}, {"??", "skills/tools/new/"}};
        QCOMPARE(before.changedFiles, listed);

        QCOMPARE(commandFailedMessage([&] { manager.commitAll("skills only"); }), QString());

        QCOMPARE(git(home, {"show", "--name-status", "--format=%s", "HEAD"}).out,
                 QString("skills only\n\nA\tskills/tools/new/SKILL.md\nD\tskills/tools/old/SKILL.md"));
        // Everything outside is exactly as the user left it, staged or not.
        QCOMPARE(git(home, {"status", "--porcelain", "--", ":!skills"}).out, outsideBefore);
        GitStatusSnapshot after;
        QVERIFY_THROWS_NO_EXCEPTION(after = manager.inspectStatus());
        QVERIFY(after.changedFiles.isEmpty());
        QCOMPARE(after.enclosingRepository, before.enclosingRepository);
    }

    void ownRepositoryIsNotInsideAnother() {
        QTemporaryDir dir;
        const QString home = canonical(dir);
        GIT_OK(home, {"init", "-q"});
        makeRepositoryWithCommit(home + "/skills");
        QCOMPARE(GitRepositoryManager(home + "/skills").inspectStatus().enclosingRepository, std::nullopt);
    }

    void unresolvedConflictsAreNeverCommitted() {
        QTemporaryDir dir;
        const QString path = canonical(dir);
        makeRepositoryWithCommit(path);
        GIT_OK(path, {"checkout", "-q", "-b", "side"});
        QVERIFY(TestSupport::writeFile(path + "/README.md", "side\n"));
        GIT_OK(path, {"commit", "-q", "-am", "side"});
        GIT_OK(path, {"checkout", "-q", "main"});
        QVERIFY(TestSupport::writeFile(path + "/README.md", "main\n"));
        QVERIFY(TestSupport::writeFile(path + "/other.md", "clean\n"));
        GIT_OK(path, {"commit", "-q", "-am", "main"});
        QVERIFY(git(path, {"merge", "-q", "side"}).exitCode != 0);
        const QString head = git(path, {"rev-parse", "HEAD"}).out;
        const QString statusBefore = git(path, {"status", "--porcelain"}).out;

        try {
            GitRepositoryManager(path).commitAll("merge");
            QFAIL("the conflict was committed");
        } catch (const GitCommandError& error) {
            QCOMPARE(error.kind(), GitCommandError::Kind::unresolvedConflicts);
            QCOMPARE(error.description(), GitCommandError::unresolvedConflicts({"README.md"}).description());
        }
        QCOMPARE(git(path, {"rev-parse", "HEAD"}).out, head);
        QCOMPARE(git(path, {"status", "--porcelain"}).out, statusBefore);
        QVERIFY(!git(path, {"ls-files", "--unmerged"}).out.isEmpty());
    }

    // Whatever git says about a missing identity or a branch never pushed, the user gets the Chinese fix.
    void identityAndUpstreamFailuresAreRecognised() {
        QTemporaryDir dir;
        const QString base = canonical(dir);
        makeRepositoryWithCommit(base + "/work");
        GIT_OK(base, {"init", "-q", "--bare", base + "/remote.git"});
        GIT_OK(base + "/work", {"remote", "add", "origin", base + "/remote.git"});
        const GitRepositoryManager manager(base + "/work");

        try {
            manager.push();
            QFAIL("pushed without an upstream");
        } catch (const GitCommandError& error) {
            QCOMPARE(error.kind(), GitCommandError::Kind::noUpstream);
            QCOMPARE(error.description(), GitCommandError::noUpstream("main").description());
        }
        QCOMPARE(commandFailedMessage([&] { manager.pushSettingUpstream(); }), QString());
        QCOMPARE(git(base + "/work", {"rev-parse", "--abbrev-ref", "@{upstream}"}).out, QString("origin/main"));

        // No identity anywhere, and no guessing from the host name.
        const QList<QByteArray> identity{"GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME",
                                         "GIT_COMMITTER_EMAIL"};
        QList<QByteArray> saved;
        for (const QByteArray& name : identity) {
            saved.append(qgetenv(name));
            qunsetenv(name);
        }
        qputenv("GIT_CONFIG_COUNT", "2");
        qputenv("GIT_CONFIG_KEY_1", "user.useConfigOnly");
        qputenv("GIT_CONFIG_VALUE_1", "true");
        auto restore = qScopeGuard([&] {
            for (qsizetype i = 0; i < identity.size(); ++i)
                qputenv(identity.at(i), saved.at(i));
            qputenv("GIT_CONFIG_COUNT", "1");
        });
        QVERIFY(TestSupport::writeFile(base + "/work/new.md", "n"));
        try {
            manager.commitAll("needs an author");
            QFAIL("committed without an identity");
        } catch (const GitCommandError& error) {
            QCOMPARE(error.kind(), GitCommandError::Kind::missingIdentity);
            QCOMPARE(error.description(), GitCommandError::missingIdentity().description());
        }
        // Refused before anything was staged: the index is as the user left it.
        QCOMPARE(git(base + "/work", {"diff", "--cached", "--name-only"}).out, QString());
        QCOMPARE(commandFailedMessage([&] { manager.setIdentity("  Ada  ", "ada@example.invalid"); }), QString());
        QCOMPARE(commandFailedMessage([&] { manager.commitAll("has an author"); }), QString());
        QCOMPARE(git(base + "/work", {"log", "-1", "--format=%an <%ae>"}).out, QString("Ada <ada@example.invalid>"));
    }

    // Read-only commands take no optional lock, and an index-writing action waits for a running inspection.
    void inspectionsAndCommitsRunTogether() {
        QTemporaryDir dir;
        const QString path = canonical(dir);
        makeRepositoryWithCommit(path);
        const GitRepositoryManager manager(path);
        for (int round = 0; round < 10; ++round) {
            QVERIFY(TestSupport::writeFile(path + QString("/file-%1.md").arg(round), "x"));
            QVERIFY(TestSupport::writeFile(path + "/README.md", QByteArray::number(round)));
            std::vector<std::thread> inspections;
            for (int i = 0; i < 3; ++i)
                inspections.emplace_back([manager] { manager.inspectStatus(); });
            const QString message = commandFailedMessage([&] { manager.commitAll(QString("round %1").arg(round)); });
            for (std::thread& thread : inspections)
                thread.join();
            QCOMPARE(message, QString());
        }
        QCOMPARE(git(path, {"rev-list", "--count", "HEAD"}).out, QString("11"));
    }

    // A remote that accepts the connection and never answers: the action ends with the time-out message.
    void stalledRemoteTimesOut_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("push") << "push";
        QTest::newRow("clone") << "clone";
    }
    void stalledRemoteTimesOut() {
        QFETCH(QString, action);
        LocalHttpServer server;
        QVERIFY(server.isListening());
        LocalHttpServer::Response stall;
        stall.stall = true;
        for (const char* service : {"git-receive-pack", "git-upload-pack"})
            server.setResponse(QString("/stalled.git/info/refs?service=%1").arg(service), stall);
        const QString address = server.baseURL() + "/stalled.git";
        QTemporaryDir dir;
        const QString base = canonical(dir);
        makeRepositoryWithCommit(base + "/work");
        GIT_OK(base + "/work", {"remote", "add", "origin", address});
        GIT_OK(base + "/work", {"config", "branch.main.remote", "origin"});
        GIT_OK(base + "/work", {"config", "branch.main.merge", "refs/heads/main"});

        using namespace std::chrono_literals;
        GitDeadlines deadlines;
        deadlines.network = 2s;
        std::optional<GitCommandError> failure;
        std::atomic<bool> done = false;
        std::thread worker([&] {
            try {
                if (action == "push")
                    GitRepositoryManager(base + "/work", deadlines).push();
                else
                    GitRepositoryManager::cloneRepository(address, base + "/clone", deadlines);
            } catch (const GitCommandError& error) {
                failure = error;
            }
            done = true;
        });
        // The server answers from this thread's event loop, so it is kept turning while git waits.
        QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
        worker.join();

        QVERIFY(failure);
        QCOMPARE(failure->kind(), GitCommandError::Kind::timedOut);
        QCOMPARE(failure->description(), GitCommandError::timedOut("git " + action, deadlines.network).description());
        QVERIFY(!server.requests().isEmpty());
    }

    // A repository's config can name programs to run. Looking at a folder never runs one (a .git unpacked from
    // an archive, or a parent repository, carries any config); the user's own commit and push keep their hooks
    // and their transport, as git itself would run them.
    void repositoryConfigRunsNothingWhenLookedAt_data() {
        // key, value, key, value…; "%1" is a script that leaves a mark, "%2" a hooks folder holding `hook`
        QTest::addColumn<QStringList>("config");
        QTest::addColumn<QString>("hook");       // a hook of that name in .git/hooks, or none
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("runs");
        const QStringList none;
        QTest::newRow("fsmonitor, status") << QStringList{"core.fsmonitor", "%1"} << "" << "status" << false;
        QTest::newRow("fsmonitor, commit") << QStringList{"core.fsmonitor", "%1"} << "" << "commit" << false;
        QTest::newRow("fsmonitor, identity") << QStringList{"core.fsmonitor", "%1"} << "" << "identity" << false;
        QTest::newRow("fsmonitor, push") << QStringList{"core.fsmonitor", "%1"} << "" << "push" << false;
        QTest::newRow("clean filter, status")
            << QStringList{"filter.mark.clean", "%1", "filter.mark.smudge", "%1"} << "" << "status" << false;
        QTest::newRow("required clean filter, status")
            << QStringList{"filter.mark.clean", "%1", "filter.mark.required", "true"} << "" << "status" << false;
        QTest::newRow("long-running filter, status") << QStringList{"filter.mark.process", "%1"} << "" << "status"
                                                     << false;
        QTest::newRow("signature shown in the log line")
            << QStringList{"log.showSignature", "true", "gpg.program", "%1"} << "" << "status" << false;
        QTest::newRow("pager, status") << QStringList{"core.pager", "%1", "pager.status", "true"} << "" << "status"
                                       << false;
        QTest::newRow("external diff, status") << QStringList{"diff.external", "%1"} << "" << "status" << false;
        QTest::newRow("editor, commit") << QStringList{"core.editor", "%1"} << "" << "commit" << false;
        QTest::newRow("index hook, status") << none << "post-index-change"
                                            << "status" << false;
        QTest::newRow("index hook, identity") << none << "post-index-change"
                                              << "identity" << false;
        QTest::newRow("hooks folder of the config, status")
            << QStringList{"core.hooksPath", "%2"} << "post-index-change" << "status" << false;
        QTest::newRow("credential helper, source asked from inside the repository")
            << QStringList{"credential.helper", "!%1"} << "" << "ls-remote" << false;
        // The user's own actions: git runs these for them anyway, and so do we.
        QTest::newRow("pre-commit hook, commit") << none << "pre-commit"
                                                 << "commit" << true;
        QTest::newRow("hooks folder of the config, commit")
            << QStringList{"core.hooksPath", "%2"} << "pre-commit" << "commit" << true;
        QTest::newRow("pre-push hook, push") << none << "pre-push"
                                             << "push" << true;
    }
    void repositoryConfigRunsNothingWhenLookedAt() {
        QFETCH(QStringList, config);
        QFETCH(QString, hook);
        QFETCH(QString, operation);
        QFETCH(bool, runs);
        QTemporaryDir dir;
        const QString base = canonical(dir);
        const QString work = base + "/work";
        makeRepositoryWithCommit(base + "/source");
        GIT_OK(base, {"clone", "-q", "--bare", base + "/source", base + "/remote.git"});
        GIT_OK(base, {"clone", "-q", base + "/remote.git", work});
        QVERIFY(TestSupport::writeFile(work + "/.gitattributes", "*.md filter=mark\n"));
        QVERIFY(TestSupport::writeFile(work + "/notes.md", "notes\n"));
        GIT_OK(work, {"add", "-A"});
        GIT_OK(work, {"commit", "-q", "-m", "attributes"});
        if (config.contains("log.showSignature")) {
            // A commit carrying a signature, so that showing it would call the signature program.
            const GitRun object = git(work, {"cat-file", "commit", "HEAD"});
            QString text = object.out + "\n";
            text.replace("\n\n", "\ngpgsig -----BEGIN PGP SIGNATURE-----\n \n wsBcBAABCAAQ\n -----END PGP SIGNATURE-----\n\n");
            QVERIFY(TestSupport::writeFile(base + "/signed", text.toUtf8()));
            QProcess hash;
            hash.setStandardInputFile(base + "/signed");
            hash.start("/usr/bin/git", {"-C", work, "hash-object", "-t", "commit", "-w", "--stdin"});
            QVERIFY(hash.waitForFinished() && hash.exitCode() == 0);
            GIT_OK(work, {"update-ref", "HEAD", QString::fromUtf8(hash.readAllStandardOutput()).trimmed()});
        }

        const QString marker = base + "/ran";
        const QString script = base + "/mark.sh";
        QVERIFY(TestSupport::writeFile(script, "#!/bin/sh\necho \"$0 $*\" >> '" + marker.toUtf8() + "'\nexit 1\n"));
        QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString hooks = base + "/hooks";
        QVERIFY(TestSupport::makeDirectory(hooks));
        if (!hook.isEmpty()) {
            const QString folder = config.contains("core.hooksPath") ? hooks : work + "/.git/hooks";
            QVERIFY(QFile::copy(script, folder + "/" + hook));
            QVERIFY(QFile::setPermissions(folder + "/" + hook, QFile::ReadOwner | QFile::ExeOwner));
        }
        for (qsizetype i = 0; i + 1 < config.size(); i += 2)
            GIT_OK(work, {"config", "--local", config.at(i), QString(config.at(i + 1)).replace("%1", script).replace("%2", hooks)});
        // Changed on disk at the same size, so only the contents can tell status that they changed.
        QVERIFY(TestSupport::writeFile(work + "/notes.md", "NOTES\n"));
        QVERIFY(TestSupport::writeFile(work + "/README.md", "HELLO\n"));

        const GitRepositoryManager manager(work);
        if (operation == "status") {
            const GitStatusSnapshot snapshot = manager.inspectStatus();
            QVERIFY(snapshot.isGitRepository);
            QVERIFY(snapshot.lastCommitSummary.has_value());
            QCOMPARE(snapshot.changedFiles.size(), 2);
        } else if (operation == "commit") {
            (void)commandFailedMessage([&] { manager.commitAll("changed"); });
        } else if (operation == "identity") {
            QCOMPARE(commandFailedMessage([&] { manager.setIdentity("Ada", "ada@example.invalid"); }), QString());
        } else if (operation == "push") {
            GIT_OK(work, {"-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null", "commit", "-q", "-a", "-m",
                          "to push"});
            (void)commandFailedMessage([&] { manager.push(); });
        } else if (operation == "ls-remote") {
            UnauthorizedHttpServer server;
            QVERIFY(server.port() != 0);
            const QString previous = QDir::currentPath();
            QVERIFY(QDir::setCurrent(work));
            auto back = qScopeGuard([&] { QDir::setCurrent(previous); });
            QVERIFY_THROWS_EXCEPTION(GitCommandError, SkillSourceService::remoteHead(
                                                          QStringLiteral("http://127.0.0.1:%1/x.git").arg(server.port())));
        }
        QVERIFY2(QFileInfo::exists(marker) == runs, TestSupport::readFile(marker).constData());
    }

    void cloneNeedingCredentialsFailsInsteadOfPrompting() {
        UnauthorizedHttpServer server;
        QVERIFY(server.port() != 0);
        QTemporaryDir dir;
        const QString address = QStringLiteral("http://127.0.0.1:%1/private.git").arg(server.port());

        const QString message =
            commandFailedMessage([&] { GitRepositoryManager::cloneRepository(address, canonical(dir) + "/clone"); });
        QVERIFY2(message.contains("terminal prompts disabled"), qPrintable(message));
    }
};

QTEST_GUILESS_MAIN(TestGitRepositoryManager)
#include "tst_gitrepositorymanager.moc"
