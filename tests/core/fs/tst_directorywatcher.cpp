#include "core/fs/DirectoryWatcher.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Generous on purpose: the machine is shared and a slow turn must not fail a test.
constexpr int waitTimeout = 20000;

// Counts notifications and remembers when and where the last one ran.
struct Recorder {
    std::atomic<int> count{0};
    std::atomic<Clock::rep> lastCall{0};
    std::atomic<bool> ranOnCallerThread{false};
    const std::thread::id callerThread = std::this_thread::get_id();
    std::mutex callsMutex;
    std::vector<Clock::time_point> calls;

    std::function<void()> callback() {
        return [this] {
            const Clock::time_point now = Clock::now();
            lastCall = now.time_since_epoch().count();
            {
                std::lock_guard lock(callsMutex);
                calls.push_back(now);
            }
            if (std::this_thread::get_id() == callerThread)
                ranOnCallerThread = true;
            ++count;
        };
    }
    Clock::time_point lastCallTime() const { return Clock::time_point(Clock::duration(lastCall.load())); }
    std::vector<Clock::time_point> callTimes() {
        std::lock_guard lock(callsMutex);
        return calls;
    }
};

quint64 inodeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_ino;
}

// The inodes this process's inotify instances watch, as the kernel lists them: what the watcher really holds,
// without any hook into it.
QSet<quint64> watchedInodes() {
    QSet<quint64> inodes;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString& name : descriptors.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const ssize_t length =
            ::readlink(QFile::encodeName(descriptors.filePath(name)).constData(), target, sizeof target - 1);
        if (length <= 0 || QByteArray(target, length) != "anon_inode:inotify")
            continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") + name);
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : info.readAll().split('\n')) {
            if (!line.startsWith("inotify wd:"))
                continue;
            const qsizetype at = line.indexOf(" ino:");
            if (at < 0)
                continue;
            const QByteArray field = line.mid(at + 5, line.indexOf(' ', at + 5) - (at + 5));
            inodes.insert(field.toULongLong(nullptr, 16));
        }
    }
    return inodes;
}

QSet<quint64> inodesOf(const QStringList& paths) {
    QSet<quint64> inodes;
    for (const QString& path : paths)
        inodes.insert(inodeOf(path));
    return inodes;
}

} // namespace

class TestDirectoryWatcher : public QObject {
    Q_OBJECT

    // A watched folder with a file and a skill-like subdirectory, a folder beside it, and a link to the watched one.
    struct Fixture {
        QTemporaryDir temporary;
        QString base = temporary.path();
        QString watched = base + "/watched";
        QString outside = base + "/outside";
        QString alias = base + "/alias";

        bool build() {
            return temporary.isValid() && TestSupport::writeFile(watched + "/old.txt", "old") &&
                   TestSupport::writeFile(watched + "/sub/inner.txt", "inner") &&
                   TestSupport::writeFile(outside + "/incoming.txt", "in") && TestSupport::makeSymlink(watched, alias);
        }
    };

