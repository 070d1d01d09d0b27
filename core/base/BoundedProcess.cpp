#include "core/base/BoundedProcess.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <atomic>
#include <csignal>

#include <sys/types.h>
#include <unistd.h>

namespace {

// Plain lock-free slots rather than a container behind a mutex: endAll() runs inside signal handlers, where
// taking a lock or allocating is not allowed. A child that finds no free slot still runs bounded by its deadline.
constexpr std::size_t slotCount = 128;
std::atomic<pid_t> runningChildren[slotCount];
std::atomic<bool> ending{false};

static_assert(std::atomic<pid_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

// Time a child gets after SIGTERM to remove its lock files before it is killed outright.
constexpr int gracePeriodMilliseconds = 2000;

void signalSession(pid_t leader, int signal) noexcept {
    // The child made its own session with itself as the process group leader, so the group holds it and every
    // helper it started (remote helpers, ssh). A stopped member gets SIGCONT so it can act on the signal.
    ::kill(-leader, signal);
    ::kill(-leader, SIGCONT);
}

class RunningChild {
public:
    explicit RunningChild(pid_t pid) {
        for (std::size_t i = 0; i < slotCount; ++i) {
            pid_t expected = 0;
            if (runningChildren[i].compare_exchange_strong(expected, pid)) {
                m_slot = &runningChildren[i];
                break;
            }
        }
    }
    ~RunningChild() {
        if (m_slot)
            m_slot->store(0);
    }
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;

private:
    std::atomic<pid_t>* m_slot = nullptr;
};

} // namespace

BoundedProcess::Result BoundedProcess::run(const QString& program, const QStringList& arguments,
                                           const Options& options) {
    Result result;
    if (isEnding()) {
        result.outcome = Result::Outcome::interrupted;
        return result;
    }

    // A local process with no parent and only blocking waits: no event loop or thread affinity is involved. The
    // waits service both pipes together, so a child that fills one while we would be reading the other never
    // stalls.
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    if (options.discardStandardOutput)
        process.setStandardOutputFile(QProcess::nullDevice());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : options.environment)
        environment.insert(name, value);
    process.setProcessEnvironment(environment);
    // Without a controlling terminal nothing the child starts can stop to ask on it, and one signal to the
    // session's group reaches all of it.
    process.setChildProcessModifier([] { ::setsid(); });

    const QDeadlineTimer deadline(options.deadline);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        result.outcome = Result::Outcome::failedToStart;
        result.startError = process.errorString();
        return result;
    }
    const pid_t pid = static_cast<pid_t>(process.processId());
    const RunningChild registration(pid);
    // endAll() may have run between the check above and the registration; it could not see this child then.
    if (isEnding())
        signalSession(pid, SIGTERM);

    bool timedOut = false;
    while (process.state() != QProcess::NotRunning) {
        const qint64 remaining = deadline.remainingTime();
        if (remaining == 0) {
            timedOut = true;
            break;
        }
        process.waitForFinished(static_cast<int>(qMin<qint64>(remaining, 60 * 60 * 1000)));
    }
    if (timedOut) {
        signalSession(pid, SIGTERM);
        if (!process.waitForFinished(gracePeriodMilliseconds)) {
            signalSession(pid, SIGKILL);
            process.waitForFinished(-1);
        }
    }

    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    result.exitStatus = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (timedOut)
        result.outcome = Result::Outcome::timedOut;
    else if (isEnding() && result.exitStatus != 0)
        result.outcome = Result::Outcome::interrupted;
    else
        result.outcome = Result::Outcome::exited;
    return result;
}

void BoundedProcess::endAll() noexcept {
    ending.store(true);
    for (std::atomic<pid_t>& slot : runningChildren) {
        const pid_t pid = slot.load();
        if (pid > 0)
            signalSession(pid, SIGTERM);
    }
}

void BoundedProcess::acceptNewChildren() noexcept {
    ending.store(false);
}

bool BoundedProcess::isEnding() noexcept {
    return ending.load();
}
