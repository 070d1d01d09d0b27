#include "window/shell/SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace {

QString defaultDirectory() {
    // Qt creates the runtime directory with owner-only access when it has to.
    QString directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return directory.isEmpty() ? QDir::tempPath() : directory;
}

} // namespace

SingleInstance::SingleInstance(QString directory, QObject* parent)
    : QObject(parent)
    , m_directory(directory.isEmpty() ? defaultDirectory() : std::move(directory))
    , m_lock(m_directory + QStringLiteral("/corvala.lock")) {
    // A lock left by a crashed process is recognised by its process id and taken over at once.
    m_lock.setStaleLockTime(0);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* connection = m_server.nextPendingConnection()) {
            connection->disconnectFromServer();
            connection->deleteLater();
            emit activationRequested();
        }
    });
}

bool SingleInstance::claim() {
    QDir().mkpath(m_directory);
    if (!m_lock.tryLock(0))
        return false;
    // The socket file of a crashed run would make listening fail.
    QLocalServer::removeServer(socketPath());
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    // Without the socket this still is the only instance; later launches just cannot reach it.
    m_server.listen(socketPath());
    return true;
}

bool SingleInstance::activateRunningInstance() {
    // The first instance may hold the lock a moment before it listens.
    for (int attempt = 0; attempt < 10; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(500)) {
            socket.write("activate\n");
            socket.waitForBytesWritten(500);
            socket.disconnectFromServer();
            return true;
        }
        QThread::msleep(200);
    }
    return false;
}
