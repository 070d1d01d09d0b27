#include "tests/support/LocalHttpServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

const char* const bufferProperty = "localHttpBuffer";
const char* const remainingProperty = "localHttpRemaining";
constexpr qint64 fillerChunk = 64 * 1024;

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

LocalHttpServer::LocalHttpServer(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, &LocalHttpServer::onNewConnection);
    m_server->listen(QHostAddress::LocalHost, 0);
}

LocalHttpServer::~LocalHttpServer() = default;

bool LocalHttpServer::isListening() const {
    return m_server->isListening();
}

quint16 LocalHttpServer::port() const {
    return m_server->serverPort();
}

QString LocalHttpServer::baseURL() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void LocalHttpServer::setResponse(const QString& target, Response response) {
    m_responses.insert(target, std::move(response));
}

void LocalHttpServer::setResponse(const QString& target, int status, const QByteArray& body) {
    Response response;
    response.status = status;
    response.body = body;
    setResponse(target, std::move(response));
}

void LocalHttpServer::removeResponse(const QString& target) {
    m_responses.remove(target);
}

QStringList LocalHttpServer::requestedTargets() const {
    QStringList targets;
    for (const Request& request : m_requests)
        targets << request.target;
    return targets;
}

void LocalHttpServer::onNewConnection() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void LocalHttpServer::onReadyRead(QTcpSocket* socket) {
    // Requests are GETs without a body: everything up to the blank line is the whole request.
    QByteArray buffer = socket->property(bufferProperty).toByteArray() + socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty(bufferProperty, buffer);
        return;
    }
    socket->setProperty(bufferProperty, QByteArray());
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);

    const QList<QByteArray> lines = buffer.left(end).split('\n');
    Request request;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = QString::fromLatin1(requestLine.value(1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    m_requests.append(request);

    const auto found = m_responses.constFind(request.target);
    if (found == m_responses.constEnd()) {
        Response notFound;
        notFound.status = 404;
        answer(socket, notFound);
        return;
    }
    answer(socket, *found);
}

void LocalHttpServer::answer(QTcpSocket* socket, const Response& response) {
    if (response.stall)
        return; // the socket stays open until the client gives up

    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    bool hasContentType = false;
    for (const auto& [name, value] : response.headers) {
        hasContentType = hasContentType || name.compare("Content-Type", Qt::CaseInsensitive) == 0;
        head += name + ": " + value + "\r\n";
    }
    if (!hasContentType)
        head += "Content-Type: application/json; charset=utf-8\r\n";
    head += "Connection: close\r\n";

    if (response.streamedBodySize > 0) {
        socket->write(head + "\r\n");
        socket->setProperty(remainingProperty, response.streamedBodySize);
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { streamFiller(socket); });
        streamFiller(socket);
        return;
    }
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
    if (response.trickleIntervalMilliseconds > 0) {
        socket->write(head);
        trickle(socket, response.body, response.trickleIntervalMilliseconds);
        return;
    }
    socket->write(head + response.body);
    socket->disconnectFromHost();
}

void LocalHttpServer::streamFiller(QTcpSocket* socket) {
    // Keep only a few chunks queued so a client that aborts stops the stream early.
    if (socket->bytesToWrite() > 2 * fillerChunk)
        return;
    const qint64 remaining = socket->property(remainingProperty).toLongLong();
    if (remaining <= 0) {
        disconnect(socket, &QTcpSocket::bytesWritten, this, nullptr);
        socket->disconnectFromHost();
        return;
    }
    const qint64 size = qMin(remaining, fillerChunk);
    socket->setProperty(remainingProperty, remaining - size);
    socket->write(QByteArray(size, 'x'));
}

void LocalHttpServer::trickle(QTcpSocket* socket, const QByteArray& body, int intervalMilliseconds) {
    // Owned by the socket, so a client that hangs up (the socket is then deleted) stops it.
    auto* timer = new QTimer(socket);
    auto sent = std::make_shared<qsizetype>(0);
    connect(timer, &QTimer::timeout, socket, [socket, timer, body, sent] {
        if (*sent >= body.size()) {
            timer->stop();
            socket->disconnectFromHost();
            return;
        }
        socket->write(body.mid((*sent)++, 1));
    });
    timer->start(intervalMilliseconds);
}
