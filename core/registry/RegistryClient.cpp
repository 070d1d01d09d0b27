#include "core/registry/RegistryClient.h"

#include <QException>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QStringDecoder>
#include <QTimer>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

const char* const tooLargeProperty = "corvalaTooLarge";
const char* const pastDeadlineProperty = "corvalaPastDeadline";

QString mebibytes(qint64 bytes) {
    return QString::number(bytes / (1024 * 1024));
}

// The body of a finished reply, or the networkError a caller reports.
QByteArray finishedBody(QNetworkReply* reply, qint64 maximumBytes) {
    const auto tooLarge = [maximumBytes] {
        return SkillRegistryError::networkError(u"响应内容超过 "_s + mebibytes(maximumBytes) + u" MiB"_s);
    };
    if (reply->property(tooLargeProperty).toBool())
        throw tooLarge();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        const int code = status.toInt();
        if (code < 200 || code > 299)
            throw SkillRegistryError::networkError(u"HTTP "_s + QString::number(code));
    }
    // We cancel replies only for size (flagged above), at the deadline, or when the service goes away (nobody
    // listens then), so any other cancellation is the transfer time-out, which Qt reports as a bare "Operation
    // canceled".
    if (reply->property(pastDeadlineProperty).toBool() || reply->error() == QNetworkReply::OperationCanceledError)
        throw SkillRegistryError::networkError(u"请求超时"_s);
    if (reply->error() != QNetworkReply::NoError)
        throw SkillRegistryError::networkError(reply->errorString());
    QByteArray body = reply->readAll();
    if (body.size() > maximumBytes)
        throw tooLarge();
    return body;
}

QUrl absoluteURL(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return {};
    return url;
}

class DecodeFailure {
public:
    static SkillRegistryError missing(const QString& key, int index) {
        return SkillRegistryError::decodingError(u"key \""_s + key + u"\" not found in skills["_s +
                                                 QString::number(index) + u']');
    }
    static SkillRegistryError wrongType(const QString& key, int index, const QString& expected) {
        return SkillRegistryError::decodingError(u"\""_s + key + u"\" in skills["_s + QString::number(index) +
                                                 u"] is not "_s + expected);
    }
};

QString requiredString(const QJsonObject& object, const QString& key, int index) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        throw DecodeFailure::missing(key, index);
    if (!value.isString())
        throw DecodeFailure::wrongType(key, index, u"a string"_s);
    return value.toString();
}

} // namespace

RegistryClient::RegistryClient(QNetworkAccessManager* session, RegistryEndpoints endpoints,
                               std::chrono::milliseconds listTimeout, std::chrono::milliseconds previewTimeout,
                               std::chrono::milliseconds listDeadline, std::chrono::milliseconds previewDeadline,
                               QObject* parent)
    : QObject(parent)
    , m_session(session ? session : new QNetworkAccessManager(this))
    , m_endpoints(std::move(endpoints))
    , m_listTimeout(listTimeout)
    , m_previewTimeout(previewTimeout)
    , m_listDeadline(listDeadline)
    , m_previewDeadline(previewDeadline) {}

RegistryClient::~RegistryClient() {
    // Dropping the handlers releases their promises, which cancels the futures callers still hold.
    const QSet<QNetworkReply*> inFlight = std::exchange(m_inFlight, {});
    for (QNetworkReply* reply : inFlight) {
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
}

QNetworkReply* RegistryClient::startGet(const QUrl& url, std::chrono::milliseconds timeout,
                                        std::chrono::milliseconds deadline, qint64 maximumBytes, bool acceptJson) {
    QNetworkRequest request(url);
    request.setTransferTimeout(int(timeout.count()));
    if (acceptJson)
        request.setRawHeader("Accept", "application/json");
    QNetworkReply* reply = m_session->get(request);
    m_inFlight.insert(reply);
    // The transfer time-out only sees silence; this one ends a request that trickles on for too long.
    auto* deadlineTimer = new QTimer(reply);
    deadlineTimer->setSingleShot(true);
    connect(deadlineTimer, &QTimer::timeout, reply, [reply] {
        reply->setProperty(pastDeadlineProperty, true);
        reply->abort();
    });
    connect(reply, &QNetworkReply::finished, deadlineTimer, &QTimer::stop);
    deadlineTimer->start(deadline);
    // A session we do not own may go first and take its replies with it.
    connect(reply, &QObject::destroyed, this, [this, reply] { m_inFlight.remove(reply); });
    // A server that keeps sending must not fill the memory: stop as soon as the size is known to be too much.
    connect(reply, &QNetworkReply::downloadProgress, this, [reply, maximumBytes](qint64 received, qint64 total) {
        if ((received > maximumBytes || total > maximumBytes) && !reply->property(tooLargeProperty).toBool()) {
            reply->setProperty(tooLargeProperty, true);
            reply->abort();
        }
    });
    return reply;
}

QFuture<RegistryClient::Probe> RegistryClient::probe(const QString& address) {
    auto promise = std::make_shared<QPromise<Probe>>();
    promise->start();
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) {
        promise->addResult(Probe{false, u"不是完整的网址"_s});
        promise->finish();
        return promise->future();
    }
    QElapsedTimer clock;
    clock.start();
    // The answer itself is not wanted: a little of it proves the address serves.
    QNetworkReply* reply = startGet(url, m_previewTimeout, m_previewDeadline, 64 * 1024, false);
    connect(reply, &QNetworkReply::finished, this, [this, reply, promise, clock] {
        m_inFlight.remove(reply);
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QString seconds = QString::number(double(clock.elapsed()) / 1000.0, 'f', 1);
        Probe probe;
        if (status > 0) {
            probe.reached = status < 500;
            probe.text = u"HTTP %1，%2 秒"_s.arg(status).arg(seconds);
        } else if (reply->property(tooLargeProperty).toBool()) {
            probe.reached = true;
            probe.text = u"有应答，%1 秒"_s.arg(seconds);
        } else {
            probe.text = reply->property(pastDeadlineProperty).toBool() ? u"超时"_s : reply->errorString();
        }
        promise->addResult(probe);
        promise->finish();
    });
    return promise->future();
}

