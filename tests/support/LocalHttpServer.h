#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

class QTcpServer;
class QTcpSocket;

// A tiny HTTP/1.1 server on 127.0.0.1 (a free port) for tests that talk to the registry or the code host.
// It lives on the thread that made it and answers from that thread's event loop, so a test waits for a
// QFuture by spinning the event loop (QTRY_VERIFY, QEventLoop), never by blocking.
//
//     LocalHttpServer server;                         // listening at once; check isListening()
//     server.setResponse("/api/skills/hot/0", 200, body);
//     qputenv("CORVALA_REGISTRY_URL", server.baseURL().toUtf8());
//     …
//     QCOMPARE(server.requestedTargets(), QStringList{"/api/skills/hot/0"});
//
// Responses are matched by the request target exactly as it arrived (path plus "?query", still percent-encoded).
// Unknown targets get 404 with an empty body. Every answer closes the connection.
class LocalHttpServer final : public QObject {
    Q_OBJECT

public:
    struct Response {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers; // extra headers, e.g. {"Content-Type", "text/plain"}
        // Accept the request and never answer: the client's time-out has to end it.
        bool stall = false;
        // Instead of `body`, stream this many bytes of filler without a Content-Length (the client cannot know
        // the size in advance), in chunks, until done or until the client hangs up.
        qint64 streamedBodySize = 0;
        // Send `body` (with its Content-Length) one byte at a time, one byte per interval: a server that is never
        // silent long enough for an idle time-out, yet never done.
        int trickleIntervalMilliseconds = 0;
    };

    struct Request {
        QByteArray method;
        QString target;                        // path and query as sent
        QHash<QByteArray, QByteArray> headers; // names in lower case
    };

    explicit LocalHttpServer(QObject* parent = nullptr);
    ~LocalHttpServer() override;

    bool isListening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>", no trailing slash.
    QString baseURL() const;

    void setResponse(const QString& target, Response response);
    void setResponse(const QString& target, int status, const QByteArray& body);
    void removeResponse(const QString& target);

    // Everything received so far, in arrival order.
    QList<Request> requests() const { return m_requests; }
    QStringList requestedTargets() const;
    void clearRequests() { m_requests.clear(); }

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Response& response);
    void streamFiller(QTcpSocket* socket);
    void trickle(QTcpSocket* socket, const QByteArray& body, int intervalMilliseconds);

    QTcpServer* m_server;
    QHash<QString, Response> m_responses;
    QList<Request> m_requests;
};
