// Signals in the middle of a command: the children end, the temporary folders go, the exit status says why.

#include "CliFixture.h"
#include "LocalHttpServer.h"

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
};

QTEST_GUILESS_MAIN(TestCommandLineInterrupts)
#include "tst_commandline_interrupts.moc"
