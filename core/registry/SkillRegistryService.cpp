#include "core/registry/SkillRegistryService.h"

#include "core/fs/BeneathPath.h"
#include "core/fs/FileSystem.h"
#include "core/git/GitRepositoryManager.h"
#include "core/registry/SkillSourceLedger.h"
#include "core/skills/SkillContentHash.h"
#include "core/skills/SkillReviewer.h"

#include <QDateTime>
#include <QDir>
#include <QException>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QPromise>
#include <QStringDecoder>
#include <QTimer>
#include <QUuid>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// ---------------------------------------------------------------------------------------------------------------
// Records

QString RegistryLeaderboard::rawValue() const {
    switch (m_value) {
    case allTime:
        return u"all-time"_s;
    case trending:
        return u"trending"_s;
    case hot:
        return u"hot"_s;
    }
    return {};
}

QString RegistryLeaderboard::title() const {
    switch (m_value) {
    case allTime:
        return u"All Time"_s;
    case trending:
        return u"Trending (24h)"_s;
    case hot:
        return u"Hot"_s;
    }
    return {};
}

QString RegistryLeaderboard::systemImage() const {
    switch (m_value) {
    case allTime:
        return u"trophy"_s;
    case trending:
        return u"chart.line.uptrend.xyaxis"_s;
    case hot:
        return u"flame"_s;
    }
    return {};
}

QList<RegistryLeaderboard> RegistryLeaderboard::allCases() {
    return {allTime, trending, hot};
}

std::optional<RegistryLeaderboard> RegistryLeaderboard::fromRawValue(QStringView rawValue) {
    for (const RegistryLeaderboard leaderboard : allCases()) {
        if (leaderboard.rawValue() == rawValue)
            return leaderboard;
    }
    return std::nullopt;
}

size_t qHash(RegistryLeaderboard leaderboard, size_t seed) noexcept {
    return qHash(static_cast<int>(RegistryLeaderboard::Value(leaderboard)), seed);
}

