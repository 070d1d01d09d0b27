#include "core/base/BoundedProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <thread>

#include <sys/types.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

BoundedProcess::Result shell(const QString& script, std::chrono::milliseconds deadline = 60s) {
    BoundedProcess::Options options;
    options.deadline = deadline;
    options.environment = {{QStringLiteral("CORVALA_PROBE"), QStringLiteral("set")}};
    return BoundedProcess::run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, options);
}

bool processExists(pid_t pid) {
    return ::kill(pid, 0) == 0;
}

} // namespace

class TestBoundedProcess : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { BoundedProcess::acceptNewChildren(); }

    void runsWithNullInputAndDrainsBothPipes() {
        // Far more than a pipe holds on each stream: a runner that reads one after the other would stall.
        const BoundedProcess::Result result = shell(
            QStringLiteral("cat; head -c 300000 /dev/zero | tr '\\0' o; head -c 300000 /dev/zero | tr '\\0' e >&2;"
                           " echo \"$CORVALA_PROBE\"; exit 3"));
        QCOMPARE(result.outcome, BoundedProcess::Result::Outcome::exited);
        QCOMPARE(result.exitStatus, 3);
        QCOMPARE(result.standardOutput, QByteArray(300000, 'o') + "set\n");
        QCOMPARE(result.standardError, QByteArray(300000, 'e'));
        QVERIFY(!result.succeeded());
    }

    void hasNoControllingTerminal() {
        const BoundedProcess::Result result =
            shell(QStringLiteral("if (exec 3</dev/tty) 2>/dev/null; then echo terminal; else echo none; fi"));
        QCOMPARE(result.standardOutput.trimmed(), QByteArray("none"));
    }

    void missingProgramFailsToStart() {
        const BoundedProcess::Result result =
            BoundedProcess::run(QStringLiteral("/nonexistent/program"), {}, BoundedProcess::Options());
        QCOMPARE(result.outcome, BoundedProcess::Result::Outcome::failedToStart);
        QVERIFY(!result.startError.isEmpty());
    }

    // Past the deadline, or when the program is told to stop, the child and everything it started are ended.
    void childAndItsHelpersAreEnded_data() {
        QTest::addColumn<bool>("byDeadline");
        QTest::addColumn<bool>("ignoresTerm");
        QTest::newRow("deadline") << true << false;
        QTest::newRow("deadline, SIGTERM ignored") << true << true;
        QTest::newRow("endAll") << false << false;
    }
    void childAndItsHelpersAreEnded() {
        QFETCH(bool, byDeadline);
        QFETCH(bool, ignoresTerm);
        QTemporaryDir dir;
        const QString pidFile = dir.filePath(QStringLiteral("helper.pid"));
        // A helper in the background, as git starts git-remote-http: it must not outlive the run.
        const QString script = QStringLiteral("%1sleep 300 & echo $! > '%2'; wait")
                                   .arg(ignoresTerm ? QStringLiteral("trap '' TERM; ") : QString(), pidFile);

        BoundedProcess::Result result;
        std::thread runner([&] { result = shell(script, byDeadline ? 1s : 600s); });
        if (!byDeadline) {
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pidFile).size() > 0, 20000);
            BoundedProcess::endAll();
        }
        runner.join();

        QCOMPARE(result.outcome,
                 byDeadline ? BoundedProcess::Result::Outcome::timedOut : BoundedProcess::Result::Outcome::interrupted);
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const pid_t helper = file.readAll().trimmed().toInt();
        QVERIFY(helper > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!processExists(helper), 20000);
    }

    void nothingStartsOnceEnding() {
        BoundedProcess::endAll();
        QTemporaryDir dir;
        const QString marker = dir.filePath(QStringLiteral("ran"));
        const BoundedProcess::Result result = shell(QStringLiteral("touch '%1'").arg(marker));
        QCOMPARE(result.outcome, BoundedProcess::Result::Outcome::interrupted);
        QVERIFY(!QFileInfo::exists(marker));

        BoundedProcess::acceptNewChildren();
        QVERIFY(shell(QStringLiteral("touch '%1'").arg(marker)).succeeded());
        QVERIFY(QFileInfo::exists(marker));
    }
};

QTEST_GUILESS_MAIN(TestBoundedProcess)
#include "tst_boundedprocess.moc"
