#include "core/fs/DirectoryWatcher.h"

#include "core/fs/Paths.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <cerrno>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Entries added, removed or renamed inside the directory, and the directory itself deleted, moved or changed in
// its attributes. Symbolic links are followed on purpose: an agent's skills directory is often a link to a folder
// elsewhere, and it is the folder's entries that matter. IN_ONLYDIR keeps a plain file at a watched path from being
// watched as if it were a directory.
constexpr uint32_t watchMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Without a wake-up descriptor (the process is out of descriptors) the loop still picks up commands this often.
constexpr auto fallbackWakeInterval = std::chrono::milliseconds(100);

Clock::duration intervalFromSeconds(double seconds) {
    // A day is far beyond any sensible debounce and keeps the conversion clear of overflow.
    if (!(seconds > 0))
        return Clock::duration::zero();
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::min(seconds, 86400.0)));
}

void closeDescriptor(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

// The watcher's serial queue: a thread that waits on the inotify descriptor, on a wake-up descriptor for commands
// and on the debounce deadline. Every field below the inbox is touched on that thread only.
class DirectoryWatcher::Engine {
public:
    struct Command {
        enum class Kind { watch, stop, quit };
        Kind kind;
        QStringList directories;
        QStringList entries;
    };

    Engine(Clock::duration interval, std::function<void()> onChange)
        : m_interval(interval)
        , m_onChange(std::move(onChange)) {
        m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }

    ~Engine() {
        closeDescriptor(m_inotifyFd);
        closeDescriptor(m_wakeFd);
    }

    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Any thread.
    void post(Command command) {
        {
            std::lock_guard lock(m_inboxMutex);
            m_inbox.push_back(std::move(command));
        }
        if (m_wakeFd >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
        }
    }

    void run() {
        pthread_setname_np(pthread_self(), "corvala-watcher");
        for (;;) {
            waitForActivity();
            if (m_wakeFd >= 0) {
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t got = ::read(m_wakeFd, &count, sizeof count);
            }
            for (Command& command : takeInbox()) {
                // Events that happened before the command was given belong to the old set and still count.
                readEvents();
                switch (command.kind) {
                case Command::Kind::watch:
                    replaceWatches(command.directories, command.entries);
                    break;
                case Command::Kind::stop:
                    stopWatching();
                    break;
                case Command::Kind::quit:
                    stopWatching();
                    return;
                }
            }
            readEvents();
            if (m_deadline && Clock::now() >= *m_deadline) {
                m_deadline.reset();
                m_onChange();
            }
        }
    }

private:
    std::vector<Command> takeInbox() {
        std::lock_guard lock(m_inboxMutex);
        return std::exchange(m_inbox, {});
    }

    void waitForActivity() {
        pollfd fds[2];
        nfds_t count = 0;
        if (m_wakeFd >= 0)
            fds[count++] = {m_wakeFd, POLLIN, 0};
        if (m_inotifyFd >= 0)
            fds[count++] = {m_inotifyFd, POLLIN, 0};

        std::optional<Clock::duration> wait;
        if (m_deadline)
            wait = std::max(Clock::duration::zero(), *m_deadline - Clock::now());
        if (m_wakeFd < 0)
            wait = wait ? std::min<Clock::duration>(*wait, fallbackWakeInterval) : fallbackWakeInterval;

        timespec timeout{};
        if (wait) {
            const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(*wait).count();
            timeout.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
        }
        // EINTR and friends only mean another turn of the loop.
        ::ppoll(fds, count, wait ? &timeout : nullptr, nullptr);
    }

    bool ensureInotify() {
        if (m_inotifyFd < 0)
            m_inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        return m_inotifyFd >= 0;
    }

    // Adds the new set before removing what is no longer wanted, so a directory that stays watched has no gap in
    // which an event could slip by. inotify hands back the same descriptor for a directory it already watches,
    // which also folds two paths naming one directory into one watch.
    void replaceWatches(const QStringList& directories, const QStringList& entries) {
        QSet<QString> paths;
        for (const QString& directory : directories) {
            if (!directory.isEmpty())
                paths.insert(FileSystem::standardizedPath(directory));
        }
        QHash<QString, QSet<QByteArray>> parents;
        for (const QString& entry : entries) {
            const QString path = FileSystem::standardizedPath(entry);
            if (!path.isEmpty() && path != QLatin1String("/"))
                parents[FileSystem::parentPath(path)].insert(
                    FileSystem::encodedPath(FileSystem::lastPathComponent(path)));
        }

        QSet<int> kept;
        QHash<int, QSet<QByteArray>> namesOnly;
        if ((!paths.isEmpty() || !parents.isEmpty()) && ensureInotify()) {
            // Missing, not a directory, no permission, or the system's watch limit: skipped until the next call.
            for (const QString& path : std::as_const(paths)) {
                const int wd = ::inotify_add_watch(m_inotifyFd, FileSystem::encodedPath(path).constData(), watchMask);
                if (wd >= 0)
                    kept.insert(wd);
            }
            for (auto parent = parents.cbegin(); parent != parents.cend(); ++parent) {
                const int wd =
                    ::inotify_add_watch(m_inotifyFd, FileSystem::encodedPath(parent.key()).constData(), watchMask);
                if (wd < 0 || kept.contains(wd))
                    continue;
                namesOnly[wd] += parent.value();
            }
            for (auto watch = namesOnly.cbegin(); watch != namesOnly.cend(); ++watch)
                kept.insert(watch.key());
        }
        for (const int wd : std::as_const(m_watches)) {
            if (!kept.contains(wd))
                ::inotify_rm_watch(m_inotifyFd, wd);
        }
        m_watches = kept;
        m_namesOnly = namesOnly;
    }

    // Closing the descriptor removes every watch and discards the events the kernel still holds for us.
    void stopWatching() {
        closeDescriptor(m_inotifyFd);
        m_watches.clear();
        m_namesOnly.clear();
        m_deadline.reset();
    }

    void readEvents() {
        if (m_inotifyFd < 0)
            return;
        bool changed = false;
        alignas(inotify_event) char buffer[16 * 1024];
        for (;;) {
            const ssize_t length = ::read(m_inotifyFd, buffer, sizeof buffer);
            if (length < 0 && errno == EINTR)
                continue;
            if (length <= 0)
                break;
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                changed = isChange(*event) || changed;
            }
        }
        if (changed)
            m_deadline = Clock::now() + m_interval;
    }

    bool isChange(const inotify_event& event) {
        // The kernel dropped events: something changed, we cannot tell what, and a reload finds out.
        if (event.mask & IN_Q_OVERFLOW)
            return true;
        // Left over from a directory that is no longer in the set.
        if (!m_watches.contains(event.wd))
            return false;
        // The watch is gone (the directory was deleted, or we removed it); the deletion itself came just before.
        if (event.mask & IN_IGNORED) {
            m_watches.remove(event.wd);
            m_namesOnly.remove(event.wd);
            return false;
        }
        // A parent watched for a few of its entries: the rest of what happens there is someone else's business.
        const auto names = m_namesOnly.constFind(event.wd);
        if (names != m_namesOnly.cend() && event.len > 0 && !names->contains(QByteArray(event.name)))
            return false;
        // inotify also reports attribute changes of the entries inside; only the directory's own attributes count,
        // otherwise touching a file in a watched folder would reload everything.
        if ((event.mask & IN_ATTRIB) && event.len > 0)
            return false;
        return true;
    }

    const Clock::duration m_interval;
    const std::function<void()> m_onChange;
    int m_wakeFd = -1;

    std::mutex m_inboxMutex;
    std::vector<Command> m_inbox;

    int m_inotifyFd = -1;
    QSet<int> m_watches;
    QHash<int, QSet<QByteArray>> m_namesOnly;
    std::optional<Clock::time_point> m_deadline;
};

DirectoryWatcher::DirectoryWatcher(double debounceInterval, std::function<void()> onChange)
    : m_debounceInterval(debounceInterval)
    , m_engine(std::make_shared<Engine>(intervalFromSeconds(debounceInterval), std::move(onChange))) {
    // The thread holds the engine too, so that a watcher destroyed from inside its own callback leaves the engine
    // alive until that call has returned and the loop has seen the quit.
    m_thread = std::thread([engine = m_engine] { engine->run(); });
}

DirectoryWatcher::~DirectoryWatcher() {
    m_engine->post({Engine::Command::Kind::quit, {}, {}});
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

void DirectoryWatcher::watch(const QStringList& directories, const QStringList& entries) {
    m_engine->post({Engine::Command::Kind::watch, directories, entries});
}

void DirectoryWatcher::stop() {
    m_engine->post({Engine::Command::Kind::stop, {}, {}});
}
