#include "store/SourceActions.h"

#include "core/base/BoundedProcess.h"
#include "core/skills/SkillItem.h"
#include "store/BackgroundWork.h"
#include "store/SkillsStore.h"

#include "core/fs/Paths.h"
#include "core/registry/SkillSourceLedger.h"

#include <QFutureWatcher>
#include <QtConcurrent>

#include <variant>

#include <sys/stat.h>

namespace {

// A value, or the user-facing text of what the work threw: only plain values cross threads.
template <typename T> using Result = std::variant<T, QString>;

template <typename T> Result<T> capture(const std::function<T()>& work) {
    try {
        return work();
    } catch (const std::exception& error) {
        return describeException(error);
    }
}

} // namespace

SourceActions::SourceActions(SkillsStore* store)
    : QObject(store)
    , m_store(store) {
    // Each check asks a few sources at a time itself; two at once here keeps a check and an update from
    // waiting on each other without multiplying that limit.
    m_pool.setMaxThreadCount(2);
    connect(store, &SkillsStore::reloaded, this, &SourceActions::reloadRecords);
    connect(store, &SkillsStore::skillsRootURLChanged, this, [this] {
        m_previews.clear();
        emit previewsChanged();
        m_store->setSkillUpdateChecks({});
    });
    reloadRecords();
}

SourceActions::~SourceActions() {
    m_pool.waitForDone();
}

template <typename T, typename Handler> void SourceActions::run(std::function<T()> work, Handler handler) {
    auto* watcher = new QFutureWatcher<Result<T>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, handler = std::move(handler)]() mutable {
        watcher->deleteLater();
        handler(watcher->future().result());
    });
    watcher->setFuture(QtConcurrent::run(&m_pool, [work = std::move(work)] { return capture<T>(work); }));
}

std::optional<SkillSourceRecord> SourceActions::record(const QString& folder) const {
    const auto found = m_records.constFind(folder);
    if (found == m_records.cend())
        return std::nullopt;
    return *found;
}

namespace {

// Device, inode, size and both change times of the file the path leads to; nothing when it cannot be asked.
// Every write of the record file is a rename of a new file, so any write changes the inode or the times.
std::optional<QByteArray> fileStamp(const QString& path) {
    struct stat status {};
    if (::stat(FileSystem::encodedPath(path).constData(), &status) != 0)
        return std::nullopt;
    QByteArray stamp;
    for (const qint64 part : {qint64(status.st_dev), qint64(status.st_ino), qint64(status.st_size),
                              qint64(status.st_mtim.tv_sec), qint64(status.st_mtim.tv_nsec),
                              qint64(status.st_ctim.tv_sec), qint64(status.st_ctim.tv_nsec)})
        stamp += QByteArray::number(part) + ' ';
    return stamp;
}

} // namespace

void SourceActions::reloadRecords() {
    const QString path = SkillSourceLedger::filePath(m_store->skillsRootURL());
    const std::optional<QByteArray> stamp = fileStamp(path);
    if (stamp && stamp == m_recordsStamp && path == m_recordsReadFrom)
        return;
    m_recordsReadFrom = path;
    m_recordsStamp = stamp;
    QHash<QString, SkillSourceRecord> records;
    std::optional<QString> problem;
    try {
        const SkillSourceLedger ledger = SkillSourceLedger::load(m_store->skillsRootURL());
        for (const SkillSourceRecord& record : ledger.records())
            records.insert(record.folder, record);
    } catch (const CorvalaError& error) {
        problem = error.description();
    }
    // Said once: a reload after every change on disk must not repeat a message the user has already seen.
    if (problem && problem != m_recordProblem)
        m_store->setLastErrorMessage(*problem);
    m_recordProblem = problem;
    if (records != m_records) {
        m_records = records;
        emit recordsChanged();
    }
}

void SourceActions::waitForWork() {
    m_pool.waitForDone();
}

void SourceActions::setBusy(const QString& folder, bool busy) {
    if (busy ? m_busyFolders.contains(folder) : !m_busyFolders.contains(folder))
        return;
    if (busy)
        m_busyFolders.insert(folder);
    else
        m_busyFolders.remove(folder);
    emit busyFoldersChanged();
}

void SourceActions::report(const QString& message) {
    m_store->setLastErrorMessage(message);
}

void SourceActions::checkForUpdates() {
    if (m_isChecking)
        return;
    m_isChecking = true;
    emit isCheckingChanged();
    const RegistryEndpoints endpoints = m_store->registryService()->endpoints();
    const QString root = m_store->skillsRootURL();
    run<QList<SkillUpdateCheck>>([endpoints, root] { return SkillSourceService::check(endpoints, root); },
                                 [this](const Result<QList<SkillUpdateCheck>>& result) {
                                     m_isChecking = false;
                                     emit isCheckingChanged();
                                     if (const auto* message = std::get_if<QString>(&result)) {
                                         report(*message);
                                         return;
                                     }
                                     QHash<QString, SkillUpdateCheck> checks;
                                     for (const SkillUpdateCheck& check : std::get<0>(result))
                                         checks.insert(check.folder, check);
                                     m_store->setSkillUpdateChecks(checks);
                                 });
}

