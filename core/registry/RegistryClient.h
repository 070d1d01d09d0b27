#pragma once

#include "core/base/CorvalaError.h"
#include "core/registry/RegistrySkillItem.h"
#include "core/registry/SkillAudit.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// The client of the online registry: its lists (leaderboards, search) and the SKILL.md preview. Installing is
// `SkillInstaller`'s.
//
// Calls must be made on the thread that created the client (the QNetworkAccessManager's thread); they return at
// once with a QFuture that finishes on that thread's event loop. A failed list request finishes its future with
// the SkillRegistryError itself stored as the exception (QPromise::setException with an std::exception_ptr), so a
// caller writes either
//     future.then(ctx, …).onFailed(ctx, [](const SkillRegistryError& error) { show(error.description()); });
// (Qt 6.4 copies the handler's argument type, so name the concrete SkillRegistryError, not CorvalaError there)
// or `try { future.result(); } catch (const CorvalaError& error) { … }`, or uses errorDescription() below.
// If the client goes away first, its pending futures end up cancelled.
class RegistryClient final : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultListTimeout{15000};
    static constexpr std::chrono::milliseconds defaultPreviewTimeout{8000};
    static constexpr std::chrono::milliseconds defaultListDeadline{60000};
    static constexpr std::chrono::milliseconds defaultPreviewDeadline{30000};
    static constexpr qint64 maximumListBytes = 8 * 1024 * 1024;
    static constexpr qint64 maximumSkillFileBytes = 2 * 1024 * 1024;
    static constexpr qint64 maximumAuditBytes = 256 * 1024;

    // `session` may be null: the client then owns a manager of its own. Time-outs are per request and count
    // time without progress (a stalled server), as QNetworkRequest::setTransferTimeout does. Deadlines are per
    // request too and count from its start, so a server that sends a byte now and then cannot keep it alive.
    explicit RegistryClient(QNetworkAccessManager* session = nullptr,
                            RegistryEndpoints endpoints = RegistryEndpoints::fromEnvironment(),
                            std::chrono::milliseconds listTimeout = defaultListTimeout,
                            std::chrono::milliseconds previewTimeout = defaultPreviewTimeout,
                            std::chrono::milliseconds listDeadline = defaultListDeadline,
                            std::chrono::milliseconds previewDeadline = defaultPreviewDeadline,
                            QObject* parent = nullptr);
    ~RegistryClient() override;

    QNetworkAccessManager* session() const { return m_session; }
    // Also what an install clones from (`SkillInstaller` takes a copy).
    const RegistryEndpoints& endpoints() const { return m_endpoints; }
    QString baseURLString() const { return m_endpoints.registryBaseURL; }
    // Requests started from now on go to these addresses (the mirrors the user just chose).
    void setEndpoints(const RegistryEndpoints& endpoints) { m_endpoints = endpoints; }

    // Whether `address` answers: a GET that keeps at most a few kilobytes, bounded like a preview. The answer says
    // "HTTP <status>" with the time it took, or the network's error.
    struct Probe {
        bool reached = false;
        QString text;
    };
    QFuture<Probe> probe(const QString& address);

    // GET <base>/api/skills/<board>/<page>. Fails with invalidURL, networkError or decodingError.
    QFuture<QList<RegistrySkillItem>> fetchLeaderboard(RegistryLeaderboard leaderboard, int page);
    // GET <base>/api/search?q=<query>&limit=<limit>. Same errors.
    QFuture<QList<RegistrySkillItem>> search(const QString& query, int limit);

    // The skill's SKILL.md from the raw-content origin, trying "main" then "master" and six places each, one
    // request after the other. Never fails: absent when nothing usable was found.
    QFuture<std::optional<QString>> fetchPreviewMarkdown(const RegistrySkillItem& item);

    // What the registry's audit service says outside scanners found in the item (SkillAudit): GET
    // <auditURL>?source=<source>&skills=<skillId>, with the preview's time-out and deadline. Never fails: an empty
    // list when the service has nothing, cannot be reached or answers in another shape, or no service is set.
    QFuture<QList<ScannerAudit>> fetchAudits(const RegistrySkillItem& item);

    // The user-facing text of what a finished, failed future holds; empty otherwise. Also unwraps the
    // QUnhandledException that QtConcurrent::run puts around anything an install throws. A future cancelled
    // because the client went away has no error and gives an empty text too.
    template <typename T> static QString errorDescription(QFuture<T> future);

    // Exposed for tests and the command line.
    static QList<RegistrySkillItem> decodeSkillsResponse(const QByteArray& body);
    // The places the preview tries, in order: "skills/<id>/SKILL.md" … "SKILL.md".
    static QStringList previewPaths(const QString& skillId);

private:
    struct PreviewAttempt;

    QFuture<QList<RegistrySkillItem>> fetchSkills(const QUrl& url);
    QNetworkReply* startGet(const QUrl& url, std::chrono::milliseconds timeout, std::chrono::milliseconds deadline,
                            qint64 maximumBytes, bool acceptJson);
    void tryPreview(const std::shared_ptr<PreviewAttempt>& attempt);

    static QString describeException(const std::exception_ptr& exception);

    QNetworkAccessManager* m_session;
    RegistryEndpoints m_endpoints;
    std::chrono::milliseconds m_listTimeout;
    std::chrono::milliseconds m_previewTimeout;
    std::chrono::milliseconds m_listDeadline;
    std::chrono::milliseconds m_previewDeadline;
    QSet<QNetworkReply*> m_inFlight;
};

template <typename T> QString RegistryClient::errorDescription(QFuture<T> future) {
    // Only a finished future is looked at: waiting here would block the thread the answer needs.
    if (!future.isFinished())
        return {};
    try {
        future.waitForFinished();
    } catch (...) {
        return describeException(std::current_exception());
    }
    return {};
}