    // Changes the fixture in one of the ways the watcher must, or must not, report.
    static bool perform(const QString& operation, Fixture& f) {
        const QString w = f.watched;
        if (operation == "add file")
            return TestSupport::writeFile(w + "/new.txt", "new");
        if (operation == "add then remove file")
            return TestSupport::writeFile(w + "/new.txt", "new") && QFile::remove(w + "/new.txt");
        if (operation == "remove file")
            return QFile::remove(w + "/old.txt");
        if (operation == "rename inside")
            return QFile::rename(w + "/old.txt", w + "/renamed.txt");
        if (operation == "move out")
            return QFile::rename(w + "/old.txt", f.outside + "/old.txt");
        if (operation == "move in")
            return QFile::rename(f.outside + "/incoming.txt", w + "/incoming.txt");
        if (operation == "add link")
            return TestSupport::makeSymlink(f.outside, w + "/link");
        if (operation == "add subdirectory")
            return QDir().mkdir(w + "/fresh");
        if (operation == "remove subdirectory")
            return QDir(w + "/sub").removeRecursively();
        if (operation == "many entries") {
            for (int i = 0; i < 200; ++i) {
                if (!TestSupport::writeFile(w + QString("/many-%1").arg(i), "x"))
                    return false;
            }
            for (int i = 0; i < 200; ++i) {
                if (!QFile::remove(w + QString("/many-%1").arg(i)))
                    return false;
            }
            return true;
        }
        if (operation == "delete directory itself")
            return QDir(w).removeRecursively();
        if (operation == "move directory itself")
            return QFile::rename(w, f.base + "/moved");
        if (operation == "change directory attributes")
            return ::chmod(QFile::encodeName(w).constData(), 0700) == 0;
        if (operation == "add file inside subdirectory")
            return TestSupport::writeFile(w + "/sub/new.txt", "new");
        if (operation == "remove file inside subdirectory")
            return QFile::remove(w + "/sub/inner.txt");
        if (operation == "edit file content") {
            QFile file(w + "/old.txt");
            return file.open(QIODevice::Append) && file.write("more") == 4;
        }
        if (operation == "change file attributes")
            return ::chmod(QFile::encodeName(w + "/old.txt").constData(), 0600) == 0;
        if (operation == "change outside")
            return TestSupport::writeFile(f.outside + "/new.txt", "new");
        qFatal("unknown operation %s", qPrintable(operation));
    }

private slots:
    void reportsOneNotificationAfterTheLastEvent_data() {
        QTest::addColumn<QString>("watchedName");
        QTest::addColumn<QString>("operation");
        // Only a change that makes several events can fold them wrongly into more than one call; the others skip
        // the quiet wait afterwards.
        QTest::addColumn<bool>("severalEvents");
        QTest::newRow("file added") << "watched"
                                    << "add file" << false;
        QTest::newRow("file added then removed") << "watched"
                                                 << "add then remove file" << true;
        QTest::newRow("file removed") << "watched"
                                      << "remove file" << false;
        QTest::newRow("entry renamed inside") << "watched"
                                              << "rename inside" << true;
        QTest::newRow("entry moved out") << "watched"
                                         << "move out" << false;
        QTest::newRow("entry moved in") << "watched"
                                        << "move in" << false;
        QTest::newRow("link added") << "watched"
                                    << "add link" << false;
        QTest::newRow("subdirectory created") << "watched"
                                              << "add subdirectory" << false;
        QTest::newRow("subdirectory removed with its content") << "watched"
                                                               << "remove subdirectory" << false;
        QTest::newRow("burst of hundreds of entries") << "watched"
                                                      << "many entries" << true;
        QTest::newRow("directory itself deleted") << "watched"
                                                  << "delete directory itself" << true;
        QTest::newRow("directory itself moved") << "watched"
                                                << "move directory itself" << false;
        QTest::newRow("directory attributes changed") << "watched"
                                                      << "change directory attributes" << false;
        QTest::newRow("watched through a link to it") << "alias"
                                                      << "add file" << false;
    }
    void reportsOneNotificationAfterTheLastEvent() {
        QFETCH(QString, watchedName);
        QFETCH(QString, operation);
        QFETCH(bool, severalEvents);
        Fixture f;
        QVERIFY(f.build());
        const double interval = 0.2;
        Recorder recorder;
        DirectoryWatcher watcher(interval, recorder.callback());
        watcher.watch({f.base + "/" + watchedName});
        QTRY_COMPARE_WITH_TIMEOUT(watchedInodes(), inodesOf({f.watched}), waitTimeout);

        // Taken before the change: the kernel may hand the event over before the call that caused it returns.
        const Clock::time_point beforeLastEvent = Clock::now();
        QVERIFY(perform(operation, f));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.count.load(), 1, waitTimeout);
        QVERIFY(recorder.lastCallTime() - beforeLastEvent >= std::chrono::duration<double>(interval));
        QVERIFY(!recorder.ranOnCallerThread);

