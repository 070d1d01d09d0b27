// Signals in the middle of a command: the children end, the temporary folders go, the exit status says why.

#include "tests/cli/CliFixture.h"
#include "tests/support/LocalHttpServer.h"

#include <QDir>

#include <csignal>

namespace {

// Processes whose command line mentions `needle`, zombies left out: a child that ended but whose parent has not
// reaped it yet is gone for every purpose here.
QList<qint64> runningProcessesMentioning(const QByteArray& needle) {
    QList<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!commandLine.open(QIODevice::ReadOnly) || !commandLine.readAll().contains(needle))
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray status = stat.readAll();
        const qsizetype close = status.lastIndexOf(')');
        if (close < 0 || status.mid(close + 2, 1) != "Z")
            found.append(pid);
    }
    return found;
}

// The state letter of /proc/<pid>/stat ('T' when stopped), or 0.
char processState(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray status = stat.readAll();
    const qsizetype close = status.lastIndexOf(')');
    return close < 0 || close + 2 >= status.size() ? 0 : status.at(close + 2);
}

} // namespace

class TestCommandLineInterrupts : public QObject {
    Q_OBJECT

private slots:
    void signalDuringRegistryInstallEndsTheCloneAndCleansUp_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void signalDuringRegistryInstallEndsTheCloneAndCleansUp() {
        QFETCH(int, signal);
        CliFixture fixture;
        LocalHttpServer server;
        QVERIFY(server.isListening());
        // The code host accepts the clone's first request and never answers it.
        LocalHttpServer::Response stall;
        stall.stall = true;
        server.setResponse("/acme/tools.git/info/refs?service=git-upload-pack", stall);
        fixture.environment().insert("CORVALA_GITHUB_URL", server.baseURL() + "/");
        const QString temporary = fixture.path("tmp");
        QVERIFY(QDir().mkpath(temporary));
        fixture.environment().insert("TMPDIR", temporary);
        fixture.addSkill("writing", "poet", "Poet");

        QProcess corvala;
        corvala.setProcessEnvironment(fixture.environment());
        corvala.setWorkingDirectory(fixture.home.path());
        corvala.start(CORVALA_EXECUTABLE, {"registry", "install", "acme/tools/lint"});
        QVERIFY(corvala.waitForStarted());
        // The clone is under way once the server has its request; every git process of it names the server.
        QTRY_VERIFY_WITH_TIMEOUT(!server.requests().isEmpty(), 60000);
        const QByteArray address = server.baseURL().toUtf8();
        QTRY_VERIFY_WITH_TIMEOUT(!runningProcessesMentioning(address).isEmpty(), 60000);
        QCOMPARE(QDir(temporary).entryList({"CorvalaRegistryInstall-*"}, QDir::AllEntries | QDir::Hidden).size(), 1);

        QCOMPARE(::kill(static_cast<pid_t>(corvala.processId()), signal), 0);
        QVERIFY(CliFixture::waitForExit(corvala));

        QCOMPARE(corvala.exitStatus(), QProcess::NormalExit);
        QCOMPARE(corvala.exitCode(), 128 + signal);
        QCOMPARE(QString::fromUtf8(corvala.readAllStandardError()), QString("Git 操作已中断：git clone\n"));
        QCOMPARE(QDir(temporary).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QVERIFY(!QFileInfo::exists(fixture.root() + "/registry/lint"));
        QTRY_COMPARE_WITH_TIMEOUT(runningProcessesMentioning(address), QList<qint64>(), 20000);
    }

    // With no child to end, the first signal still stops a batch: the skill in hand is finished, the rest are
    // left as they were, and the exit status says why. The program is held (SIGSTOP) once the batch has begun,
    // so the signal lands in its middle whatever the machine's speed.
    void signalStopsABatchAfterTheSkillInHand_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("command");
        QTest::newRow("SIGINT, enable") << int(SIGINT) << "enable";
        QTest::newRow("SIGTERM, enable") << int(SIGTERM) << "enable";
        QTest::newRow("SIGINT, disable") << int(SIGINT) << "disable";
    }
    void signalStopsABatchAfterTheSkillInHand() {
        QFETCH(int, signal);
        QFETCH(QString, command);
        CliFixture fixture;
        const int total = 3000;
        for (int i = 0; i < total; ++i)
            fixture.addSkill("bulk", QStringLiteral("s%1").arg(i, 4, 10, QLatin1Char('0')), "S");
        const QString agentFolder = fixture.path(".claude/skills");
        const auto links = [&] {
            return QDir(agentFolder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
                .size();
        };
        const bool enabling = command == "enable";
        if (!enabling)
            RUN_OK(fixture.run({"enable", "--all", "--agent", "claude"}));
        const auto started = [&] { return enabling ? links() > 0 : links() < total; };

        QProcess corvala;
        corvala.setProcessEnvironment(fixture.environment());
        corvala.setWorkingDirectory(fixture.home.path());
        corvala.start(CORVALA_EXECUTABLE, {command, "--all", "--agent", "claude"});
        QVERIFY(corvala.waitForStarted());
        const pid_t pid = static_cast<pid_t>(corvala.processId());
        while (!started() && corvala.state() != QProcess::NotRunning) {
        }
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        QTRY_VERIFY_WITH_TIMEOUT(processState(pid) == 'T', 20000);
        const qsizetype held = links();
        QVERIFY2(enabling ? held < total : held > 0, "the batch ended before it could be held");

        QCOMPARE(::kill(pid, signal), 0);
        QCOMPARE(::kill(pid, SIGCONT), 0);
        QVERIFY(CliFixture::waitForExit(corvala));
        QCOMPARE(corvala.exitStatus(), QProcess::NormalExit);
        QCOMPARE(corvala.exitCode(), 128 + signal);
        const qsizetype after = links();
        // At most the skill in hand was finished after the signal.
        QVERIFY2(enabling ? (after >= held && after <= held + 1) : (after <= held && after >= held - 1),
                 qPrintable(QStringLiteral("held at %1, ended at %2").arg(held).arg(after)));
        const QString errors = QString::fromUtf8(corvala.readAllStandardError());
        QVERIFY2(errors.contains(QStringLiteral("已中断：其余 %1 项未处理").arg(enabling ? total - after : after)),
                 qPrintable(errors));
    }
};

QTEST_GUILESS_MAIN(TestCommandLineInterrupts)
#include "tst_commandline_interrupts.moc"
