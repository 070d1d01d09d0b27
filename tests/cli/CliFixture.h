#pragma once

#include "core/fs/Paths.h"
#include "tests/support/TestSupport.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QTimer>

#include <memory>

// What one run of the real `corvala` binary left behind.
struct CliResult {
    int exitCode = -1;
    bool finished = false;
    QByteArray out;
    QByteArray err;

    QString outText() const { return QString::fromUtf8(out); }
    QString errText() const { return QString::fromUtf8(err); }
    QJsonDocument document() const { return QJsonDocument::fromJson(out); }
    QJsonObject object() const { return document().object(); }
    QJsonArray array() const { return document().array(); }
    // For QVERIFY2: what the program said, when a check fails.
    QByteArray describe() const {
        return "exit " + QByteArray::number(exitCode) + "\nstdout:\n" + out + "\nstderr:\n" + err;
    }
};

// A fake home (HOME, XDG_CONFIG_HOME, XDG_DATA_HOME) with the repository at <home>/skills, and the binary run
// against it as a child process. The registry and code-host addresses point at a port nobody listens on unless a
// test gives its local server, so no run ever reaches the internet.
class CliFixture {
public:
    CliFixture() {
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert("HOME", home.path());
        m_environment.insert("XDG_CONFIG_HOME", home.filePath(".config"));
        m_environment.insert("XDG_DATA_HOME", home.filePath(".local/share"));
        m_environment.insert("CORVALA_REGISTRY_URL", "http://127.0.0.1:9");
        m_environment.insert("CORVALA_GITHUB_URL", "http://127.0.0.1:9/");
        m_environment.insert("CORVALA_RAW_URL", "http://127.0.0.1:9/");
        m_environment.insert("NO_COLOR", "1");
        m_environment.insert("LC_ALL", "C.UTF-8");
        m_environment.insert("GIT_CONFIG_NOSYSTEM", "1");
        m_environment.insert("GIT_AUTHOR_NAME", "Corvala Test");
        m_environment.insert("GIT_AUTHOR_EMAIL", "test@example.invalid");
        m_environment.insert("GIT_COMMITTER_NAME", "Corvala Test");
        m_environment.insert("GIT_COMMITTER_EMAIL", "test@example.invalid");
    }

    FakeHome home;

    QString path(const QString& relative) const { return home.filePath(relative); }
    QString root() const { return path("skills"); }
    QProcessEnvironment& environment() { return m_environment; }

    // <root>/<group>/<directory>/SKILL.md with a front matter and a body.
    QString addSkill(const QString& group, const QString& directory, const QString& name,
                     const QString& description = {}, const QString& body = "# Body\n") const {
        const QString skillDirectory = root() + "/" + group + "/" + directory;
        QByteArray text = "---\nname: " + name.toUtf8() + "\n";
        if (!description.isEmpty())
            text += "description: " + description.toUtf8() + "\n";
        text += "---\n" + body.toUtf8();
        TestSupport::writeFile(skillDirectory + "/SKILL.md", text);
        return skillDirectory;
    }

    // Waits through the event loop, so a local HTTP server living in this thread can answer the child.
    CliResult run(const QStringList& arguments, const QString& workingDirectory = {}) {
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.setWorkingDirectory(workingDirectory.isEmpty() ? home.path() : workingDirectory);
        process.start(CORVALA_EXECUTABLE, arguments);
        CliResult result;
        if (!process.waitForStarted())
            return result;
        result.finished = waitForExit(process);
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }

    // A generous bound that only ends a hung child; nothing here measures speed.
    static bool waitForExit(QProcess& process) {
        if (process.state() == QProcess::NotRunning)
            return true;
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
            return false;
        }
        return true;
    }

    static QStringList lines(const QString& text) { return text.split('\n', Qt::SkipEmptyParts); }

private:
    QProcessEnvironment m_environment;
};

// Runs once and fails the test with everything the program printed unless it exited with 0.
#define RUN_OK(expression)                                                                                             \
    do {                                                                                                               \
        const CliResult runOkResult = (expression);                                                                    \
        QVERIFY2(runOkResult.finished&& runOkResult.exitCode == 0, runOkResult.describe().constData());                \
    } while (false)