void SourceActions::previewUpdate(const SkillItem& skill) {
    const QString folder = skill.id;
    if (m_busyFolders.contains(folder))
        return;
    setBusy(folder, true);
    const RegistryEndpoints endpoints = m_store->registryService()->endpoints();
    const QString root = m_store->skillsRootURL();
    run<SkillUpdatePlan>([endpoints, root, folder] { return SkillSourceService::preview(endpoints, root, folder); },
                         [this, folder](const Result<SkillUpdatePlan>& result) {
                             setBusy(folder, false);
                             if (const auto* message = std::get_if<QString>(&result)) {
                                 report(*message);
                                 return;
                             }
                             m_previews.insert(folder, std::get<0>(result));
                             emit previewsChanged();
                         });
}

void SourceActions::update(const SkillItem& skill, bool force) {
    const QString folder = skill.id;
    if (m_busyFolders.contains(folder))
        return;
    setBusy(folder, true);
    const RegistryEndpoints endpoints = m_store->registryService()->endpoints();
    const QString root = m_store->skillsRootURL();
    const QString expected = m_previews.value(folder).contentHash;
    run<SkillUpdatePlan>([endpoints, root, folder, force,
                          expected] { return SkillSourceService::update(endpoints, root, folder, force, expected); },
                         [this, folder](const Result<SkillUpdatePlan>& result) {
                             setBusy(folder, false);
                             afterChange(folder, std::holds_alternative<QString>(result) ? std::get<QString>(result)
                                                                                         : QString());
                         });
}

void SourceActions::adopt(const SkillItem& skill, const QString& source, const QString& skillId) {
    const QString folder = skill.id;
    if (m_busyFolders.contains(folder))
        return;
    setBusy(folder, true);
    const RegistryEndpoints endpoints = m_store->registryService()->endpoints();
    const QString root = m_store->skillsRootURL();
    run<SkillSourceRecord>(
        [endpoints, root, folder, source, skillId] {
            return SkillSourceService::adopt(endpoints, root, folder, source.trimmed(), skillId.trimmed());
        },
        [this, folder](const Result<SkillSourceRecord>& result) {
            setBusy(folder, false);
            afterChange(folder, std::holds_alternative<QString>(result) ? std::get<QString>(result) : QString());
        });
}

// After an update or an adoption, successful or not: the preview is spent, and the folder's state is what it
// is now.
void SourceActions::afterChange(const QString& folder, const QString& message) {
    if (m_previews.remove(folder) > 0)
        emit previewsChanged();
    if (!message.isEmpty()) {
        report(message);
        return;
    }
    QHash<QString, SkillUpdateCheck> checks = m_store->skillUpdateChecks();
    SkillUpdateCheck check;
    check.folder = folder;
    check.state = SkillUpdateCheck::State::upToDate;
    m_store->reload();
    if (const auto current = record(folder)) {
        check.recordedCommit = current->commit;
        check.remoteCommit = current->commit;
    }
    checks.insert(folder, check);
    m_store->setSkillUpdateChecks(checks);
}

namespace {

template <typename T> SourceActions::Outcome<T> outcomeOf(const std::function<T()>& work) {
    try {
        return {work(), std::nullopt};
    } catch (const std::exception& error) {
        return {std::nullopt, BackgroundWork::describe(error)};
    }
}

} // namespace

SourceActions::Outcome<QList<SkillUpdateCheck>> SourceActions::checkNow() const {
    const RegistryEndpoints endpoints = m_store->registryService()->endpoints();
    const QString root = m_store->skillsRootURL();
    return outcomeOf<QList<SkillUpdateCheck>>([&] { return SkillSourceService::check(endpoints, root); });
}

SourceActions::Outcome<QStringList> SourceActions::recordedFolders() const {
    const QString root = m_store->skillsRootURL();
    return outcomeOf<QStringList>([&] { return SkillSourceLedger::load(root).records().keys(); });
}

SourceActions::Outcome<SkillUpdatePlan> SourceActions::updateNow(const QString& folder, bool force, bool dryRun,
                                                                 const QString& expectedContentHash) {
    const RegistryEndpoints endpoints = m_store->registryService()->endpoints();
    const QString root = m_store->skillsRootURL();
    auto outcome = outcomeOf<SkillUpdatePlan>([&] {
        return dryRun ? SkillSourceService::preview(endpoints, root, folder)
                      : SkillSourceService::update(endpoints, root, folder, force, expectedContentHash);
    });
    if (!dryRun)
        m_store->reload();
    return outcome;
}

std::optional<QString>
SourceActions::updateEachNow(const QStringList& folders, bool force, bool dryRun, bool acceptRisk,
                             const std::function<void(const SkillSourceService::EachResult&)>& onResult) {
    const RegistryEndpoints endpoints = m_store->registryService()->endpoints();
    const QString root = m_store->skillsRootURL();
    std::optional<QString> error;
    try {
        SkillSourceService::updateEach(endpoints, root, folders, force, dryRun, acceptRisk, onResult,
                                       [] { return BoundedProcess::isEnding(); });
    } catch (const std::exception& failure) {
        error = describeException(failure);
    }
    if (!dryRun)
        m_store->reload();
    return error;
}

SourceActions::Outcome<SkillSourceRecord> SourceActions::adoptNow(const SkillItem& skill, const QString& source,
                                                                  const QString& skillId) {
    const RegistryEndpoints endpoints = m_store->registryService()->endpoints();
    const QString root = m_store->skillsRootURL();
    auto outcome = outcomeOf<SkillSourceRecord>(
        [&] { return SkillSourceService::adopt(endpoints, root, skill.id, source.trimmed(), skillId.trimmed()); });
    reloadRecords();
    return outcome;
}