namespace {

QString environmentOr(const char* name, const QString& fallback) {
    const QString value = qEnvironmentVariable(name).trimmed();
    return value.isEmpty() ? fallback : value;
}

QString withoutTrailingSlashes(QString text) {
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

QString withTrailingSlash(const QString& text) {
    return withoutTrailingSlashes(text) + u'/';
}

} // namespace

RegistryEndpoints RegistryEndpoints::defaults() {
    return {};
}

RegistryEndpoints RegistryEndpoints::fromEnvironment() {
    RegistryEndpoints endpoints;
    endpoints.registryBaseURL =
        withoutTrailingSlashes(environmentOr("CORVALA_REGISTRY_URL", endpoints.registryBaseURL));
    endpoints.codeHostWebOrigin = withTrailingSlash(environmentOr("CORVALA_GITHUB_URL", endpoints.codeHostWebOrigin));
    endpoints.codeHostRawOrigin = withTrailingSlash(environmentOr("CORVALA_RAW_URL", endpoints.codeHostRawOrigin));
    return endpoints;
}

RegistrySkillItem::RegistrySkillItem(std::optional<QString> id, QString source, QString skillId, QString name,
                                     qint64 installs, bool isOfficial)
    : source(std::move(source))
    , skillId(std::move(skillId))
    , name(std::move(name))
    , installs(installs)
    , isOfficial(isOfficial) {
    this->id = id ? *id : this->source + u'/' + this->skillId;
}

QString RegistrySkillItem::formattedInstalls() const {
    if (installs > 999'999)
        return QString::asprintf("%.1fM", double(installs) / 1'000'000.0);
    if (installs < 1'000)
        return QString::number(installs);
    return QString::asprintf("%.1fK", double(installs) / 1'000.0);
}

std::optional<QUrl> RegistrySkillItem::githubURL() const {
    return githubURL(RegistryEndpoints::fromEnvironment().codeHostWebOrigin);
}

std::optional<QUrl> RegistrySkillItem::githubURL(const QString& codeHostWebOrigin) const {
    if (!hasValidSource())
        return std::nullopt;
    const QUrl url(codeHostWebOrigin + source, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

bool RegistrySkillItem::isValidSource(QStringView source) {
    const qsizetype slash = source.indexOf(u'/');
    if (slash < 0)
        return false;
    const auto validPart = [](QStringView part) {
        if (part.isEmpty() || part == u"." || part == u".." || part.startsWith(u'-'))
            return false;
        for (const QChar c : part) {
            const char16_t u = c.unicode();
            const bool allowed = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                                 u == u'.' || u == u'-' || u == u'_';
            if (!allowed)
                return false;
        }
        return true;
    };
    return validPart(source.left(slash)) && validPart(source.mid(slash + 1));
}

bool RegistrySkillItem::isValidSkillId(QStringView skillId) {
    if (skillId.isEmpty() || skillId.startsWith(u'.'))
        return false;
    for (const QChar c : skillId) {
        const char16_t u = c.unicode();
        // A name that cannot be shown or typed is no name for a folder: controls (C0, DEL, C1 with NEL), the
        // Unicode line and paragraph separators, and the bidirectional controls that make a name read in another
        // order than its letters.
        const bool control = u < 0x20 || (u >= 0x7f && u <= 0x9f);
        const bool lineBreak = u == 0x2028 || u == 0x2029;
        const bool bidi =
            u == 0x061c || u == 0x200e || u == 0x200f || (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069);
        if (c == u'/' || control || lineBreak || bidi)
            return false;
    }
    return true;
}

bool RegistrySkillItem::isValidGroupName(QStringView group) {
    // ".." anywhere, not only as the whole name: a group is also a path component of every record.
    return isValidSkillId(group) && !group.contains(u"..");
}

size_t qHash(const RegistrySkillItem& item, size_t seed) noexcept {
    return qHashMulti(seed, item.id, item.source, item.skillId, item.name, item.installs, item.isOfficial);
}

QString SkillRegistryError::description() const {
    switch (m_kind) {
    case Kind::networkError:
        return u"网络请求失败："_s + m_payload;
    case Kind::decodingError:
        return u"解析技能市场数据失败："_s + m_payload;
    case Kind::alreadyExists:
        return u"目标目录已存在，已取消覆盖："_s + m_payload;
    case Kind::gitCloneFailed:
        return u"克隆仓库失败："_s + m_payload;
    case Kind::skillNotFoundInRepository:
        return u"在源仓库中未找到包含 SKILL.md 的目录（"_s + m_payload + u"）。"_s;
    case Kind::invalidURL:
        return u"无效的技能市场请求地址。"_s;
    case Kind::invalidGroupName:
        return u"无效的分组名称，不能包含路径分隔符或 '.'。"_s;
    case Kind::skillFileTooLarge:
        return u"SKILL.md 过大（"_s + m_payload + u"），超过 2 MiB 的上限，已取消安装。"_s;
    case Kind::refusedAfterReview:
        return u"发现可疑内容，已取消安装。"_s;
    case Kind::changedSinceReview:
        return u"源仓库中的技能在检查之后有了变化，已取消安装；请重新查看检查结果。"_s;
    }
    return {};
}

// ---------------------------------------------------------------------------------------------------------------
// Listing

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

SkillRegistryService::SkillRegistryService(QNetworkAccessManager* session, RegistryEndpoints endpoints,
                                           std::chrono::milliseconds listTimeout,
                                           std::chrono::milliseconds previewTimeout,
                                           std::chrono::milliseconds listDeadline,
                                           std::chrono::milliseconds previewDeadline, QObject* parent)
    : QObject(parent)
    , m_session(session ? session : new QNetworkAccessManager(this))
    , m_endpoints(std::move(endpoints))
    , m_listTimeout(listTimeout)
    , m_previewTimeout(previewTimeout)
    , m_listDeadline(listDeadline)
    , m_previewDeadline(previewDeadline) {}

SkillRegistryService::~SkillRegistryService() {
    // Dropping the handlers releases their promises, which cancels the futures callers still hold.
    const QSet<QNetworkReply*> inFlight = std::exchange(m_inFlight, {});
    for (QNetworkReply* reply : inFlight) {
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
}

QNetworkReply* SkillRegistryService::startGet(const QUrl& url, std::chrono::milliseconds timeout,
                                              std::chrono::milliseconds deadline, qint64 maximumBytes,
                                              bool acceptJson) {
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

QFuture<QList<RegistrySkillItem>> SkillRegistryService::fetchLeaderboard(RegistryLeaderboard leaderboard, int page) {
    const QUrl url = absoluteURL(m_endpoints.registryBaseURL + u"/api/skills/"_s + leaderboard.rawValue() + u'/' +
                                 QString::number(page));
    return fetchSkills(url);
}

QFuture<QList<RegistrySkillItem>> SkillRegistryService::search(const QString& query, int limit) {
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

QFuture<QList<RegistrySkillItem>> SkillRegistryService::fetchSkills(const QUrl& url) {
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

QList<RegistrySkillItem> SkillRegistryService::decodeSkillsResponse(const QByteArray& body) {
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

QString SkillRegistryService::describeException(const std::exception_ptr& exception) {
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

struct SkillRegistryService::PreviewAttempt {
    QPromise<std::optional<QString>> promise;
    QStringList addresses; // every try, in order
    int next = 0;
};

QStringList SkillRegistryService::previewPaths(const QString& skillId) {
    return {u"skills/"_s + skillId + u"/SKILL.md"_s,          skillId + u"/SKILL.md"_s,
            u".agents/skills/"_s + skillId + u"/SKILL.md"_s,  u".claude/skills/"_s + skillId + u"/SKILL.md"_s,
            u"skills/.curated/"_s + skillId + u"/SKILL.md"_s, u"SKILL.md"_s};
}

QFuture<std::optional<QString>> SkillRegistryService::fetchPreviewMarkdown(const RegistrySkillItem& item) {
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

void SkillRegistryService::tryPreview(const std::shared_ptr<PreviewAttempt>& attempt) {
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

// ---------------------------------------------------------------------------------------------------------------
// Install

namespace {

// Removes the temporary clone on every way out; a failure to remove it must not hide the real outcome.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(QString path)
        : m_path(std::move(path)) {}
    ~TemporaryDirectory() {
        try {
            FileSystem::removeTree(m_path);
        } catch (...) {
        }
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const QString& path() const { return m_path; }

private:
    QString m_path;
};

void runGitClone(const QString& source, const QString& directory) {
    // "--" keeps a source that starts with "-" from being read as an option. The runner bounds the child like
    // every other git child: no prompt, a low-speed limit, a deadline, and an end when the program is told to stop.
    const QStringList arguments{u"clone"_s, u"--depth"_s, u"1"_s, u"--"_s, source, directory};
    const std::chrono::milliseconds deadline = GitDeadlines().network;
    const GitRepositoryManager::CommandResult result =
        GitRepositoryManager::run(arguments, GitRepositoryManager::Access::network, deadline, true);
    switch (result.ending) {
    case GitRepositoryManager::CommandResult::Ending::failedToStart:
        throw PlatformError(result.standardError);
    case GitRepositoryManager::CommandResult::Ending::exited:
        if (result.exitStatus == 0)
            return;
        throw SkillRegistryError::gitCloneFailed(
            result.standardError.trimmed().isEmpty() ? u"未知错误"_s : result.standardError.trimmed());
    default:
        throw GitRepositoryManager::failure(result, arguments, deadline);
    }
}

// True when the link, copied as it is into a copy of `root`, can only reach something inside that copy: a
// relative target whose walk never climbs above `root` and never passes through another link on the way.
bool linkStaysInside(const QString& root, const QString& linkPath, const QString& target) {
    if (target.isEmpty() || target.startsWith(u'/'))
        return false;
    QString current = FileSystem::parentPath(linkPath);
    qsizetype depth = linkPath.mid(root.size() + 1).count(u'/');
    const QStringList components = target.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < components.size(); ++i) {
        const QString& component = components.at(i);
        if (component == u".")
            continue;
        if (component == u"..") {
            if (depth == 0)
                return false;
            --depth;
            current = FileSystem::parentPath(current);
            continue;
        }
        current += u'/' + component;
        ++depth;
        const bool last = i == components.size() - 1;
        if (!last && FileSystem::entryType(current) == FileSystem::FileType::symlink)
            return false;
    }
    return true;
}

bool holdsSkillFile(const QString& directory) {
    const QString file = directory + u"/SKILL.md"_s;
    switch (FileSystem::entryType(file)) {
    case FileSystem::FileType::regular:
        return true;
    case FileSystem::FileType::symlink:
        return FileSystem::isRegularFile(file) && linkStaysInside(directory, file, FileSystem::symlinkTarget(file));
    default:
        return false;
    }
}

// A candidate counts only when every step from the clone root is a real directory: a link in the repository
// could otherwise make us copy a folder from anywhere on the user's disk.
bool isRealDirectoryBelow(const QString& root, const QString& relative) {
    QString current = root;
    for (const QString& component : relative.split(u'/', Qt::SkipEmptyParts)) {
        current += u'/' + component;
        if (FileSystem::entryType(current) != FileSystem::FileType::directory)
            return false;
    }
    return true;
}

std::optional<QString> searchTree(const QString& directory, const QString& skillId) {
    std::vector<FileSystem::DirectoryEntry> entries;
    try {
        entries = FileSystem::listDirectoryIncludingHidden(directory);
    } catch (const FileSystemError&) {
        return std::nullopt;
    }
    for (const FileSystem::DirectoryEntry& entry : entries) {
        if (entry.type != FileSystem::FileType::directory)
            continue;
        const QString path = directory + u'/' + entry.name;
        if (entry.name == skillId && holdsSkillFile(path))
            return path;
        if (entry.name == u".git" || entry.name == u"node_modules")
            continue;
        if (auto found = searchTree(path, skillId))
            return found;
    }
    return std::nullopt;
}

void copyFile(const QString& from, const QString& to) {
    const QByteArray source = FileSystem::encodedPath(from);
    const int input = ::open(source.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (input < 0)
        throw FileSystemError(from, errno);
    struct stat status {};
    if (::fstat(input, &status) != 0) {
        const int error = errno;
        ::close(input);
        throw FileSystemError(from, error);
    }
    // The hash of the copy reads every byte; a file it would refuse is refused before it fills the disk.
    if (status.st_size > SkillContentHash::maximumFileBytes) {
        ::close(input);
        throw SkillContentHash::fileTooLarge(from, status.st_size);
    }
    const int output =
        ::open(FileSystem::encodedPath(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, status.st_mode & 0777);
    if (output < 0) {
        const int error = errno;
        ::close(input);
        throw FileSystemError(to, error);
    }
    char buffer[64 * 1024];
    while (true) {
        const ssize_t count = ::read(input, buffer, sizeof buffer);
        if (count == 0)
            break;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(input);
            ::close(output);
            throw FileSystemError(from, error);
        }
        for (ssize_t written = 0; written < count;) {
            const ssize_t n = ::write(output, buffer + written, size_t(count - written));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                const int error = errno;
                ::close(input);
                ::close(output);
                throw FileSystemError(to, error);
            }
            written += n;
        }
    }
    ::close(input);
    if (::close(output) != 0)
        throw FileSystemError(to, errno);
}

void makeDirectory(const QString& path) {
    if (::mkdir(FileSystem::encodedPath(path).constData(), 0777) != 0)
        throw FileSystemError(path, errno);
}

// Copies the contents of `from` into the existing directory `to`. Links are never followed: one is recreated
// only when it stays inside `root` (the skill folder), so a skill cannot pull in the user's files; FIFOs,
// sockets and devices are left out. `leaveOutGit` drops a ".git" right inside `from`: the clone's own
// repository, which in the user's repository would be an embedded one whose files never reach its remote.
void copyContents(const QString& root, const QString& from, const QString& to, QStringList* skippedLinks,
                  bool leaveOutGit = false) {
    for (const FileSystem::DirectoryEntry& entry : FileSystem::listDirectoryIncludingHidden(from)) {
        if (leaveOutGit && entry.name == u".git")
            continue;
        const QString source = from + u'/' + entry.name;
        const QString destination = to + u'/' + entry.name;
        FileSystem::FileType type = entry.type;
        if (type == FileSystem::FileType::notFound || type == FileSystem::FileType::other)
            type = FileSystem::entryType(source);
        switch (type) {
        case FileSystem::FileType::directory:
            makeDirectory(destination);
            copyContents(root, source, destination, skippedLinks);
            break;
        case FileSystem::FileType::regular:
            copyFile(source, destination);
            break;
        case FileSystem::FileType::symlink: {
            const QString target = FileSystem::symlinkTarget(source);
            if (linkStaysInside(root, source, target))
                FileSystem::createSymlink(target, destination);
            else if (skippedLinks)
                skippedLinks->append(source.mid(root.size() + 1));
            break;
        }
        case FileSystem::FileType::notFound:
        case FileSystem::FileType::other:
            break;
        }
    }
}

// The size of the SKILL.md that holdsSkillFile accepted (a link to a file inside counts as that file).
qint64 skillFileSize(const QString& directory) {
    const QString file = directory + u"/SKILL.md"_s;
    struct stat status {};
    if (::stat(FileSystem::encodedPath(file).constData(), &status) != 0)
        throw FileSystemError(file, errno);
    return qint64(status.st_size);
}

// "3.1 MiB", rounded up so that a file just over the limit never reads as the limit itself.
QString mebibytesRoundedUp(qint64 bytes) {
    const qint64 tenths = (bytes * 10 + 1024 * 1024 - 1) / (1024 * 1024);
    return QString::number(tenths / 10) + u'.' + QString::number(tenths % 10) + u" MiB"_s;
}

} // namespace

std::optional<QString> SkillRegistryService::locateSkillDirectory(const QString& cloneRoot, const QString& skillId,
                                                                  const QString& preferredPath) {
    const QString root = FileSystem::standardizedPath(cloneRoot);
    // A recorded place is taken only while it is a real folder below the clone with its SKILL.md; "..", absolute
    // paths and links fall through to the usual search.
    if (!preferredPath.isEmpty() && !preferredPath.startsWith(u'/') && !preferredPath.split(u'/').contains(u".."_s) &&
        isRealDirectoryBelow(root, preferredPath)) {
        const QString path = FileSystem::appendingPath(root, preferredPath);
        if (holdsSkillFile(path))
            return path;
    }
    if (RegistrySkillItem::isValidSkillId(skillId)) {
        const QStringList candidates = {u"skills/"_s + skillId, skillId, u".agents/skills/"_s + skillId,
                                        u".claude/skills/"_s + skillId, u"skills/.curated/"_s + skillId};
        for (const QString& candidate : candidates) {
            const QString path = root + u'/' + candidate;
            if (isRealDirectoryBelow(root, candidate) && holdsSkillFile(path))
                return path;
        }
        if (auto found = searchTree(root, skillId))
            return found;
    }
    if (FileSystem::entryType(root) == FileSystem::FileType::directory && holdsSkillFile(root))
        return root;
    return std::nullopt;
}

QString SkillRegistryService::cloneAddress(const RegistryEndpoints& endpoints, const QString& source) {
    // The source becomes part of a command line; anything but "owner/name" is refused before anything starts.
    if (!RegistrySkillItem::isValidSource(source))
        throw SkillRegistryError::invalidURL();
    return endpoints.codeHostWebOrigin + source + u".git"_s;
}

SkillRegistryService::FetchedSkill SkillRegistryService::fetchSkill(const QString& cloneSource,
                                                                    const QString& cloneDirectory,
                                                                    const QString& skillId,
                                                                    const QString& preferredPath) {
    shallowClone(cloneSource, cloneDirectory);
    return findSkill(cloneDirectory, skillId, preferredPath);
}

void SkillRegistryService::shallowClone(const QString& cloneSource, const QString& cloneDirectory) {
    runGitClone(cloneSource, cloneDirectory);
}

SkillRegistryService::FetchedSkill
SkillRegistryService::findSkill(const QString& cloneDirectory, const QString& skillId, const QString& preferredPath,
                                const QString& cloneCommit) {
    FetchedSkill fetched;
    fetched.cloneDirectory = FileSystem::standardizedPath(cloneDirectory);
    const std::optional<QString> skillDirectory = locateSkillDirectory(cloneDirectory, skillId, preferredPath);
    if (!skillDirectory)
        throw SkillRegistryError::skillNotFoundInRepository(skillId);
    // The preview's limit: a larger file would be read whole on every reload of the repository.
    if (const qint64 size = skillFileSize(*skillDirectory); size > maximumSkillFileBytes)
        throw SkillRegistryError::skillFileTooLarge(mebibytesRoundedUp(size));
    fetched.directory = *skillDirectory;
    fetched.pathInRepository = fetched.directory == fetched.cloneDirectory
                                   ? QString()
                                   : fetched.directory.mid(fetched.cloneDirectory.size() + 1);
    if (!cloneCommit.isEmpty()) {
        fetched.commit = cloneCommit;
        return fetched;
    }

    const QStringList arguments{u"-C"_s, fetched.cloneDirectory, u"rev-parse"_s, u"HEAD"_s};
    const GitRepositoryManager::CommandResult head =
        GitRepositoryManager::run(arguments, GitRepositoryManager::Access::readOnly, GitDeadlines().local);
    if (!head.succeeded())
        throw GitRepositoryManager::failure(head, arguments, GitDeadlines().local);
    fetched.commit = head.standardOutput.trimmed();
    return fetched;
}

void SkillRegistryService::copySkill(const FetchedSkill& skill, const QString& destination, QStringList* skippedLinks) {
    // Created exclusively: whatever appeared here since any earlier check is never written into.
    makeDirectory(destination);
    try {
        copyContents(skill.directory, skill.directory, destination, skippedLinks,
                     skill.directory == skill.cloneDirectory);
    } catch (...) {
        // Only our own half-made copy is removed; the folder did not exist before this call.
        try {
            FileSystem::removeTree(destination);
        } catch (...) {
        }
        throw;
    }
}

QString SkillRegistryService::install(const RegistrySkillItem& item, const QString& root, const QString& group,
                                      const std::optional<QString>& cloneURLOverride,
                                      const ReviewDecision& accept) const {
    return install(m_endpoints, item, root, group, cloneURLOverride, accept);
}

namespace {

QString temporaryInstallPath() {
    return FileSystem::appendingPath(QDir::tempPath(),
                                     u"CorvalaRegistryInstall-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces));
}

// The skill copied out of its clone exactly as it would land in the repository (no ".git", links that lead out
// dropped), so the review reads what gets installed and nothing else.
SkillRegistryService::FetchedSkill stageSkill(const SkillRegistryService::FetchedSkill& fetched,
                                              const QString& temporary) {
    SkillRegistryService::FetchedSkill staged = fetched;
    staged.directory = temporary + u"/skill"_s;
    SkillRegistryService::copySkill(fetched, staged.directory);
    staged.cloneDirectory = temporary + u"/repo"_s;
    return staged;
}

} // namespace

SkillReview SkillRegistryService::fetchAndReview(const RegistryEndpoints& endpoints, const RegistrySkillItem& item,
                                                 const std::optional<QString>& cloneURLOverride) {
    if (!RegistrySkillItem::isValidSkillId(item.skillId))
        throw SkillRegistryError::skillNotFoundInRepository(item.skillId);
    const QString cloneSource = cloneURLOverride ? *cloneURLOverride : cloneAddress(endpoints, item.source);
    if (!item.hasValidSource())
        throw SkillRegistryError::invalidURL();
    const TemporaryDirectory temporary(temporaryInstallPath());
    FileSystem::createDirectories(temporary.path());
    const FetchedSkill fetched = fetchSkill(cloneSource, temporary.path() + u"/repo"_s, item.skillId);
    return SkillReviewer::reviewCached(stageSkill(fetched, temporary.path()).directory);
}

QString SkillRegistryService::install(const RegistryEndpoints& endpoints, const RegistrySkillItem& item,
                                      const QString& root, const QString& group,
                                      const std::optional<QString>& cloneURLOverride, const ReviewDecision& accept) {
    const QString groupName = group.trimmed();
    if (!RegistrySkillItem::isValidGroupName(groupName))
        throw SkillRegistryError::invalidGroupName();

    const QString& skillId = item.skillId;
    if (!RegistrySkillItem::isValidSkillId(skillId))
        throw SkillRegistryError::skillNotFoundInRepository(skillId);

    const QString cloneSource = cloneURLOverride ? *cloneURLOverride : cloneAddress(endpoints, item.source);
    if (!item.hasValidSource())
        throw SkillRegistryError::invalidURL();

    const QString repositoryRoot = FileSystem::standardizedPath(root);
    const QString groupDirectory = FileSystem::appendingPath(repositoryRoot, groupName);
    const QString destination = FileSystem::appendingPath(groupDirectory, skillId);
    // The group is reached through real folders only: a group that is a link (a cloned repository can ship
    // `agents -> ../.vim/pack/x/start`) would put the skill's files wherever it leads.
    if (BeneathPath::entryType(repositoryRoot, groupName) == FileSystem::FileType::symlink)
        throw LinkOnPathError(groupDirectory);
    if (BeneathPath::entryType(repositoryRoot, groupName + u'/' + skillId) != FileSystem::FileType::notFound)
        throw SkillRegistryError::alreadyExists(destination);
    // Read first: a record file we cannot read must stop the install before it copies anything, or the new
    // folder would have no record and the file would have to be overwritten to give it one.
    SkillSourceLedger::load(repositoryRoot);

    const TemporaryDirectory temporary(temporaryInstallPath());
    FileSystem::createDirectories(temporary.path());

    const FetchedSkill fetched = stageSkill(fetchSkill(cloneSource, temporary.path() + u"/repo"_s, skillId),
                                            temporary.path());
    if (accept && !accept(SkillReviewer::reviewCached(fetched.directory)))
        throw SkillRegistryError::refusedAfterReview();
    // Checked again as it is made: a link may have taken the group's place during the clone.
    ::close(BeneathPath::openFolder(repositoryRoot, groupName, true));
    copySkill(fetched, destination);
    try {
        SkillSourceRecord record;
        record.folder = groupName + u'/' + skillId;
        record.source = item.source;
        record.skillId = skillId;
        record.path = fetched.pathInRepository;
        record.commit = fetched.commit;
        record.installedAt = SkillSourceLedger::currentTime();
        record.contentHash = SkillContentHash::compute(destination);
        SkillSourceLedger::change(repositoryRoot, [&](SkillSourceLedger& current) { current.insert(record); });
    } catch (...) {
        try {
            FileSystem::removeTree(destination);
        } catch (...) {
        }
        throw;
    }
    return destination;
}