QFuture<QList<RegistrySkillItem>> RegistryClient::fetchLeaderboard(RegistryLeaderboard leaderboard, int page) {
    const QUrl url = absoluteURL(m_endpoints.registryBaseURL + u"/api/skills/"_s + leaderboard.rawValue() + u'/' +
                                 QString::number(page));
    return fetchSkills(url);
}

QFuture<QList<RegistrySkillItem>> RegistryClient::search(const QString& query, int limit) {
    QUrl url = absoluteURL(m_endpoints.registryBaseURL + u"/api/search"_s);
    if (!url.isEmpty()) {
        // Encoded by hand so "+" and "&" in a query reach the server as themselves, not as a space or a split.
        const QString encodedQuery =
            u"q="_s + QString::fromLatin1(QUrl::toPercentEncoding(query)) + u"&limit="_s + QString::number(limit);
        url.setQuery(encodedQuery, QUrl::StrictMode);
        if (!url.isValid())
            url = QUrl();
    }
    return fetchSkills(url);
}

QFuture<QList<RegistrySkillItem>> RegistryClient::fetchSkills(const QUrl& url) {
    auto promise = std::make_shared<QPromise<QList<RegistrySkillItem>>>();
    QFuture<QList<RegistrySkillItem>> future = promise->future();
    promise->start();
    if (url.isEmpty()) {
        promise->setException(std::make_exception_ptr(SkillRegistryError::invalidURL()));
        promise->finish();
        return future;
    }

    QNetworkReply* reply = startGet(url, m_listTimeout, m_listDeadline, maximumListBytes, true);
    connect(reply, &QNetworkReply::finished, this, [this, reply, promise] {
        m_inFlight.remove(reply);
        reply->deleteLater();
        try {
            promise->addResult(decodeSkillsResponse(finishedBody(reply, maximumListBytes)));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

QList<RegistrySkillItem> RegistryClient::decodeSkillsResponse(const QByteArray& body) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw SkillRegistryError::decodingError(parseError.errorString() + u" (offset "_s +
                                                QString::number(parseError.offset) + u')');
    if (!document.isObject())
        throw SkillRegistryError::decodingError(u"the answer is not a JSON object"_s);
    const QJsonValue skills = document.object().value(u"skills"_s);
    if (skills.isUndefined() || skills.isNull())
        throw SkillRegistryError::decodingError(u"key \"skills\" not found"_s);
    if (!skills.isArray())
        throw SkillRegistryError::decodingError(u"\"skills\" is not an array"_s);

    QList<RegistrySkillItem> items;
    const QJsonArray array = skills.toArray();
    items.reserve(array.size());
    for (int index = 0; index < array.size(); ++index) {
        const QJsonValue element = array.at(index);
        if (!element.isObject())
            throw SkillRegistryError::decodingError(u"skills["_s + QString::number(index) + u"] is not an object"_s);
        const QJsonObject object = element.toObject();

        std::optional<QString> id;
        const QJsonValue idValue = object.value(u"id"_s);
        if (idValue.isString())
            id = idValue.toString();
        else if (!idValue.isUndefined() && !idValue.isNull())
            throw DecodeFailure::wrongType(u"id"_s, index, u"a string"_s);

        const QString source = requiredString(object, u"source"_s, index);
        const QString skillId = requiredString(object, u"skillId"_s, index);
        const QString name = requiredString(object, u"name"_s, index);

        const QJsonValue installsValue = object.value(u"installs"_s);
        if (installsValue.isUndefined() || installsValue.isNull())
            throw DecodeFailure::missing(u"installs"_s, index);
        const double number = installsValue.toDouble();
        // 2^63 itself is out of range, hence the strict bound.
        if (!installsValue.isDouble() || std::trunc(number) != number || number < -9.2233720368547758e18 ||
            number >= 9.2233720368547758e18)
            throw DecodeFailure::wrongType(u"installs"_s, index, u"an integer"_s);

        bool isOfficial = false;
        const QJsonValue officialValue = object.value(u"isOfficial"_s);
        if (officialValue.isBool())
            isOfficial = officialValue.toBool();
        else if (!officialValue.isUndefined() && !officialValue.isNull())
            throw DecodeFailure::wrongType(u"isOfficial"_s, index, u"a boolean"_s);

        items.append(RegistrySkillItem(id, source, skillId, name, installsValue.toInteger(), isOfficial));
    }
    return items;
}

QString RegistryClient::describeException(const std::exception_ptr& exception) {
    try {
        std::rethrow_exception(exception);
    } catch (const CorvalaError& error) {
        return error.description();
    } catch (const QUnhandledException& wrapper) {
        if (wrapper.exception())
            return describeException(wrapper.exception());
        return u"未知错误"_s;
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return u"未知错误"_s;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Preview

struct RegistryClient::PreviewAttempt {
    QPromise<std::optional<QString>> promise;
    QStringList addresses; // every try, in order
    int next = 0;
};

QStringList RegistryClient::previewPaths(const QString& skillId) {
    return {u"skills/"_s + skillId + u"/SKILL.md"_s,          skillId + u"/SKILL.md"_s,
            u".agents/skills/"_s + skillId + u"/SKILL.md"_s,  u".claude/skills/"_s + skillId + u"/SKILL.md"_s,
            u"skills/.curated/"_s + skillId + u"/SKILL.md"_s, u"SKILL.md"_s};
}

QFuture<std::optional<QString>> RegistryClient::fetchPreviewMarkdown(const RegistrySkillItem& item) {
    auto attempt = std::make_shared<PreviewAttempt>();
    QFuture<std::optional<QString>> future = attempt->promise.future();
    attempt->promise.start();
    if (item.hasValidSource()) {
        // The id is one path segment; encoded so "?", "#" or "/" in it cannot change which file is asked for.
        const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(item.skillId));
        for (const QString& branch : {u"main"_s, u"master"_s}) {
            for (const QString& path : previewPaths(segment))
                attempt->addresses.append(m_endpoints.codeHostRawOrigin + item.source + u'/' + branch + u'/' + path);
        }
    }
    tryPreview(attempt);
    return future;
}

QFuture<QList<ScannerAudit>> RegistryClient::fetchAudits(const RegistrySkillItem& item) {
    auto promise = std::make_shared<QPromise<QList<ScannerAudit>>>();
    QFuture<QList<ScannerAudit>> future = promise->future();
    promise->start();
    QUrl url;
    if (!m_endpoints.auditURL.isEmpty() && item.hasValidSource() && !item.skillId.isEmpty()) {
        url = absoluteURL(m_endpoints.auditURL);
        if (!url.isEmpty()) {
            url.setQuery(u"source="_s + QString::fromLatin1(QUrl::toPercentEncoding(item.source)) + u"&skills="_s +
                             QString::fromLatin1(QUrl::toPercentEncoding(item.skillId)),
                         QUrl::StrictMode);
            if (!url.isValid())
                url = QUrl();
        }
    }
    if (url.isEmpty()) {
        promise->addResult(QList<ScannerAudit>());
        promise->finish();
        return future;
    }
    QNetworkReply* reply = startGet(url, m_previewTimeout, m_previewDeadline, maximumAuditBytes, true);
    connect(reply, &QNetworkReply::finished, this, [this, reply, promise, skill = item.skillId] {
        m_inFlight.remove(reply);
        reply->deleteLater();
        QList<ScannerAudit> audits;
        try {
            audits = SkillAudit::parse(finishedBody(reply, maximumAuditBytes), skill);
        } catch (const SkillRegistryError&) {
            // Audits only ever add to what is shown; without them nothing waits or fails.
        }
        promise->addResult(audits);
        promise->finish();
    });
    return future;
}

void RegistryClient::tryPreview(const std::shared_ptr<PreviewAttempt>& attempt) {
    while (attempt->next < attempt->addresses.size()) {
        const QUrl url = absoluteURL(attempt->addresses.at(attempt->next++));
        if (url.isEmpty())
            continue;
        QNetworkReply* reply = startGet(url, m_previewTimeout, m_previewDeadline, maximumSkillFileBytes, false);
        connect(reply, &QNetworkReply::finished, this, [this, reply, attempt] {
            m_inFlight.remove(reply);
            reply->deleteLater();
            QByteArray body;
            try {
                body = finishedBody(reply, maximumSkillFileBytes);
            } catch (const SkillRegistryError&) {
                tryPreview(attempt);
                return;
            }
            if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
                tryPreview(attempt);
                return;
            }
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString text = decoder(body);
            if (decoder.hasError() || text.trimmed().isEmpty()) {
                tryPreview(attempt);
                return;
            }
            attempt->promise.addResult(std::optional<QString>(text));
            attempt->promise.finish();
        });
        return;
    }
    attempt->promise.addResult(std::optional<QString>());
    attempt->promise.finish();
}
