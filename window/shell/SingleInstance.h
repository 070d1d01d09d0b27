#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

// One running Corvala per user. The first process holds a lock file and listens on a local socket beside it
// (reachable by this user only); a later one finds the lock taken, knocks on the socket and leaves, and the
// first brings its window forward.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    // `directory` holds the lock file and the socket; by default the user's runtime directory.
    explicit SingleInstance(QString directory = {}, QObject* parent = nullptr);

    // True when no other instance runs: this one then answers later launches.
    bool claim();
    // Asks the running instance to show its window. False when none answered.
    bool activateRunningInstance();

    QString socketPath() const { return m_directory + QStringLiteral("/corvala.socket"); }

signals:
    void activationRequested();

private:
    QString m_directory;
    QLockFile m_lock;
    QLocalServer m_server;
};
