#include "tests/support/UnprivilegedRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <cstdio>
#include <ftw.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The child's own way of saying it could not give up root; QTest never exits with it.
constexpr int cannotChangeUser = 97;

struct Account {
    uid_t uid = 65534;
    gid_t gid = 65534;
};

Account nobody() {
    Account account;
    if (const passwd* entry = ::getpwnam("nobody")) {
        account.uid = entry->pw_uid;
        account.gid = entry->pw_gid;
    }
    return account;
}

// Every folder from the root down may be searched by others, so nobody reaches what root puts inside.
bool searchableByOthers(const QString& canonicalPath) {
    QString current = canonicalPath;
    for (;;) {
        struct stat info;
        if (::stat(QFile::encodeName(current).constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            (info.st_mode & S_IXOTH) == 0)
            return false;
        if (current == QLatin1String("/"))
            return true;
        current = QFileInfo(current).path();
    }
}

// $TMPDIR first; the usual world-writable folders when it is private (under /root) or cannot run programs.
QStringList candidateFolders() {
    QStringList folders;
    const QStringList wanted{QDir::tempPath(), QStringLiteral("/tmp"), QStringLiteral("/var/tmp"),
                             QStringLiteral("/dev/shm")};
    for (const QString& folder : wanted) {
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (!canonical.isEmpty() && !folders.contains(canonical) && searchableByOthers(canonical))
            folders.append(canonical);
    }
    return folders;
}

// The child's tests may leave names that are not UTF-8 behind, which QDir cannot remove: walk the bytes.
struct RemovedOnExit {
    QByteArray path;
    ~RemovedOnExit() {
        if (!path.isEmpty())
            ::nftw(
                path.constData(), [](const char* entry, const struct stat*, int, FTW*) { return ::remove(entry); }, 16,
                FTW_DEPTH | FTW_PHYS);
    }
};

bool setMode(const QString& path, mode_t mode) {
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

struct ChildRun {
    bool started = false;
    bool finished = false;
    bool exitedNormally = false;
    int exitCode = -1;
    QString output;
    QString whyNotStarted;
};

ChildRun runIn(const QString& folder, const QString& selector, const Account& account) {
    ChildRun run;
    QTemporaryDir place(folder + QStringLiteral("/corvala-unprivileged-XXXXXX"));
    place.setAutoRemove(false);
    const RemovedOnExit removal{place.isValid() ? QFile::encodeName(place.path()) : QByteArray()};
    const QString original = QCoreApplication::applicationFilePath();
    const QString binary = place.filePath(QFileInfo(original).fileName());
    const QString scratch = place.filePath(QStringLiteral("tmp"));
    if (!place.isValid() || !setMode(place.path(), 0755) || !QFile::copy(original, binary) || !setMode(binary, 0755) ||
        !QDir().mkdir(scratch) || !setMode(scratch, 01777)) {
        run.whyNotStarted = QStringLiteral("cannot prepare a copy of the test in ") + folder;
        return run;
    }

    // Variables that may name folders of root's are dropped or moved to the scratch folder.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), scratch);
    environment.insert(QStringLiteral("HOME"), scratch);
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        environment.remove(QString::fromLatin1(name));

    QProcess child;
    child.setProgram(binary);
    child.setArguments({selector});
    child.setWorkingDirectory(scratch);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setChildProcessModifier([account] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(account.gid) != 0 || ::setuid(account.uid) != 0)
            ::_exit(cannotChangeUser);
    });
    child.start();
    if (!child.waitForStarted(30000)) {
        run.whyNotStarted = folder + QStringLiteral(": ") + child.errorString();
        return run;
    }
    run.started = true;
    // Generous: it only ends a child that hangs.
    run.finished = child.waitForFinished(180000);
    if (!run.finished) {
        child.kill();
        child.waitForFinished(30000);
    }
    run.exitedNormally = child.exitStatus() == QProcess::NormalExit;
    run.exitCode = child.exitCode();
    run.output = QString::fromLocal8Bit(child.readAll());
    return run;
}

} // namespace

bool UnprivilegedRun::needed() {
    return ::geteuid() == 0;
}

void UnprivilegedRun::rerunCurrentTest() {
    const QString function = QString::fromUtf8(QTest::currentTestFunction());
    const QString tag = QString::fromUtf8(QTest::currentDataTag());
    const QString selector = tag.isEmpty() ? function : function + QLatin1Char(':') + tag;
    // How QTest names this function and row in its report lines.
    const QString subject = QStringLiteral("::") + function + QLatin1Char('(') + tag + QLatin1Char(')');

    QStringList whyNot;
    for (const QString& folder : candidateFolders()) {
        const ChildRun run = runIn(folder, selector, nobody());
        if (!run.started) {
            whyNot.append(run.whyNotStarted);
            continue;
        }
        if (!run.finished)
            QFAIL(qPrintable(QStringLiteral("the run as nobody did not end:\n") + run.output));
        if (run.exitedNormally && run.exitCode == cannotChangeUser)
            QSKIP("root may not become nobody here");
        // The loader could not reach a library the build tree holds: the copy cannot run as nobody at all.
        if (run.exitedNormally && run.exitCode == 127 &&
            run.output.contains(QLatin1String("loading shared libraries"))) {
            whyNot.append(folder + QStringLiteral(": ") + run.output.trimmed());
            continue;
        }

        const QStringList lines = run.output.split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            if (line.startsWith(QLatin1String("SKIP   : ")) && line.contains(subject)) {
                const QString reason = line.mid(line.indexOf(subject) + subject.size()).trimmed();
                QSKIP(qPrintable(QStringLiteral("as nobody: ") + reason));
            }
        }
        const bool passed = std::any_of(lines.cbegin(), lines.cend(), [&](const QString& line) {
            return line.startsWith(QLatin1String("PASS   : ")) && line.contains(subject);
        });
        QVERIFY2(run.exitedNormally && run.exitCode == 0 && passed,
                 qPrintable(QStringLiteral("the run as nobody did not pass:\n") + run.output));
        return;
    }
    QSKIP(qPrintable(
        QStringLiteral("no copy of the test could start as nobody: ") +
        (whyNot.isEmpty() ? QStringLiteral("no folder that others may search") : whyNot.join(QStringLiteral("; ")))));
}
