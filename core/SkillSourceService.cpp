#include "SkillSourceService.h"

#include "FileSystem.h"
#include "GitRepositoryManager.h"
#include "SkillReviewer.h"

#include <QDir>
#include <QHash>
#include <QThreadPool>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <vector>

using namespace Qt::StringLiterals;

QString SkillUpdateCheck::stateName(State state) {
    switch (state) {
    case State::upToDate:
        return u"upToDate"_s;
    case State::updateAvailable:
        return u"updateAvailable"_s;
    case State::modifiedLocally:
        return u"modifiedLocally"_s;
    case State::unknown:
        return u"unknown"_s;
    }
    return {};
}

QString SkillUpdateCheck::stateText(State state) {
    switch (state) {
    case State::upToDate:
        return u"已是最新"_s;
    case State::updateAvailable:
        return u"可更新"_s;
    case State::modifiedLocally:
        return u"有本地修改"_s;
    case State::unknown:
        return u"未知"_s;
    }
    return {};
}

namespace {

// Removed with everything in it on every way out; a failure to remove must not hide the real outcome.
class ScratchFolder {
public:
    explicit ScratchFolder(QString path)
        : m_path(std::move(path)) {}
    ~ScratchFolder() {
        if (m_path.isEmpty())
            return;
        try {
            FileSystem::removeTree(m_path);
        } catch (...) {
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const QString& path() const { return m_path; }
    // Keeps the folder: it holds something that must not be lost.
    void release() { m_path.clear(); }

private:
    QString m_path;
};

QString uniqueSuffix() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A fresh temporary folder for one clone, as the installer makes it.
QString makeTemporaryFolder() {
    const QString path = FileSystem::appendingPath(QDir::tempPath(), u"CorvalaSourceCheck-"_s + uniqueSuffix());
    FileSystem::createDirectories(path);
    return path;
}

QString folderPath(const QString& root, const QString& folder) {
    return FileSystem::appendingPath(FileSystem::standardizedPath(root), folder);
}

// A record's folder names one "group/directory" below the root and nothing else: a record file edited by hand
// must not lead an update to replace a folder elsewhere.
bool isPlainFolder(const QString& folder) {
    const QStringList parts = folder.split(u'/');
    return parts.size() == 2 && std::all_of(parts.cbegin(), parts.cend(), [](const QString& part) {
               return !part.isEmpty() && !part.startsWith(u'.');
           });
}

SkillSourceRecord recordedSkill(const SkillSourceLedger& ledger, const QString& root, const QString& folder) {
    const std::optional<SkillSourceRecord> record = ledger.record(folder);
    if (!record || !isPlainFolder(folder))
        throw SkillSourceError(SkillSourceError::Kind::notRecorded, folder);
    if (FileSystem::entryType(folderPath(root, folder)) != FileSystem::FileType::directory)
        throw SkillSourceError(SkillSourceError::Kind::folderMissing, folder);
    return *record;
}

SkillRegistryService::FetchedSkill fetch(const RegistryEndpoints& endpoints, const SkillSourceRecord& record,
                                         const QString& cloneDirectory) {
    const QString address = SkillRegistryService::cloneAddress(endpoints, record.source);
    try {
        return SkillRegistryService::fetchSkill(address, cloneDirectory, record.skillId, record.path);
    } catch (const SkillRegistryError& error) {
        if (error.kind() == SkillRegistryError::Kind::skillNotFoundInRepository)
            throw SkillSourceError(SkillSourceError::Kind::removedUpstream, record.skillId);
        throw;
    }
}

// Exchanges two folders in one step where the file system can; otherwise in two renames, putting the first back
// when the second fails.
void swapFolders(const QString& first, const QString& second) {
    const QByteArray a = FileSystem::encodedPath(first);
    const QByteArray b = FileSystem::encodedPath(second);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS)
        throw FileSystemError(first, errno);
    const QByteArray parked =
        FileSystem::encodedPath(QString(FileSystem::parentPath(first) + u"/."_s + FileSystem::lastPathComponent(first) +
                                        u".corvala-parked-"_s + uniqueSuffix()));
    if (::rename(a.constData(), parked.constData()) != 0)
        throw FileSystemError(first, errno);
    if (::rename(b.constData(), a.constData()) != 0) {
        const int error = errno;
        ::rename(parked.constData(), a.constData());
        throw FileSystemError(second, error);
    }
    if (::rename(parked.constData(), b.constData()) != 0)
        throw FileSystemError(second, errno);
}

// The checks of every recorded skill of one source: one ls-remote, and one shallow clone when the commit moved.
QList<SkillUpdateCheck> checkSource(const RegistryEndpoints& endpoints, const QString& root,
                                    const QList<SkillSourceRecord>& records) {
    QList<SkillUpdateCheck> checks;
    QList<bool> modified;
    for (const SkillSourceRecord& record : records) {
        SkillUpdateCheck check;
        check.folder = record.folder;
        check.recordedCommit = record.commit;
        bool isModified = false;
        try {
            if (!isPlainFolder(record.folder) ||
                FileSystem::entryType(folderPath(root, record.folder)) != FileSystem::FileType::directory)
                throw SkillSourceError(SkillSourceError::Kind::folderMissing, record.folder);
            isModified = SkillContentHash::compute(folderPath(root, record.folder)) != record.contentHash;
            check.state = isModified ? SkillUpdateCheck::State::modifiedLocally : SkillUpdateCheck::State::upToDate;
        } catch (const CorvalaError& error) {
            check.state = SkillUpdateCheck::State::unknown;
            check.reason = error.description();
        }
        checks.append(check);
        modified.append(isModified);
    }

    const auto giveUp = [&](const QString& reason) {
        for (SkillUpdateCheck& check : checks) {
            if (check.state == SkillUpdateCheck::State::upToDate)
                check.state = SkillUpdateCheck::State::unknown;
            if (check.reason.isEmpty())
                check.reason = reason;
        }
    };

    QString remote;
    try {
        remote = SkillSourceService::remoteHead(SkillRegistryService::cloneAddress(endpoints, records.first().source));
    } catch (const CorvalaError& error) {
        giveUp(error.description());
        return checks;
    }
    for (SkillUpdateCheck& check : checks)
        check.remoteCommit = remote;

    bool anyMoved = false;
    for (qsizetype i = 0; i < records.size(); ++i)
        anyMoved = anyMoved || (records.at(i).commit != remote && checks.at(i).reason.isEmpty());
    if (!anyMoved)
        return checks;

    try {
        const ScratchFolder scratch(makeTemporaryFolder());
        const QString clone = scratch.path() + u"/repo"_s;
        SkillRegistryService::shallowClone(SkillRegistryService::cloneAddress(endpoints, records.first().source),
                                           clone);
        for (qsizetype i = 0; i < records.size(); ++i) {
            const SkillSourceRecord& record = records.at(i);
            SkillUpdateCheck& check = checks[i];
            if (record.commit == remote || !check.reason.isEmpty())
                continue;
            try {
                const SkillRegistryService::FetchedSkill fetched =
                    SkillRegistryService::findSkill(clone, record.skillId, record.path);
                check.remoteCommit = fetched.commit;
                const QString copy = scratch.path() + u"/copy-"_s + QString::number(i);
                SkillRegistryService::copySkill(fetched, copy);
                check.upstreamChanged = SkillContentHash::compute(copy) != record.contentHash;
                if (!modified.at(i))
                    check.state = check.upstreamChanged ? SkillUpdateCheck::State::updateAvailable
                                                        : SkillUpdateCheck::State::upToDate;
            } catch (const SkillRegistryError& error) {
                if (!modified.at(i))
                    check.state = SkillUpdateCheck::State::unknown;
                check.reason =
                    error.kind() == SkillRegistryError::Kind::skillNotFoundInRepository
                        ? SkillSourceError(SkillSourceError::Kind::removedUpstream, record.skillId).description()
                        : error.description();
            } catch (const CorvalaError& error) {
                if (!modified.at(i))
                    check.state = SkillUpdateCheck::State::unknown;
                check.reason = error.description();
            }
        }
    } catch (const CorvalaError& error) {
        giveUp(error.description());
    }
    return checks;
}

} // namespace

QString SkillSourceService::remoteHead(const QString& address) {
    const QStringList arguments{u"ls-remote"_s, u"--"_s, address, u"HEAD"_s};
    const std::chrono::milliseconds deadline = GitDeadlines().network;
    const GitRepositoryManager::CommandResult result =
        GitRepositoryManager::run(arguments, GitRepositoryManager::Access::network, deadline);
    if (result.ending == GitRepositoryManager::CommandResult::Ending::failedToStart)
        throw PlatformError(result.standardError);
    if (!result.succeeded())
        throw GitRepositoryManager::failure(result, arguments, deadline);
    // "<commit>\tHEAD"; an empty repository answers nothing.
    const QString commit = result.standardOutput.section(u'\t', 0, 0).trimmed();
    if (commit.isEmpty())
        throw GitCommandError::commandFailed(u"源仓库没有 HEAD 提交"_s);
    return commit;
}

QList<SkillUpdateCheck> SkillSourceService::check(const RegistryEndpoints& endpoints, const QString& root,
                                                  const QStringList& folders) {
    const SkillSourceLedger ledger = SkillSourceLedger::load(root);
    QList<QList<SkillSourceRecord>> bySource;
    QHash<QString, qsizetype> sourceIndex;
    for (const SkillSourceRecord& record : ledger.records()) {
        if (!folders.isEmpty() && !folders.contains(record.folder))
            continue;
        const auto found = sourceIndex.constFind(record.source);
        if (found == sourceIndex.cend()) {
            sourceIndex.insert(record.source, bySource.size());
            bySource.append({record});
        } else {
            bySource[*found].append(record);
        }
    }

    // Each task writes only its own slot, and waitForDone() orders those writes before the reads below.
    std::vector<QList<SkillUpdateCheck>> results(size_t(bySource.size()));
    QThreadPool pool;
    pool.setMaxThreadCount(maximumParallelChecks);
    for (qsizetype i = 0; i < bySource.size(); ++i) {
        const QList<SkillSourceRecord> records = bySource.at(i);
        QList<SkillUpdateCheck>* slot = &results[size_t(i)];
        pool.start([endpoints, root, records, slot] { *slot = checkSource(endpoints, root, records); });
    }
    pool.waitForDone();

    QList<SkillUpdateCheck> checks;
    for (const QList<SkillUpdateCheck>& result : results)
        checks.append(result);
    std::sort(checks.begin(), checks.end(),
              [](const SkillUpdateCheck& a, const SkillUpdateCheck& b) { return a.folder < b.folder; });
    return checks;
}

SkillUpdatePlan SkillSourceService::preview(const RegistryEndpoints& endpoints, const QString& root,
                                            const QString& folder) {
    const SkillSourceLedger ledger = SkillSourceLedger::load(root);
    const SkillSourceRecord record = recordedSkill(ledger, root, folder);
    const QString path = folderPath(root, folder);
    const ScratchFolder scratch(makeTemporaryFolder());
    const SkillRegistryService::FetchedSkill fetched = fetch(endpoints, record, scratch.path() + u"/repo"_s);
    const QString copy = scratch.path() + u"/copy"_s;
    SkillRegistryService::copySkill(fetched, copy);

    SkillUpdatePlan plan;
    plan.folder = folder;
    plan.source = record.source;
    plan.fromCommit = record.commit;
    plan.toCommit = fetched.commit;
    plan.contentHash = SkillContentHash::compute(copy);
    plan.modifiedLocally = SkillContentHash::compute(path) != record.contentHash;
    plan.changes = SkillContentHash::compare(path, copy);
    plan.review = SkillReviewer::reviewChanges(path, copy);
    return plan;
}

SkillUpdatePlan SkillSourceService::update(const RegistryEndpoints& endpoints, const QString& root,
                                           const QString& folder, bool force, const QString& expectedContentHash) {
    SkillSourceLedger ledger = SkillSourceLedger::load(root);
    SkillSourceRecord record = recordedSkill(ledger, root, folder);
    const QString path = folderPath(root, folder);
    const QString localHash = SkillContentHash::compute(path);
    const bool modified = localHash != record.contentHash;
    if (modified && !force)
        throw SkillSourceError(SkillSourceError::Kind::modifiedLocally, folder);

    const ScratchFolder scratch(makeTemporaryFolder());
    const SkillRegistryService::FetchedSkill fetched = fetch(endpoints, record, scratch.path() + u"/repo"_s);
    // Beside the folder, under a dot name the scanner skips, so the swap below is a rename within one folder.
    ScratchFolder beside(FileSystem::parentPath(path) + u"/."_s + FileSystem::lastPathComponent(path) +
                         u".corvala-update-"_s + uniqueSuffix());
    SkillRegistryService::copySkill(fetched, beside.path());

    SkillUpdatePlan plan;
    plan.folder = folder;
    plan.source = record.source;
    plan.fromCommit = record.commit;
    plan.toCommit = fetched.commit;
    plan.contentHash = SkillContentHash::compute(beside.path());
    plan.modifiedLocally = modified;
    if (!expectedContentHash.isEmpty() && plan.contentHash != expectedContentHash)
        throw SkillSourceError(SkillSourceError::Kind::changedSincePreview, folder);
    plan.changes = SkillContentHash::compare(path, beside.path());
    plan.review = SkillReviewer::reviewChanges(path, beside.path());

    const SkillSourceRecord previous = record;
    record.commit = fetched.commit;
    record.path = fetched.pathInRepository;
    record.contentHash = plan.contentHash;
    record.installedAt = SkillSourceLedger::currentTime();
    ledger.insert(record);
    if (plan.changes.isEmpty()) {
        // Nothing in the folder changes; the record still learns the commit so the next check needs no clone.
        if (!(record.commit == previous.commit && record.contentHash == previous.contentHash &&
              record.path == previous.path))
            ledger.save(root);
        return plan;
    }
    swapFolders(path, beside.path());
    try {
        ledger.save(root);
    } catch (...) {
        // The record could not follow, so the folder goes back: both stay as they were.
        try {
            swapFolders(path, beside.path());
        } catch (...) {
            // The old folder stays beside under its dot name rather than being thrown away.
            beside.release();
        }
        throw;
    }
    // `beside` now holds the old folder and takes it away on its way out.
    return plan;
}

SkillSourceRecord SkillSourceService::adopt(const RegistryEndpoints& endpoints, const QString& root,
                                            const QString& folder, const QString& source, const QString& skillId) {
    const QString address = SkillRegistryService::cloneAddress(endpoints, source);
    if (!isPlainFolder(folder))
        throw SkillSourceError(SkillSourceError::Kind::folderMissing, folder);
    const QString id = skillId.isEmpty() ? folder.section(u'/', 1) : skillId;
    if (!RegistrySkillItem::isValidSkillId(id))
        throw SkillRegistryError::skillNotFoundInRepository(id);
    SkillSourceLedger ledger = SkillSourceLedger::load(root);
    if (ledger.record(folder))
        throw SkillSourceError(SkillSourceError::Kind::alreadyRecorded, folder);
    const QString path = folderPath(root, folder);
    if (FileSystem::entryType(path) != FileSystem::FileType::directory)
        throw SkillSourceError(SkillSourceError::Kind::folderMissing, folder);

    const ScratchFolder scratch(makeTemporaryFolder());
    const SkillRegistryService::FetchedSkill fetched =
        SkillRegistryService::fetchSkill(address, scratch.path() + u"/repo"_s, id);
    const QString copy = scratch.path() + u"/copy"_s;
    SkillRegistryService::copySkill(fetched, copy);
    const QString hash = SkillContentHash::compute(copy);
    if (hash != SkillContentHash::compute(path))
        throw SkillSourceError(SkillSourceError::Kind::differsFromSource, folder);

    SkillSourceRecord record;
    record.folder = folder;
    record.source = source;
    record.skillId = id;
    record.path = fetched.pathInRepository;
    record.commit = fetched.commit;
    record.installedAt = SkillSourceLedger::currentTime();
    record.contentHash = hash;
    ledger.insert(record);
    ledger.save(root);
    return record;
}
