// Shared files changed by several writers at once: the bounded folder lock, the compare-and-swap edit of files
// other programs write too, and every read-modify-write of a shared file run from many threads at once.

#include "core/base/CorvalaError.h"
#include "core/config/AppSettingsStore.h"
#include "core/config/PluginConfigManager.h"
#include "core/config/ProjectStore.h"
#include "core/fs/FileLock.h"
#include "core/fs/Paths.h"
#include "core/registry/SkillSourceLedger.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

constexpr std::chrono::milliseconds shortWait{200};

// Runs `change(index)` for indexes 0..threads*perThread-1, `threads` at a time, and returns what failed.
QStringList runInThreads(int threads, int perThread, const std::function<void(int)>& change) {
    std::mutex mutex;
    QStringList failures;
    std::vector<std::thread> running;
    for (int thread = 0; thread < threads; ++thread) {
        running.emplace_back([&, thread] {
            for (int step = 0; step < perThread; ++step) {
                try {
                    change(thread * perThread + step);
                } catch (const CorvalaError& error) {
                    const std::lock_guard guard(mutex);
                    failures.append(error.description());
                }
            }
        });
    }
    for (std::thread& thread : running)
        thread.join();
    return failures;
}

QString key(int index) {
    return QStringLiteral("p%1@m").arg(index, 3, 10, QLatin1Char('0'));
}

ino_t inodeOf(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_ino;
}

} // namespace

class TestFileLock : public QObject {
    Q_OBJECT

private slots:
    // Whoever holds the lock, the next one waits a bounded time and then says so, having changed nothing; once
    // the holder is gone the lock is free again.
    void waitIsBoundedWhileAnotherHolderKeepsIt_data() {
        QTest::addColumn<bool>("otherProcess");
        QTest::newRow("another thread's descriptor") << false;
        QTest::newRow("another process") << true;
    }
    void waitIsBoundedWhileAnotherHolderKeepsIt() {
        QFETCH(bool, otherProcess);
        QTemporaryDir dir;
        const QString folder = dir.path();
        std::unique_ptr<FileLock> held;
        QProcess holder;
        if (otherProcess) {
            // The shell opens the folder on descriptor 9, locks it with flock(1) and becomes `sleep`, so the one
            // process that holds the lock is the one ended below.
            if (!QFileInfo::exists("/usr/bin/flock"))
                QSKIP("flock(1) is not installed");
            holder.start("/bin/sh",
                         {"-c", "exec 9<\"$1\" && /usr/bin/flock -x 9 && echo held && exec sleep 120", "sh", folder});
            QVERIFY(holder.waitForReadyRead(30000));
            QCOMPARE(holder.readAllStandardOutput(), QByteArray("held\n"));
        } else {
            held = std::make_unique<FileLock>(folder);
        }

        try {
            FileLock waiting(folder, shortWait);
            QFAIL("the lock was taken while another holder kept it");
        } catch (const PlatformError& error) {
            QVERIFY2(error.description().contains(folder), qPrintable(error.description()));
        }
        QVERIFY(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

        held.reset();
        if (otherProcess) {
            holder.kill();
            QVERIFY(holder.waitForFinished());
        }
        FileLock free(folder, shortWait);
    }

    void lockOfAMissingFolderFails() {
        QTemporaryDir dir;
        QVERIFY_THROWS_EXCEPTION(FileSystemError, FileLock(dir.filePath("missing")));
    }

    // The edit of a file another program writes too (an agent's settings): a write that lands between our read
    // and our rename is kept and our change is made again on top of it; a program that never stops writing wins,
    // and we report it; an edit that refuses, or changes nothing, writes nothing.
    void editOfAFileOthersWriteKeepsTheirWrite_data() {
        QTest::addColumn<int>("otherWrites"); // how many of our attempts another program's write overtakes
        QTest::addColumn<QString>("outcome"); // "edited", "gave up", "refused", "unchanged"
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("no other writer") << 0 << "edited" << QByteArray("start+ours");
        QTest::newRow("one write overtakes ours") << 1 << "edited" << QByteArray("theirs-1+ours");
        QTest::newRow("three writes overtake ours") << 3 << "edited" << QByteArray("theirs-3+ours");
        QTest::newRow("a writer that never stops") << 1000 << "gave up" << QByteArray("theirs-8");
        QTest::newRow("our edit refuses") << 0 << "refused" << QByteArray("start");
        QTest::newRow("our edit changes nothing") << 0 << "unchanged" << QByteArray("start");
    }
    void editOfAFileOthersWriteKeepsTheirWrite() {
        QFETCH(int, otherWrites);
        QFETCH(QString, outcome);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        const QString file = dir.filePath("settings.json");
        QVERIFY(TestSupport::writeFile(file, "start"));
        const ino_t before = inodeOf(file);
        int attempts = 0;
        const auto change = [&](const QByteArray& current) -> QByteArray {
            ++attempts;
            if (outcome == "refused")
                throw PluginConfigError::uneditableConfig(file);
            if (outcome == "unchanged")
                return current;
            // The other program writes after we read and before we rename, the worst moment for us.
            if (attempts <= otherWrites)
                TestSupport::writeFile(file, "theirs-" + QByteArray::number(attempts));
            return current + "+ours";
        };
        if (outcome == "edited") {
            SharedFile::edit(file, change);
            QCOMPARE(attempts, otherWrites + 1);
        } else if (outcome == "gave up") {
            QVERIFY_THROWS_EXCEPTION(PlatformError, SharedFile::edit(file, change));
        } else if (outcome == "refused") {
            QVERIFY_THROWS_EXCEPTION(PluginConfigError, SharedFile::edit(file, change));
        } else {
            SharedFile::edit(file, change);
        }
        QCOMPARE(TestSupport::readFile(file), expected);
        if (outcome == "refused" || outcome == "unchanged")
            QCOMPARE(inodeOf(file), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"settings.json"});
    }

