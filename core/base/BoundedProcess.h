#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <chrono>

// The one way a child process is run here: an argument vector (no shell), standard input from /dev/null, both
// output pipes drained while it runs, in a session of its own (so it has no terminal to prompt on, and it and
// whatever it starts can be ended together), and ended when it outlives its deadline or when endAll() is called.
//
// run() blocks the calling thread and needs no event loop, so it works on any worker thread.
class BoundedProcess {
public:
    struct Result {
        enum class Outcome {
            exited,        // ran to its end; exitStatus holds its status (-1 when a signal ended it)
            failedToStart, // startError says why
            timedOut,      // ended by us after the deadline
            interrupted,   // ended by endAll(), or refused because endAll() had been called
        };
        Outcome outcome = Outcome::failedToStart;
        int exitStatus = -1;
        QByteArray standardOutput;
        QByteArray standardError;
        QString startError;

        bool succeeded() const { return outcome == Outcome::exited && exitStatus == 0; }
    };

    struct Options {
        std::chrono::milliseconds deadline{60000};
        // Set (or replaced) in the inherited environment.
        QList<QPair<QString, QString>> environment;
        bool discardStandardOutput = false;
    };

    static Result run(const QString& program, const QStringList& arguments, const Options& options);

    // Ends every child that run() is waiting for (each with its whole session) and makes run() refuse new ones
    // until acceptNewChildren(). Only async-signal-safe calls: a signal handler may call it.
    static void endAll() noexcept;
    static void acceptNewChildren() noexcept;
    static bool isEnding() noexcept;
};
