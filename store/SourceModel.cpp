#include "store/SourceModel.h"

#include "core/base/BoundedProcess.h"
#include "core/fs/Paths.h"
#include "core/registry/SkillSourceLedger.h"
#include "core/skills/SkillItem.h"
#include "store/BackgroundWork.h"
#include "store/RegistryModel.h"
#include "store/SkillsStore.h"

#include <QFutureWatcher>
#include <QtConcurrent>

#include <sys/stat.h>

namespace {

const char* const modelName = "corvalaSourceModel";

// A value, or the user-facing text of what the work threw: only plain values cross threads.
template <typename T> ActionResult<T> capture(const std::function<T()>& work) {
    try {
        return work();
    } catch (const std::exception& error) {
        return ActionResult<T>::failure(BackgroundWork::describe(error));
    }
}

RegistryEndpoints endpointsOf(const SkillsStore& store) {
    return RegistryModel::of(store).registryClient()->endpoints();
}

// Device, inode, size and both change times of the file the path leads to; nothing when it cannot be asked.
// Every write of the record file is a rename of a new file, so any write changes the inode or the times.
std::optional<QByteArray> fileStamp(const QString& path) {
    struct stat status {};
    if (::stat(FileSystem::encodedPath(path).constData(), &status) != 0)
        return std::nullopt;
    QByteArray stamp;
    for (const qint64 part :
         {qint64(status.st_dev), qint64(status.st_ino), qint64(status.st_size), qint64(status.st_mtim.tv_sec),
          qint64(status.st_mtim.tv_nsec), qint64(status.st_ctim.tv_sec), qint64(status.st_ctim.tv_nsec)})
        stamp += QByteArray::number(part) + ' ';
    return stamp;
}

} // namespace

SourceModel& SourceModel::of(SkillsStore& store) {
    if (auto* model = store.findChild<SourceModel*>(QLatin1String(modelName), Qt::FindDirectChildrenOnly))
        return *model;
    return *new SourceModel(store);
}

SourceModel::SourceModel(SkillsStore& store)
    : QObject(&store)
    , m_store(store) {
    setObjectName(QLatin1String(modelName));
    // Each check asks a few sources at a time itself; two at once here keeps a check and an update from
    // waiting on each other without multiplying that limit.
    m_pool.setMaxThreadCount(2);
    connect(&store, &SkillsStore::reloaded, this, &SourceModel::reloadRecords);
    connect(&store, &SkillsStore::skillsRootURLChanged, this, [this] {
        const QStringList previewed = m_previews.keys();
        m_previews.clear();
        for (const QString& folder : previewed)
            emit previewChanged(folder);
        setUpdateChecks({});
    });
    reloadRecords();
}

SourceModel::~SourceModel() {
    m_pool.waitForDone();
}

template <typename T, typename Handler> void SourceModel::run(std::function<T()> work, Handler handler) {
    auto* watcher = new QFutureWatcher<ActionResult<T>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, handler = std::move(handler)]() mutable {
        watcher->deleteLater();
        handler(watcher->future().result());
    });
    watcher->setFuture(QtConcurrent::run(&m_pool, [work = std::move(work)] { return capture<T>(work); }));
}

std::optional<SkillSourceRecord> SourceModel::record(const QString& folder) const {
    const auto found = m_records.constFind(folder);
    if (found == m_records.cend())
        return std::nullopt;
    return *found;
}

void SourceModel::reloadRecords() {
    const QString path = SkillSourceLedger::filePath(m_store.skillsRootURL());
    const std::optional<QByteArray> stamp = fileStamp(path);
    if (stamp && stamp == m_recordsStamp && path == m_recordsReadFrom)
        return;
    m_recordsReadFrom = path;
    m_recordsStamp = stamp;
    QHash<QString, SkillSourceRecord> records;
    std::optional<QString> problem;
    try {
        const SkillSourceLedger ledger = SkillSourceLedger::load(m_store.skillsRootURL());
        for (const SkillSourceRecord& record : ledger.records())
            records.insert(record.folder, record);
    } catch (const CorvalaError& error) {
        problem = error.description();
    }
    const bool problemChanged = problem != m_recordProblem;
    m_recordProblem = problem;
    if (records != m_records) {
        m_records = records;
        emit recordsChanged();
    }
    if (problemChanged)
        emit recordProblemChanged(problem);
}

void SourceModel::waitForWork() {
    m_pool.waitForDone();
}

void SourceModel::setBusy(const QString& folder, bool busy) {
    if (m_busyFolders.contains(folder) == busy)
        return;
    if (busy)
        m_busyFolders.insert(folder);
    else
        m_busyFolders.remove(folder);
    emit busyChanged(folder, busy);
}

void SourceModel::setUpdateChecks(const QHash<QString, SkillUpdateCheck>& value) {
    if (m_updateChecks == value)
        return;
    m_updateChecks = value;
    emit updateChecksChanged();
}

void SourceModel::checkForUpdates(Finished<QList<SkillUpdateCheck>> finished) {
    if (m_isChecking)
        return;
    m_isChecking = true;
    emit isCheckingChanged(true);
    const RegistryEndpoints endpoints = endpointsOf(m_store);
    const QString root = m_store.skillsRootURL();
    run<QList<SkillUpdateCheck>>([endpoints, root] { return SkillSourceService::check(endpoints, root); },
                                 [this, finished](const ActionResult<QList<SkillUpdateCheck>>& result) {
                                     m_isChecking = false;
                                     emit isCheckingChanged(false);
                                     if (result) {
                                         QHash<QString, SkillUpdateCheck> checks;
                                         for (const SkillUpdateCheck& check : result.value())
                                             checks.insert(check.folder, check);
                                         setUpdateChecks(checks);
                                     }
                                     if (finished)
                                         finished(result);
                                 });
}