    // Every read-modify-write of a shared file, run by four threads at once with a descriptor each (the window's
    // worker pools): every change survives.
    void changesFromManyThreadsAreAllKept_data() {
        QTest::addColumn<QString>("file");
        for (const char* file :
             {"projects", "source records", "custom agents", "hidden agents", "claude plugins", "codex plugins"})
            QTest::newRow(file) << file;
    }
    void changesFromManyThreadsAreAllKept() {
        QFETCH(QString, file);
        constexpr int threads = 4;
        constexpr int perThread = 25;
        constexpr int total = threads * perThread;
        QTemporaryDir dir;
        const QString home = dir.path();
        const QString settingsFile = home + "/.config/Corvala/Corvala.conf";
        std::function<void(int)> change;
        std::function<int()> survivors;

        if (file == "projects") {
            const QString path = home + "/.local/share/Corvala/projects.json";
            change = [path](int index) {
                ProjectStore(path).update([index](QList<ProjectItem>& projects) {
                    projects.append(ProjectItem(QStringLiteral("/work/project-%1").arg(index)));
                });
            };
            survivors = [path] { return int(ProjectStore(path).load().size()); };
        } else if (file == "source records") {
            const QString root = home + "/skills";
            QVERIFY(TestSupport::makeDirectory(root));
            change = [root](int index) {
                SkillSourceLedger::change(root, [index](SkillSourceLedger& ledger) {
                    SkillSourceRecord record;
                    record.folder = QStringLiteral("team/skill-%1").arg(index);
                    record.source = QStringLiteral("acme/tools");
                    record.skillId = QStringLiteral("skill-%1").arg(index);
                    record.commit = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
                    record.contentHash = QStringLiteral("hash");
                    ledger.insert(record);
                });
            };
            survivors = [root] { return int(SkillSourceLedger::load(root).records().size()); };
        } else if (file == "custom agents" || file == "hidden agents") {
            const bool custom = file == "custom agents";
            change = [settingsFile, home, custom](int index) {
                QSettings settings(settingsFile, QSettings::IniFormat);
                AppSettingsStore store(&settings, home);
                if (custom)
                    store.addCustomAgent(QStringLiteral("Agent %1").arg(index), "AG",
                                         home + QStringLiteral("/agent-%1").arg(index), {});
                else
                    store.setAgentEnabled(false, QStringLiteral("agent-%1").arg(index));
            };
            survivors = [settingsFile, home, custom] {
                QSettings settings(settingsFile, QSettings::IniFormat);
                const AppSettingsStore store(&settings, home);
                return int(custom ? store.customAgents().size() : store.disabledAgentIDs().size());
            };
        } else {
            const bool claude = file == "claude plugins";
            QByteArray content;
            if (claude) {
                content = "{\n  \"enabledPlugins\": {}\n}\n";
            } else {
                for (int index = 0; index < total; ++index)
                    content += "[plugins.\"" + key(index).toUtf8() + "\"]\nenabled = false\n\n";
            }
            QVERIFY(
                TestSupport::writeFile(home + (claude ? "/.claude/settings.json" : "/.codex/config.toml"), content));
            change = [home, claude](int index) {
                const PluginConfigManager manager(home);
                if (claude)
                    manager.setClaudePluginEnabled(key(index), true);
                else
                    manager.setCodexPluginEnabled(key(index), true);
            };
            survivors = [home, claude] {
                const PluginConfigManager manager(home);
                const QList<PluginItem> plugins = claude ? manager.loadClaudePlugins() : manager.loadCodexPlugins();
                return int(std::count_if(plugins.cbegin(), plugins.cend(),
                                         [](const PluginItem& plugin) { return plugin.isEnabled; }));
            };
        }

        const QStringList failures = runInThreads(threads, perThread, change);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
        int survived = 0;
        QVERIFY_THROWS_NO_EXCEPTION(survived = survivors());
        QCOMPARE(survived, total);
    }
};

QTEST_GUILESS_MAIN(TestFileLock)
#include "tst_filelock.moc"