        // Quiet afterwards: the burst was folded into the one call.
        if (severalEvents) {
            QTest::qWait(int(interval * 1000 * 4));
            QCOMPARE(recorder.count.load(), 1);
        }
    }

    // Every call comes at least the interval after the last event before it, and calls only come apart where
    // the events themselves were that far apart. A machine that stalls mid-burst makes such a gap; the check
    // then allows the extra call it causes instead of giving up.
    void eventsKeepPostponingTheNotification() {
        Fixture f;
        QVERIFY(f.build());
        const double interval = 0.5;
        const auto debounce = std::chrono::duration<double>(interval);
        Recorder recorder;
        DirectoryWatcher watcher(interval, recorder.callback());
        watcher.watch({f.watched});
        QTRY_COMPARE_WITH_TIMEOUT(watchedInodes(), inodesOf({f.watched}), waitTimeout);

        // A burst longer than the interval whose events come well within it of each other.
        std::vector<Clock::time_point> beforeEvents;
        int longGaps = 0;
        for (int i = 0; i < 16; ++i) {
            QTest::qSleep(50);
            const Clock::time_point now = Clock::now();
            if (!beforeEvents.empty() && now - beforeEvents.back() >= debounce)
                ++longGaps;
            beforeEvents.push_back(now);
            QVERIFY(TestSupport::writeFile(f.watched + QString("/step-%1").arg(i), "x"));
        }

        QTRY_VERIFY_WITH_TIMEOUT(recorder.count.load() >= 1, waitTimeout);
        QVERIFY(recorder.lastCallTime() - beforeEvents.back() >= debounce);
        QTest::qWait(int(interval * 1000 * 2));
        const std::vector<Clock::time_point> calls = recorder.callTimes();
        QVERIFY2(int(calls.size()) <= 1 + longGaps, qPrintable(QString("%1 calls").arg(calls.size())));
        for (const Clock::time_point call : calls) {
            const auto lastBefore = std::find_if(beforeEvents.rbegin(), beforeEvents.rend(),
                                                 [&](Clock::time_point event) { return event < call; });
            QVERIFY(lastBefore != beforeEvents.rend());
            QVERIFY(call - *lastBefore >= debounce);
        }
    }

    void ignoresChangesBelowAndBesideTheDirectory_data() {
        QTest::addColumn<QString>("operation");
        QTest::newRow("file added inside a subdirectory") << "add file inside subdirectory";
        QTest::newRow("file removed inside a subdirectory") << "remove file inside subdirectory";
        QTest::newRow("content of an entry edited") << "edit file content";
        QTest::newRow("attributes of an entry changed") << "change file attributes";
        QTest::newRow("change in a directory not watched") << "change outside";
    }
    void ignoresChangesBelowAndBesideTheDirectory() {
        QFETCH(QString, operation);
        Fixture f;
        QVERIFY(f.build());
        const double interval = 0.1;
        Recorder recorder;
        DirectoryWatcher watcher(interval, recorder.callback());
        watcher.watch({f.watched});
        QTRY_COMPARE_WITH_TIMEOUT(watchedInodes(), inodesOf({f.watched}), waitTimeout);

        QVERIFY(perform(operation, f));
        QTest::qWait(int(interval * 1000 * 5));
        QCOMPARE(recorder.count.load(), 0);

        // The watch was live all along: a change of the directory itself is reported.
        QVERIFY(perform("add file", f));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.count.load(), 1, waitTimeout);
    }

    void watchesEachDirectoryOnce_data() {
        QTest::addColumn<QStringList>("requested");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("same directory spelled four ways")
            << QStringList{"watched", "watched/", "watched/./", "outside/../watched"} << QStringList{"watched"};
        QTest::newRow("missing paths skipped, others kept")
            << QStringList{"missing", "watched", "missing/deeper", "outside"} << QStringList{"watched", "outside"};
        QTest::newRow("plain file skipped") << QStringList{"watched/old.txt", "outside"} << QStringList{"outside"};
        QTest::newRow("link and its target share one watch")
            << QStringList{"alias", "watched"} << QStringList{"watched"};
        QTest::newRow("a directory and its subdirectory are two watches")
            << QStringList{"watched", "watched/sub"} << QStringList{"watched", "watched/sub"};
        QTest::newRow("empty paths ignored") << QStringList{"", "outside"} << QStringList{"outside"};
    }
    void watchesEachDirectoryOnce() {
        QFETCH(QStringList, requested);
        QFETCH(QStringList, expected);
        Fixture f;
        QVERIFY(f.build());
        QVERIFY(TestSupport::makeDirectory(f.base + "/previous"));
        const auto inBase = [&](const QStringList& names) {
            QStringList paths;
            for (const QString& name : names)
                paths << (name.isEmpty() ? QString() : f.base + "/" + name);
            return paths;
        };
        Recorder recorder;
        DirectoryWatcher watcher(0.2, recorder.callback());
        // A different set first, so that reaching the expected set proves the second call was carried out.
        watcher.watch({f.base + "/previous"});
        QTRY_COMPARE_WITH_TIMEOUT(watchedInodes(), inodesOf({f.base + "/previous"}), waitTimeout);

        watcher.watch(inBase(requested));
        QTRY_COMPARE_WITH_TIMEOUT(watchedInodes(), inodesOf(inBase(expected)), waitTimeout);
        QCOMPARE(watchedInodes().size(), expected.size());

        QVERIFY(TestSupport::writeFile(inBase(expected).constFirst() + "/new.txt", "new"));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.count.load(), 1, waitTimeout);
    }

    void watchReplacesTheWholeSet() {
        Fixture f;
        QVERIFY(f.build());
        const QString third = f.base + "/third";
        QVERIFY(TestSupport::makeDirectory(third));
        const double interval = 0.1;
        Recorder recorder;
        DirectoryWatcher watcher(interval, recorder.callback());
        watcher.watch({f.watched, f.outside});
        QTRY_COMPARE_WITH_TIMEOUT(watchedInodes(), inodesOf({f.watched, f.outside}), waitTimeout);
        watcher.watch({f.outside, third});
        QTRY_COMPARE_WITH_TIMEOUT(watchedInodes(), inodesOf({f.outside, third}), waitTimeout);

        QVERIFY(perform("add file", f));
        QTest::qWait(int(interval * 1000 * 5));
        QCOMPARE(recorder.count.load(), 0);

        QVERIFY(TestSupport::writeFile(third + "/new.txt", "new"));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.count.load(), 1, waitTimeout);
        QVERIFY(TestSupport::writeFile(f.outside + "/another.txt", "new"));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.count.load(), 2, waitTimeout);
    }

    void stoppingHandlesThePendingNotification_data() {
        QTest::addColumn<bool>("emptyWatch");
        QTest::addColumn<int>("expectedNotifications");
        QTest::newRow("stop drops it") << false << 0;
        QTest::newRow("watching nothing keeps it") << true << 1;
    }
    void stoppingHandlesThePendingNotification() {
        QFETCH(bool, emptyWatch);
        QFETCH(int, expectedNotifications);
        Fixture f;
        QVERIFY(f.build());
        // Long enough that the command certainly arrives before the notification would be due.
        const double interval = 0.5;
        Recorder recorder;
        DirectoryWatcher watcher(interval, recorder.callback());
        watcher.watch({f.watched});
        QTRY_COMPARE_WITH_TIMEOUT(watchedInodes(), inodesOf({f.watched}), waitTimeout);

        QVERIFY(perform("add file", f));
        if (emptyWatch)
            watcher.watch({});
        else
            watcher.stop();
        QTRY_VERIFY_WITH_TIMEOUT(watchedInodes().isEmpty(), waitTimeout);
        if (expectedNotifications > 0)
            QTRY_COMPARE_WITH_TIMEOUT(recorder.count.load(), expectedNotifications, waitTimeout);
        else
            QTest::qWait(int(interval * 1000 * 2));
        QCOMPARE(recorder.count.load(), expectedNotifications);

        // Nothing is watched any more (the kernel holds no watch of ours, so a short look is enough).
        QVERIFY(perform("remove file", f));
        QTest::qWait(int(interval * 1000));
        QCOMPARE(recorder.count.load(), expectedNotifications);

        // And watching again works.
        watcher.watch({f.watched});
        QTRY_COMPARE_WITH_TIMEOUT(watchedInodes(), inodesOf({f.watched}), waitTimeout);
        QVERIFY(perform("add link", f));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.count.load(), expectedNotifications + 1, waitTimeout);
    }

    void destructionDropsThePendingNotification() {
        Fixture f;
        QVERIFY(f.build());
        const double interval = 0.3;
        Recorder recorder;
        {
            DirectoryWatcher watcher(interval, recorder.callback());
            watcher.watch({f.watched});
            QTRY_COMPARE_WITH_TIMEOUT(watchedInodes(), inodesOf({f.watched}), waitTimeout);
            QVERIFY(perform("add file", f));
        }
        QVERIFY(watchedInodes().isEmpty());
        QTest::qWait(int(interval * 1000 * 2));
        QCOMPARE(recorder.count.load(), 0);
    }

    // A folder that may be deleted and created again is watched from its parent, where only its own name counts.
    void watchesANamedEntryFromItsParent_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("expected");
        QTest::newRow("entry deleted") << "delete directory itself" << 1;
        QTest::newRow("entry moved away") << "move directory itself" << 1;
        QTest::newRow("entry created again") << "create again" << 1;
        QTest::newRow("another entry of the parent") << "add beside" << 0;
        QTest::newRow("inside the entry") << "add file" << 0;
    }
    void watchesANamedEntryFromItsParent() {
        QFETCH(QString, operation);
        QFETCH(int, expected);
        Fixture f;
        QVERIFY(f.build());
        if (operation == "create again")
            QVERIFY(QDir(f.watched).removeRecursively());
        const double interval = 0.1;
        Recorder recorder;
        DirectoryWatcher watcher(interval, recorder.callback());
        watcher.watch({}, {f.watched});
        QTRY_COMPARE_WITH_TIMEOUT(watchedInodes(), inodesOf({f.base}), waitTimeout);

        if (operation == "create again")
            QVERIFY(TestSupport::makeDirectory(f.watched));
        else if (operation == "add beside")
            QVERIFY(TestSupport::writeFile(f.base + "/beside.txt", "x") && QDir().mkdir(f.base + "/another"));
        else
            QVERIFY(perform(operation, f));
        if (expected > 0)
            QTRY_COMPARE_WITH_TIMEOUT(recorder.count.load(), expected, waitTimeout);
        else
            QTest::qWait(int(interval * 1000 * 5));
        QCOMPARE(recorder.count.load(), expected);
    }

    void destructionFromInsideTheCallback() {
        Fixture f;
        QVERIFY(f.build());
        std::atomic<int> calls{0};
        std::atomic<bool> returned{false};
        std::unique_ptr<DirectoryWatcher> watcher;
        watcher = std::make_unique<DirectoryWatcher>(0.2, [&] {
            ++calls;
            watcher.reset();
            returned = true;
        });
        watcher->watch({f.watched});
        QTRY_COMPARE_WITH_TIMEOUT(watchedInodes(), inodesOf({f.watched}), waitTimeout);
        QVERIFY(perform("add file", f));
        QTRY_VERIFY_WITH_TIMEOUT(returned.load(), waitTimeout);
        // The thread winds down on its own and closes its inotify instance.
        QTRY_VERIFY_WITH_TIMEOUT(watchedInodes().isEmpty(), waitTimeout);
        QVERIFY(perform("remove file", f));
        QTest::qWait(600);
        QCOMPARE(calls.load(), 1);
    }

    // While the callback is busy the kernel queue fills up with changes the watcher does not report (attributes of
    // entries); only the overflow marker can then cause the second notification.
    void queueOverflowCountsAsAChange() {
        QFile limitFile("/proc/sys/fs/inotify/max_queued_events");
        if (!limitFile.open(QIODevice::ReadOnly))
            QSKIP("the inotify queue limit is not readable");
        const int limit = limitFile.readAll().trimmed().toInt();
        if (limit <= 0 || limit > 100000)
            QSKIP("the inotify queue is too large to overflow cheaply");

        Fixture f;
        QVERIFY(f.build());
        const QString crowd = f.base + "/crowd";
        QVERIFY(TestSupport::makeDirectory(crowd));
        const int entries = limit + 500;
        for (int i = 0; i < entries; ++i)
            QVERIFY(TestSupport::writeFile(crowd + QString("/f%1").arg(i), ""));

        std::atomic<int> calls{0};
        std::atomic<bool> insideFirstCall{false};
        std::binary_semaphore release(0);
        DirectoryWatcher watcher(0.1, [&] {
            if (++calls == 1) {
                insideFirstCall = true;
                release.try_acquire_for(std::chrono::seconds(120));
            }
        });
        watcher.watch({crowd});
        QTRY_COMPARE_WITH_TIMEOUT(watchedInodes(), inodesOf({crowd}), waitTimeout);
        QVERIFY(TestSupport::writeFile(crowd + "/trigger", ""));
        QTRY_VERIFY_WITH_TIMEOUT(insideFirstCall.load(), waitTimeout);

        for (int i = 0; i < entries; ++i)
            QVERIFY(::chmod(QFile::encodeName(crowd + QString("/f%1").arg(i)).constData(), 0600) == 0);
        release.release();

        QTRY_COMPARE_WITH_TIMEOUT(calls.load(), 2, waitTimeout);
        QTest::qWait(500);
        QCOMPARE(calls.load(), 2);
    }
};

QTEST_GUILESS_MAIN(TestDirectoryWatcher)
#include "tst_directorywatcher.moc"
