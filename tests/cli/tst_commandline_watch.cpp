// watch: another process changes the disk; the running command prints one line per reload.

#include "tests/cli/CliFixture.h"

#include <QRegularExpression>

namespace {

// `corvala watch` running in the background, its output gathered as it comes.
class RunningWatch {
public:
    RunningWatch(CliFixture& fixture, const QStringList& extra) {
        m_process.setProcessEnvironment(fixture.environment());
        m_process.setWorkingDirectory(fixture.home.path());
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                         [this] { m_out += m_process.readAllStandardOutput(); });
        QObject::connect(&m_process, &QProcess::readyReadStandardError,
                         [this] { m_err += m_process.readAllStandardError(); });
        m_process.start(CORVALA_EXECUTABLE, QStringList({"watch"}) + extra);
    }
    ~RunningWatch() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    QProcess& process() { return m_process; }
    QStringList lines() const { return QString::fromUtf8(m_out).split('\n', Qt::SkipEmptyParts); }
    QString errors() const { return QString::fromUtf8(m_err); }

private:
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

// Another process, as a user's shell or a sync tool would be.
bool shell(const QString& script) {
    return QProcess::execute("/bin/sh", {"-c", script}) == 0;
}

QString quoted(const QString& path) {
    return "'" + path + "'";
}

QJsonObject reloadLine(int skills) {
    return QJsonObject{{"event", "reload"}, {"skills", skills}};
}

} // namespace

class TestCommandLineWatch : public QObject {
    Q_OBJECT

private slots:
    void oneLinePerBurstOfChanges() {
        CliFixture fixture;
        fixture.addSkill("writing", "poet", "Poet");
        QVERIFY(TestSupport::makeDirectory(fixture.path(".claude/skills")));
        // Prepared outside and moved in whole, so each skill appears complete in one step.
        for (const char* name : {"alpha", "beta", "gamma"})
            QVERIFY(TestSupport::writeFile(fixture.path(QString("staging/") + name + "/SKILL.md"),
                                           QByteArray("---\nname: ") + name + "\n---\n"));

        RunningWatch watch(fixture, {"--json"});
        QVERIFY(watch.process().waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(watch.errors().contains("Watching"), 60000);
        QCOMPARE(watch.lines(), QStringList());

        const QString group = fixture.root() + "/writing";
        QVERIFY(shell("mv " + quoted(fixture.path("staging/alpha")) + " " + quoted(group) + " && mv " +
                      quoted(fixture.path("staging/beta")) + " " + quoted(group) + " && mv " +
                      quoted(fixture.path("staging/gamma")) + " " + quoted(group) + " && ln -s " +
                      quoted(group + "/alpha") + " " + quoted(fixture.path(".claude/skills/alpha"))));
        QTRY_VERIFY_WITH_TIMEOUT(!watch.lines().isEmpty(), 60000);

        // A second burst, told apart by its count: had the first burst printed twice, the extra line would
        // stand before this one.
        QVERIFY(shell("rm -r " + quoted(group + "/alpha") + " " + quoted(group + "/beta")));
        QTRY_VERIFY_WITH_TIMEOUT(watch.lines().size() >= 2 && watch.lines().last().contains("\"skills\":2"), 60000);

        QStringList expected{QJsonDocument(reloadLine(4)).toJson(QJsonDocument::Compact),
                             QJsonDocument(reloadLine(2)).toJson(QJsonDocument::Compact)};
        QCOMPARE(watch.lines(), expected);

        // Interrupted, it ends like any command that did its work.
        watch.process().terminate();
        QVERIFY(CliFixture::waitForExit(watch.process()));
        QCOMPARE(watch.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(watch.process().exitCode(), 0);
    }

    void textLinesSayTheCount() {
        CliFixture fixture;
        fixture.addSkill("writing", "poet", "Poet");
        RunningWatch watch(fixture, {});
        QVERIFY(watch.process().waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(watch.errors().contains("Watching"), 60000);

        QVERIFY(shell("mkdir -p " + quoted(fixture.path("staging/essay")) +
                      " && printf -- '---\\nname: Essay\\n---\\n' > " + quoted(fixture.path("staging/essay/SKILL.md")) +
                      " && mv " + quoted(fixture.path("staging/essay")) + " " + quoted(fixture.root() + "/writing")));
        QTRY_VERIFY_WITH_TIMEOUT(!watch.lines().isEmpty(), 60000);
        QVERIFY2(
            QRegularExpression("^\\d\\d:\\d\\d:\\d\\d  reloaded  2 个 Skill$").match(watch.lines().first()).hasMatch(),
            qPrintable(watch.lines().first()));
    }
};

QTEST_GUILESS_MAIN(TestCommandLineWatch)
#include "tst_commandline_watch.moc"
