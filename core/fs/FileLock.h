#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>

// An exclusive `flock` held for one read-modify-write of a file that several processes change (the command line,
// the window and its worker threads): whoever holds it re-reads the file, applies its one change and writes it
// before letting go, so no process writes a list it read before another one's change landed. Each holder opens
// its own descriptor, so two threads of one process exclude each other as two processes do.
//
// The lock is taken on the folder that holds the file, not on a lock file beside it: nothing is ever added to a
// folder, so the skills repository's commits, an agent's own folder and a folder being watched stay as they were.
// Never take a second lock while holding one.
//
// The wait is bounded: past it the constructor throws PlatformError naming the folder, and nothing has been
// changed. A file system without such locks is worked on without one.
class FileLock final {
public:
    static constexpr std::chrono::milliseconds defaultWait{30'000};

    // `folder` is opened as it is reached (links followed), so every path leading to one folder shares its lock.
    explicit FileLock(const QString& folder, std::chrono::milliseconds wait = defaultWait);
    ~FileLock();

    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd = -1;
};

namespace SharedFile {

// Changes a file another program owns and writes too (an agent's settings): under a lock on the folder that
// really holds the file (serialising Corvala's own processes and threads), the file is read, `change` turns its
// bytes into the new bytes, and the result is renamed into place only if the file still holds the bytes that
// were read; otherwise the change is made again on the new bytes, a few times at most, then PlatformError. An
// error thrown by `change` leaves the file untouched and passes through. `change` returning the bytes it was
// given writes nothing.
void edit(const QString& path, const std::function<QByteArray(const QByteArray&)>& change);

} // namespace SharedFile