void SourceModel::previewUpdate(const SkillItem& skill, Finished<SkillUpdatePlan> finished) {
    const QString folder = skill.id;
    if (m_busyFolders.contains(folder))
        return;
    setBusy(folder, true);
    const RegistryEndpoints endpoints = endpointsOf(m_store);
    const QString root = m_store.skillsRootURL();
    run<SkillUpdatePlan>([endpoints, root, folder] { return SkillSourceService::preview(endpoints, root, folder); },
                         [this, folder, finished](const ActionResult<SkillUpdatePlan>& result) {
                             setBusy(folder, false);
                             if (result) {
                                 m_previews.insert(folder, result.value());
                                 emit previewChanged(folder);
                             }
                             if (finished)
                                 finished(result);
                         });
}

void SourceModel::update(const SkillItem& skill, bool force, Finished<SkillUpdatePlan> finished) {
    const QString folder = skill.id;
    if (m_busyFolders.contains(folder))
        return;
    setBusy(folder, true);
    const RegistryEndpoints endpoints = endpointsOf(m_store);
    const QString root = m_store.skillsRootURL();
    const QString expected = m_previews.value(folder).contentHash;
    run<SkillUpdatePlan>([endpoints, root, folder, force,
                          expected] { return SkillSourceService::update(endpoints, root, folder, force, expected); },
                         [this, folder, finished](const ActionResult<SkillUpdatePlan>& result) {
                             setBusy(folder, false);
                             afterChange(folder, result.succeeded());
                             if (finished)
                                 finished(result);
                         });
}

void SourceModel::adopt(const SkillItem& skill, const QString& source, const QString& skillId,
                        Finished<SkillSourceRecord> finished) {
    const QString folder = skill.id;
    if (m_busyFolders.contains(folder))
        return;
    setBusy(folder, true);
    const RegistryEndpoints endpoints = endpointsOf(m_store);
    const QString root = m_store.skillsRootURL();
    run<SkillSourceRecord>(
        [endpoints, root, folder, source, skillId] {
            return SkillSourceService::adopt(endpoints, root, folder, source.trimmed(), skillId.trimmed());
        },
        [this, folder, finished](const ActionResult<SkillSourceRecord>& result) {
            setBusy(folder, false);
            afterChange(folder, result.succeeded());
            if (finished)
                finished(result);
        });
}

// After an update or an adoption, successful or not: the preview is spent, and the folder's state is what it
// is now.
void SourceModel::afterChange(const QString& folder, bool changed) {
    if (m_previews.remove(folder) > 0)
        emit previewChanged(folder);
    if (!changed)
        return;
    QHash<QString, SkillUpdateCheck> checks = m_updateChecks;
    SkillUpdateCheck check;
    check.folder = folder;
    check.state = SkillUpdateCheck::State::upToDate;
    m_store.reload();
    if (const auto current = record(folder)) {
        check.recordedCommit = current->commit;
        check.remoteCommit = current->commit;
    }
    checks.insert(folder, check);
    setUpdateChecks(checks);
}

ActionResult<QList<SkillUpdateCheck>> SourceModel::checkNow() const {
    const RegistryEndpoints endpoints = endpointsOf(m_store);
    const QString root = m_store.skillsRootURL();
    return capture<QList<SkillUpdateCheck>>([&] { return SkillSourceService::check(endpoints, root); });
}

ActionResult<QStringList> SourceModel::recordedFolders() const {
    const QString root = m_store.skillsRootURL();
    return capture<QStringList>([&] { return SkillSourceLedger::load(root).records().keys(); });
}

ActionResult<SkillUpdatePlan> SourceModel::updateNow(const QString& folder, bool force, bool dryRun,
                                                     const QString& expectedContentHash) {
    const RegistryEndpoints endpoints = endpointsOf(m_store);
    const QString root = m_store.skillsRootURL();
    auto result = capture<SkillUpdatePlan>([&] {
        return dryRun ? SkillSourceService::preview(endpoints, root, folder)
                      : SkillSourceService::update(endpoints, root, folder, force, expectedContentHash);
    });
    if (!dryRun)
        m_store.reload();
    return result;
}

ActionResult<> SourceModel::updateEachNow(const QStringList& folders, bool force, bool dryRun, bool acceptRisk,
                                          const std::function<void(const SkillSourceService::EachResult&)>& onResult) {
    const RegistryEndpoints endpoints = endpointsOf(m_store);
    const QString root = m_store.skillsRootURL();
    auto result = capture<ActionDone>([&] {
        SkillSourceService::updateEach(endpoints, root, folders, force, dryRun, acceptRisk, onResult,
                                       [] { return BoundedProcess::isEnding(); });
        return ActionDone{};
    });
    if (!dryRun)
        m_store.reload();
    return result;
}

ActionResult<SkillSourceRecord> SourceModel::adoptNow(const SkillItem& skill, const QString& source,
                                                      const QString& skillId) {
    const RegistryEndpoints endpoints = endpointsOf(m_store);
    const QString root = m_store.skillsRootURL();
    auto result = capture<SkillSourceRecord>(
        [&] { return SkillSourceService::adopt(endpoints, root, skill.id, source.trimmed(), skillId.trimmed()); });
    reloadRecords();
    return result;
}
