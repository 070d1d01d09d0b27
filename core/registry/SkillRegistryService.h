#pragma once

#include "core/base/CorvalaError.h"
#include "core/registry/RegistrySkillItem.h"
#include "core/skills/SkillReview.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// The client of the online registry, the SKILL.md preview and the installer.
//
// HTTP calls must be made on the thread that created the service (the QNetworkAccessManager's thread); they
// return at once with a QFuture that finishes on that thread's event loop. A failed list request finishes its
// future with the SkillRegistryError itself stored as the exception (QPromise::setException with an
// std::exception_ptr), so a caller writes either
//     future.then(ctx, …).onFailed(ctx, [](const SkillRegistryError& error) { show(error.description()); });
// (Qt 6.4 copies the handler's argument type, so name the concrete SkillRegistryError, not CorvalaError there)
// or `try { future.result(); } catch (const CorvalaError& error) { … }`, or uses errorDescription() below.
// If the service goes away first, its pending futures end up cancelled.
//
// `install` is blocking and touches no QObject: run it off the user-interface thread (QtConcurrent). The static
// form needs only the endpoints, so background work can copy them and never hold the service.
class SkillRegistryService final : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultListTimeout{15000};
    static constexpr std::chrono::milliseconds defaultPreviewTimeout{8000};
    static constexpr std::chrono::milliseconds defaultListDeadline{60000};
    static constexpr std::chrono::milliseconds defaultPreviewDeadline{30000};
    static constexpr qint64 maximumListBytes = 8 * 1024 * 1024;
    static constexpr qint64 maximumSkillFileBytes = 2 * 1024 * 1024;

    // `session` may be null: the service then owns a manager of its own. Time-outs are per request and count
    // time without progress (a stalled server), as QNetworkRequest::setTransferTimeout does. Deadlines are per
    // request too and count from its start, so a server that sends a byte now and then cannot keep it alive.
    explicit SkillRegistryService(QNetworkAccessManager* session = nullptr,
                                  RegistryEndpoints endpoints = RegistryEndpoints::fromEnvironment(),
                                  std::chrono::milliseconds listTimeout = defaultListTimeout,
                                  std::chrono::milliseconds previewTimeout = defaultPreviewTimeout,
                                  std::chrono::milliseconds listDeadline = defaultListDeadline,
                                  std::chrono::milliseconds previewDeadline = defaultPreviewDeadline,
                                  QObject* parent = nullptr);
    ~SkillRegistryService() override;

    QNetworkAccessManager* session() const { return m_session; }
    const RegistryEndpoints& endpoints() const { return m_endpoints; }
    QString baseURLString() const { return m_endpoints.registryBaseURL; }

    // GET <base>/api/skills/<board>/<page>. Fails with invalidURL, networkError or decodingError.
    QFuture<QList<RegistrySkillItem>> fetchLeaderboard(RegistryLeaderboard leaderboard, int page);
    // GET <base>/api/search?q=<query>&limit=<limit>. Same errors.
    QFuture<QList<RegistrySkillItem>> search(const QString& query, int limit);

    // The skill's SKILL.md from the raw-content origin, trying "main" then "master" and six places each, one
    // request after the other. Never fails: absent when nothing usable was found.
    QFuture<std::optional<QString>> fetchPreviewMarkdown(const RegistrySkillItem& item);

    // Shallow-clones the skill's repository (or `cloneURLOverride`, a local path) into a temporary directory and
    // copies the skill folder to <root>/<group>/<skillId>; returns that path. Blocks for the whole clone. A
    // repository that is the skill itself is copied without its ".git". The install is recorded in the
    // repository's source record (SkillSourceLedger); a record file that cannot be read refuses the install
    // before anything starts, and a record that cannot be written takes the copied folder away again.
    // Throws SkillRegistryError (invalidGroupName, invalidURL, alreadyExists, gitCloneFailed,
    // skillNotFoundInRepository, skillFileTooLarge), FileSystemError or PlatformError (git could not start). Run
    // through QtConcurrent::run, these arrive wrapped in QUnhandledException: read them with errorDescription().
    //
    // The skill is staged in the temporary directory first (the same link-safe copy) and reviewed there; `accept`,
    // when given, sees that review and decides, and a refusal throws refusedAfterReview (or whatever `accept`
    // throws) before anything reaches the repository.
    using ReviewDecision = std::function<bool(const SkillReview&)>;
    QString install(const RegistrySkillItem& item, const QString& root, const QString& group,
                    const std::optional<QString>& cloneURLOverride = std::nullopt,
                    const ReviewDecision& accept = {}) const;
    static QString install(const RegistryEndpoints& endpoints, const RegistrySkillItem& item, const QString& root,
                           const QString& group, const std::optional<QString>& cloneURLOverride = std::nullopt,
                           const ReviewDecision& accept = {});
    // Fetches the skill as install() would and reviews what it would copy, leaving nothing behind.
    static SkillReview fetchAndReview(const RegistryEndpoints& endpoints, const RegistrySkillItem& item,
                                      const std::optional<QString>& cloneURLOverride = std::nullopt);

    // What one shallow clone holds for a skill: the folder inside the clone, its path relative to the clone's
    // root (empty when the repository is the skill itself) and the commit the clone checked out.
    struct FetchedSkill {
        QString cloneDirectory;
        QString directory;
        QString pathInRepository;
        QString commit;
    };

    // The address a source is cloned from: <code host web origin><owner/name>.git. Throws invalidURL for a
    // source that is not a plain "owner/name", before anything is built from it.
    static QString cloneAddress(const RegistryEndpoints& endpoints, const QString& source);
    // Shallow-clones `cloneSource` into `cloneDirectory` (which must not exist yet) and finds the skill there:
    // at `preferredPath` when that still holds a SKILL.md, else where the installer would look for `skillId`.
    // Throws as install() does (gitCloneFailed, skillNotFoundInRepository, skillFileTooLarge, …).
    static FetchedSkill fetchSkill(const QString& cloneSource, const QString& cloneDirectory, const QString& skillId,
                                   const QString& preferredPath = QString());
    // The two halves of fetchSkill, for one clone that serves several skills.
    static void shallowClone(const QString& cloneSource, const QString& cloneDirectory);
    // `cloneCommit`: the clone's commit when the caller already knows it (a batch asking one clone many times).
    static FetchedSkill findSkill(const QString& cloneDirectory, const QString& skillId,
                                  const QString& preferredPath = QString(), const QString& cloneCommit = QString());
    // The installer's link-safe copy of a fetched skill into `destination`, which is created here exclusively
    // (anything already there is refused) and removed again when the copy fails. `skippedLinks`, when given,
    // receives the relative paths of the links left out because they lead outside the skill.
    static void copySkill(const FetchedSkill& skill, const QString& destination, QStringList* skippedLinks = nullptr);

    // The user-facing text of what a finished, failed future holds; empty otherwise. Also unwraps the
    // QUnhandledException that QtConcurrent::run puts around anything install() throws. A future cancelled
    // because the service went away has no error and gives an empty text too.
    template <typename T> static QString errorDescription(QFuture<T> future);

    // Exposed for tests and the command line.
    static QList<RegistrySkillItem> decodeSkillsResponse(const QByteArray& body);
    static std::optional<QString> locateSkillDirectory(const QString& cloneRoot, const QString& skillId,
                                                       const QString& preferredPath = QString());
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

template <typename T> QString SkillRegistryService::errorDescription(QFuture<T> future) {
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
