// watch: one line per reload the directory watcher causes, until interrupted.

#include "cli/CommandContext.h"
#include "cli/Commands.h"
#include "store/SkillsStore.h"
#include "store/SourceModel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace Commands {

namespace {

// Ctrl+C and SIGTERM end the watch like a normal exit, so the background work is let finish and the terminal gets
// its last line intact. The handler may only write to a descriptor; the event loop reads the other end.
int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

int watch(CommandContext& context, const Arguments&) {
    SkillsStore& store = context.store();
    Output& output = context.output();

    QEventLoop loop;
    std::unique_ptr<QSocketNotifier> notifier;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &action, nullptr);
        ::sigaction(SIGTERM, &action, nullptr);
    }

    // The store's first reload happened while it was built; from here on every reload is the watcher's.
    QObject::connect(&store, &SkillsStore::reloaded, &loop, [&] {
        const qsizetype count = store.skills().size();
        if (context.json()) {
            output.json(QJsonDocument(QJsonObject{{QStringLiteral("event"), QStringLiteral("reload")},
                                                  {QStringLiteral("skills"), count}}),
                        QJsonDocument::Compact);
        } else {
            output.line(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")) +
                        QStringLiteral("  reloaded  ") + QString::number(count) +
                        QCoreApplication::translate("WatchCommand", " 个 Skill"));
            output.flush();
        }
    });
    // A failed rescan keeps the old lists, so it prints no reload line; the user still learns why, once for each
    // new reason.
    std::optional<QString> lastScanError = store.scanError();
    if (lastScanError)
        output.error(*lastScanError);
    QObject::connect(&store, &SkillsStore::scanFailed, &loop, [&](const QString& message) {
        if (message == lastScanError)
            return;
        lastScanError = message;
        output.error(message);
    });
    // An unreadable source record file, when it is found and again when what is wrong changes.
    QObject::connect(&SourceModel::of(store), &SourceModel::recordProblemChanged, &loop,
                     [&](const std::optional<QString>& problem) {
                         if (problem)
                             output.error(*problem);
                     });
    output.note(QStringLiteral("Watching ") + QString::number(store.watchedDirectories().size()) +
                QStringLiteral(" directories under ") + store.skillsRootURL() +
                QStringLiteral(" and the agents' folders; press Ctrl+C to stop."));
    loop.exec();

    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    notifier.reset();
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    return 0;
}

} // namespace Commands
