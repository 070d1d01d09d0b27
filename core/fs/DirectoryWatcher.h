#pragma once

#include <QStringList>

#include <functional>
#include <memory>
#include <thread>

// Tells the application that something changed directly inside one of a set of directories: an entry was added,
// removed or renamed, or the directory itself was deleted, moved or had its attributes changed. Subtrees are not
// watched. A burst of events becomes one call of `onChange`, `debounceInterval` seconds after the last event; the
// call says neither where nor what, because the answer to every change is a full reload.
//
// Everything the watcher owns lives on a thread of its own. watch() and stop() only hand work to that thread and
// return at once; onChange runs on that thread, never on the caller's, so it must pass its work on (for example
// with QMetaObject::invokeMethod to an object on the main thread), must not block for long and must not throw.
// Because the destructor waits for a running call, onChange must never wait for the thread that destroys the
// watcher (no blocking queued call into the main thread).
class DirectoryWatcher final {
public:
    // `debounceInterval` is in seconds. Nothing is watched until watch() is called.
    DirectoryWatcher(double debounceInterval, std::function<void()> onChange);

    // Stops watching and drops a pending notification: once the destructor returns, onChange is not called again.
    // Destroying the watcher from inside onChange is allowed; the running call then simply finishes.
    ~DirectoryWatcher();

    DirectoryWatcher(const DirectoryWatcher&) = delete;
    DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;

    // Replaces the whole watched set. Paths are standardised and duplicates are watched once; a directory that
    // cannot be watched (missing, not a directory, no permission, the system's watch limit) is skipped without a
    // word until the next call. A notification already pending is still delivered.
    // `entries` are paths whose own coming and going counts, whatever they are: their parent directory is watched,
    // and of its entries only these names are reported (a deleted folder that is created again).
    void watch(const QStringList& directories, const QStringList& entries = {});

    // Stops watching everything and drops a pending notification, including one for an event that had just
    // happened.
    void stop();

    double debounceInterval() const { return m_debounceInterval; }

private:
    class Engine;

    double m_debounceInterval;
    std::shared_ptr<Engine> m_engine;
    std::thread m_thread;
};
