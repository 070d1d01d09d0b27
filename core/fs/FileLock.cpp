#include "core/fs/FileLock.h"

#include "core/base/CorvalaError.h"
#include "core/fs/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include <QCoreApplication>

namespace {

// A lock is held for one read and one write of a small file, so a short poll finds it free soon after.
constexpr std::chrono::milliseconds firstPause{1};
constexpr std::chrono::milliseconds longestPause{50};

// How often a change is made again on bytes another program wrote meanwhile before giving up.
constexpr int editAttempts = 8;

} // namespace

FileLock::FileLock(const QString& folder, std::chrono::milliseconds wait) {
    const QByteArray native = FileSystem::encodedPath(folder);
    do {
        m_fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0) {
        // A folder one may write in but not list (mode 0300) cannot be opened for a lock; it is changed without.
        if (errno == EACCES)
            return;
        throw FileSystemError(folder, errno);
    }

    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::chrono::milliseconds pause = firstPause;
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            return;
        const int error = errno;
        if (error == EINTR)
            continue;
        // No such locks here (a network file system may also refuse them on a read-only descriptor).
        if (error == ENOLCK || error == EOPNOTSUPP || error == EINVAL || error == EBADF)
            return;
        if (error != EWOULDBLOCK) {
            ::close(m_fd);
            throw FileSystemError(folder, error);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(m_fd);
            throw PlatformError(QCoreApplication::translate(
                                    "FileLock", "等待文件锁超时（另一个进程一直占用这个文件夹的锁），未做任何改动：") +
                                FileSystem::displayName(folder));
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, longestPause);
    }
}

FileLock::~FileLock() {
    // Closing the only descriptor of this open folder releases the lock.
    if (m_fd >= 0)
        ::close(m_fd);
}

namespace SharedFile {

void edit(const QString& path, const std::function<QByteArray(const QByteArray&)>& change) {
    const FileLock lock(FileSystem::parentPath(FileSystem::writeDestination(path)));
    for (int attempt = 0; attempt < editAttempts; ++attempt) {
        const QByteArray current = FileSystem::readFile(path);
        const QByteArray changed = change(current);
        if (changed == current)
            return;
        if (FileSystem::writeFileAtomicallyIfUnchanged(path, changed, current))
            return;
    }
    throw PlatformError(QCoreApplication::translate("FileLock", "文件在修改期间一直被其他程序改写，未做任何改动：") +
                        FileSystem::displayName(path));
}

} // namespace SharedFile
