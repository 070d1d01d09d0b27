#include "core/registry/SkillSourceService.h"

#include "core/fs/BeneathPath.h"
#include "core/fs/FileSystem.h"
#include "core/git/GitRepositoryManager.h"
#include "core/registry/SkillInstaller.h"
#include "core/registry/SkillSourceLedger.h"
#include "core/skills/SkillReviewer.h"

#include <QDir>
#include <QHash>
#include <QThreadPool>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <unistd.h>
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
    // The folder was renamed; it is still ours to remove.
    void moved(QString path) { m_path = std::move(path); }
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
// must not lead an update to replace a folder elsewhere, or a whole group ("./team", "team/.").
bool isPlainFolder(const QString& folder) {
    const QStringList parts = folder.split(u'/');
    return parts.size() == 2 && std::all_of(parts.cbegin(), parts.cend(), [](const QString& part) {
               return !part.isEmpty() && !part.startsWith(u'.');
           });
}

// The recorded folder as a real folder inside a real group: a link in either place (a cloned repository can
// ship `docs -> ../Documents`) is refused, since the update would replace whatever it leads to.
void requireSkillFolder(const QString& root, const QString& folder) {
    switch (BeneathPath::entryType(root, folder)) {
    case FileSystem::FileType::directory:
        return;
    case FileSystem::FileType::symlink:
        throw LinkOnPathError(folderPath(root, folder));
    default:
        throw SkillSourceError(SkillSourceError::Kind::folderMissing, folder);
    }
}

SkillSourceRecord recordedSkill(const SkillSourceLedger& ledger, const QString& root, const QString& folder) {
    const std::optional<SkillSourceRecord> record = ledger.record(folder);
    if (!record || !isPlainFolder(folder))
        throw SkillSourceError(SkillSourceError::Kind::notRecorded, folder);
    requireSkillFolder(root, folder);
    return *record;
}

// A clone a batch made once for all the skills of its source, and the commit it checked out.
struct SourceClone {
    QString directory;
    QString commit;
};

// The record's skill in a fresh clone at `cloneDirectory`, or in `existing` when a batch already made one.
SkillInstaller::FetchedSkill fetch(const RegistryEndpoints& endpoints, const SkillSourceRecord& record,
                                   const QString& cloneDirectory, const SourceClone& existing = {}) {
    try {
        if (!existing.directory.isEmpty())
            return SkillInstaller::findSkill(existing.directory, record.skillId, record.path, existing.commit);
        const QString address = SkillInstaller::cloneAddress(endpoints, record.source);
        return SkillInstaller::fetchSkill(address, cloneDirectory, record.skillId, record.path);
    } catch (const SkillRegistryError& error) {
        if (error.kind() == SkillRegistryError::Kind::skillNotFoundInRepository)
            throw SkillSourceError(SkillSourceError::Kind::removedUpstream, record.skillId);
        throw;
    }
}

// The temporary names an update gives its folders beside the skill's: ".<directory>.corvala-update-<pid>-<uuid>"
// while the copy is made, then "….<16 hex digits of its content hash>" once it is complete and may be swapped in;
// ".<directory>.corvala-parked-<pid>-<uuid>" for the old folder while two plain renames stand in for the swap.
// The process id tells a folder another update is still making from one a killed update left.
const QString updateInfix = u".corvala-update-"_s;
const QString parkedInfix = u".corvala-parked-"_s;

QString temporaryName(const QString& directory, const QString& infix) {
    return u"."_s + directory + infix + QString::number(::getpid()) + u'-' + uniqueSuffix();
}

QString hashDigits(const QString& contentHash) {
    return contentHash.section(u':', 1).left(16);
}

struct Leftover {
    QString name;
    QString hashDigits; // empty while the copy was still being made
};

// A leftover of `directory` whose process is gone; names of older versions carry no process id.
std::optional<Leftover> leftoverOf(const QString& entry, const QString& directory, const QString& infix) {
    const QString prefix = u"."_s + directory + infix;
    if (!entry.startsWith(prefix))
        return std::nullopt;
    const QString rest = entry.mid(prefix.size());
    bool isNumber = false;
    const qint64 pid = rest.section(u'-', 0, 0).toLongLong(&isNumber);
    if (isNumber && pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH))
        return std::nullopt;
    Leftover leftover{entry, {}};
    if (rest.contains(u'.'))
        leftover.hashDigits = rest.section(u'.', -1);
    return leftover;
}

void renameAt(int folder, const QString& from, const QString& to, const QString& folderPath) {
    if (::renameat(folder, FileSystem::encodedPath(from).constData(), folder,
                   FileSystem::encodedPath(to).constData()) != 0)
        throw FileSystemError(folderPath + u'/' + from, errno);
}

// Exchanges two entries of the open folder `group` in one step where the file system can; otherwise in two
// renames, putting the first back when the second fails.
void swapFolders(int group, const QString& groupPath, const QString& first, const QString& second) {
    const QByteArray a = FileSystem::encodedPath(first);
    const QByteArray b = FileSystem::encodedPath(second);
    if (::renameat2(group, a.constData(), group, b.constData(), RENAME_EXCHANGE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS)
        throw FileSystemError(groupPath + u'/' + first, errno);
    const QString parked = temporaryName(first, parkedInfix);
    renameAt(group, first, parked, groupPath);
    if (::renameat(group, b.constData(), group, a.constData()) != 0) {
        const int error = errno;
        ::renameat(group, FileSystem::encodedPath(parked).constData(), group, a.constData());
        throw FileSystemError(groupPath + u'/' + second, error);
    }
    renameAt(group, parked, second, groupPath);
}

// Finishes what a killed update of `record` left beside its folder, so its record and its folder agree again
// and no temporary folder lingers to be committed. Nothing a user made is removed: a copy still being made, or
// complete but never swapped in, came from the source; the old folder of an update whose record was written
// is what the update was to remove; an update killed between its swap and its record is rolled back. A
// leftover that fits none of these stays where it is.
void settleLeftovers(const QString& root, const SkillSourceRecord& record) {
    const QString group = record.folder.section(u'/', 0, 0);
    const QString directory = record.folder.section(u'/', 1);
    const QString groupPath = folderPath(root, group);
    const QString path = folderPath(root, record.folder);
    const FileSystem::Descriptor groupFolder(BeneathPath::openFolder(root, group));
    const std::vector<FileSystem::DirectoryEntry> entries = FileSystem::listDirectoryIncludingHidden(groupPath);

    const auto folderType = [&] { return BeneathPath::entryType(root, record.folder); };
    for (const FileSystem::DirectoryEntry& entry : entries) {
        const std::optional<Leftover> parked = leftoverOf(entry.name, directory, parkedInfix);
        // Killed between the two renames that stand in for a swap: the old folder goes back in its place.
        if (parked && entry.type == FileSystem::FileType::directory && folderType() == FileSystem::FileType::notFound)
            renameAt(groupFolder.get(), parked->name, directory, groupPath);
    }
    if (folderType() != FileSystem::FileType::directory)
        return;
    for (const FileSystem::DirectoryEntry& entry : entries) {
        const std::optional<Leftover> leftover = leftoverOf(entry.name, directory, updateInfix);
        if (!leftover || entry.type != FileSystem::FileType::directory)
            continue;
        const QString leftoverPath = groupPath + u'/' + leftover->name;
        if (!leftover->hashDigits.isEmpty() &&
            hashDigits(SkillContentHash::compute(leftoverPath)) != leftover->hashDigits) {
            if (hashDigits(SkillContentHash::compute(path)) != leftover->hashDigits)
                continue;
            if (hashDigits(record.contentHash) != leftover->hashDigits)
                swapFolders(groupFolder.get(), groupPath, directory, leftover->name);
        }
        FileSystem::removeTree(leftoverPath);
    }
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
        check.source = record.source;
        try {
            if (!isPlainFolder(record.folder))
                throw SkillSourceError(SkillSourceError::Kind::folderMissing, record.folder);
            requireSkillFolder(root, record.folder);
            settleLeftovers(root, record);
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
        remote = SkillSourceService::remoteHead(SkillInstaller::cloneAddress(endpoints, records.first().source));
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
        SkillInstaller::shallowClone(SkillInstaller::cloneAddress(endpoints, records.first().source), clone);
        for (qsizetype i = 0; i < records.size(); ++i) {
            const SkillSourceRecord& record = records.at(i);
            SkillUpdateCheck& check = checks[i];
            if (record.commit == remote || !check.reason.isEmpty())
                continue;
            try {
                const SkillInstaller::FetchedSkill fetched =
                    SkillInstaller::findSkill(clone, record.skillId, record.path);
                check.remoteCommit = fetched.commit;
                const QString copy = scratch.path() + u"/copy-"_s + QString::number(i);
                SkillInstaller::copySkill(fetched, copy);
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
    // From the root folder: run inside a repository, ls-remote would take that repository's config too.
    const QStringList arguments{u"-C"_s, u"/"_s, u"ls-remote"_s, u"--"_s, address, u"HEAD"_s};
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
        pool.start([endpoints, root, records, slot] {
            // Nothing may leave a pool's task: it would end the program. Every skill of the source says why.
            try {
                *slot = checkSource(endpoints, root, records);
            } catch (const std::exception& error) {
                slot->clear();
                for (const SkillSourceRecord& record : records) {
                    SkillUpdateCheck check;
                    check.folder = record.folder;
                    check.recordedCommit = record.commit;
                    check.reason = describeException(error);
                    slot->append(check);
                }
            }
        });
    }
    pool.waitForDone();

    QList<SkillUpdateCheck> checks;
    for (const QList<SkillUpdateCheck>& result : results)
        checks.append(result);
    std::sort(checks.begin(), checks.end(),
              [](const SkillUpdateCheck& a, const SkillUpdateCheck& b) { return a.folder < b.folder; });
    return checks;
}

namespace {

SkillUpdatePlan previewRecorded(const RegistryEndpoints& endpoints, const QString& root,
                                const SkillSourceRecord& record, const SourceClone& existingClone) {
    settleLeftovers(root, record);
    const QString& folder = record.folder;
    const QString path = folderPath(root, folder);
    const ScratchFolder scratch(makeTemporaryFolder());
    const SkillInstaller::FetchedSkill fetched = fetch(endpoints, record, scratch.path() + u"/repo"_s, existingClone);
    const QString copy = scratch.path() + u"/copy"_s;
    QStringList skippedLinks;
    SkillInstaller::copySkill(fetched, copy, &skippedLinks);

    SkillUpdatePlan plan;
    plan.folder = folder;
    plan.source = record.source;
    plan.fromCommit = record.commit;
    plan.toCommit = fetched.commit;
    plan.contentHash = SkillContentHash::compute(copy);
    plan.modifiedLocally = SkillContentHash::compute(path) != record.contentHash;
    plan.changes = SkillContentHash::compare(path, copy, true);
    plan.skippedLinks = skippedLinks;
    plan.skippedLinks.sort();
    plan.review = SkillReviewer::reviewChanges(path, copy);
    return plan;
}

SkillUpdatePlan updateRecorded(const RegistryEndpoints& endpoints, const QString& root, SkillSourceRecord record,
                               bool force, const QString& expectedContentHash, bool acceptRisk,
                               const SourceClone& existingClone) {
    settleLeftovers(root, record);
    const QString folder = record.folder;
    const QString path = folderPath(root, folder);
    const QString localHash = SkillContentHash::compute(path);
    const bool modified = localHash != record.contentHash;
    if (modified && !force)
        throw SkillSourceError(SkillSourceError::Kind::modifiedLocally, folder);

    const ScratchFolder scratch(existingClone.directory.isEmpty() ? makeTemporaryFolder() : QString());
    const SkillInstaller::FetchedSkill fetched = fetch(endpoints, record, scratch.path() + u"/repo"_s, existingClone);
    // Beside the folder, under a dot name the scanner skips, so the swap below is a rename within one folder,
    // and inside a group reached through real folders only.
    const QString group = folder.section(u'/', 0, 0);
    const QString directory = folder.section(u'/', 1);
    const QString groupPath = folderPath(root, group);
    const FileSystem::Descriptor groupFolder(BeneathPath::openFolder(root, group));
    const QString copyName = temporaryName(directory, updateInfix);
    ScratchFolder beside(groupPath + u'/' + copyName);
    QStringList skippedLinks;
    SkillInstaller::copySkill(fetched, beside.path(), &skippedLinks);

    SkillUpdatePlan plan;
    plan.folder = folder;
    plan.source = record.source;
    plan.fromCommit = record.commit;
    plan.toCommit = fetched.commit;
    plan.contentHash = SkillContentHash::compute(beside.path());
    plan.modifiedLocally = modified;
    plan.skippedLinks = skippedLinks;
    plan.skippedLinks.sort();
    if (!expectedContentHash.isEmpty() && plan.contentHash != expectedContentHash)
        throw SkillSourceError(SkillSourceError::Kind::changedSincePreview, folder);
    plan.changes = SkillContentHash::compare(path, beside.path(), true);
    plan.review = SkillReviewer::reviewChanges(path, beside.path());
    if (plan.review.hasHigh() && !acceptRisk) {
        plan.refusedForRisk = true;
        return plan;
    }

    const SkillSourceRecord previous = record;
    record.commit = fetched.commit;
    record.path = fetched.pathInRepository;
    record.contentHash = plan.contentHash;
    record.installedAt = SkillSourceLedger::currentTime();
    if (plan.changes.isEmpty()) {
        // Nothing in the folder changes; the record still learns the commit so the next check needs no clone.
        if (!(record.commit == previous.commit && record.contentHash == previous.contentHash &&
              record.path == previous.path))
            SkillSourceLedger::change(root, [&](SkillSourceLedger& current) { current.insert(record); });
        return plan;
    }
    // From here on the copy's name says what it holds, so a run killed after the swap can be told from one
    // killed before it (see settleLeftovers).
    const QString readyName = copyName + u'.' + hashDigits(plan.contentHash);
    renameAt(groupFolder.get(), copyName, readyName, groupPath);
    beside.moved(groupPath + u'/' + readyName);
    swapFolders(groupFolder.get(), groupPath, directory, readyName);
    try {
        // Under the lock and read again, so the file changes by this one record whatever happened meanwhile.
        SkillSourceLedger::change(root, [&](SkillSourceLedger& current) { current.insert(record); });
    } catch (...) {
        // The record could not follow, so the folder goes back: both stay as they were.
        try {
            swapFolders(groupFolder.get(), groupPath, directory, readyName);
        } catch (...) {
            // The old folder stays beside under its dot name rather than being thrown away.
            beside.release();
        }
        throw;
    }
    // `beside` now holds the old folder and takes it away on its way out.
    return plan;
}

} // namespace

SkillUpdatePlan SkillSourceService::preview(const RegistryEndpoints& endpoints, const QString& root,
                                            const QString& folder) {
    const SkillSourceLedger ledger = SkillSourceLedger::load(root);
    return previewRecorded(endpoints, root, recordedSkill(ledger, root, folder), {});
}

SkillUpdatePlan SkillSourceService::update(const RegistryEndpoints& endpoints, const QString& root,
                                           const QString& folder, bool force, const QString& expectedContentHash,
                                           bool acceptRisk) {
    const SkillSourceLedger ledger = SkillSourceLedger::load(root);
    return updateRecorded(endpoints, root, recordedSkill(ledger, root, folder), force, expectedContentHash,
                          acceptRisk, {});
}

void SkillSourceService::updateEach(const RegistryEndpoints& endpoints, const QString& root,
                                    const QStringList& folders, bool force, bool dryRun, bool acceptRisk,
                                    const std::function<void(const EachResult&)>& onResult,
                                    const std::function<bool()>& stop) {
    const SkillSourceLedger ledger = SkillSourceLedger::load(root);
    // Where each source is needed last, so its clone goes as soon as its folders are done.
    QHash<QString, qsizetype> lastUse;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        if (const auto record = ledger.record(folders.at(i)))
            lastUse.insert(record->source, i);
    }
    struct Clone {
        std::unique_ptr<ScratchFolder> scratch;
        SourceClone clone; // no directory when cloning failed
        QString error;
    };
    std::map<QString, Clone> clones;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        if (stop && stop())
            return;
        EachResult result;
        result.folder = folders.at(i);
        QString source;
        try {
            const SkillSourceRecord record = recordedSkill(ledger, root, result.folder);
            source = record.source;
            auto found = clones.find(source);
            if (found == clones.end()) {
                Clone clone;
                clone.scratch = std::make_unique<ScratchFolder>(makeTemporaryFolder());
                try {
                    const QString directory = clone.scratch->path() + u"/repo"_s;
                    SkillInstaller::shallowClone(SkillInstaller::cloneAddress(endpoints, source), directory);
                    // Asked once here rather than once per skill.
                    const QStringList arguments{u"-C"_s, directory, u"rev-parse"_s, u"HEAD"_s};
                    const GitRepositoryManager::CommandResult head = GitRepositoryManager::run(
                        arguments, GitRepositoryManager::Access::readOnly, GitDeadlines().local);
                    if (!head.succeeded())
                        throw GitRepositoryManager::failure(head, arguments, GitDeadlines().local);
                    clone.clone.commit = head.standardOutput.trimmed();
                    clone.clone.directory = directory;
                } catch (const CorvalaError& error) {
                    // Every folder of this source fails the same way, without asking again.
                    clone.error = error.description();
                }
                found = clones.emplace(source, std::move(clone)).first;
            }
            if (!found->second.error.isEmpty())
                throw PlatformError(found->second.error);
            const SourceClone& clone = found->second.clone;
            result.plan = dryRun ? previewRecorded(endpoints, root, record, clone)
                                 : updateRecorded(endpoints, root, record, force, QString(), acceptRisk, clone);
        } catch (const std::exception& error) {
            result.error = describeException(error);
        }
        if (!source.isEmpty() && lastUse.value(source, -1) <= i)
            clones.erase(source);
        onResult(result);
    }
}

SkillSourceRecord SkillSourceService::adopt(const RegistryEndpoints& endpoints, const QString& root,
                                            const QString& folder, const QString& source, const QString& skillId) {
    const QString address = SkillInstaller::cloneAddress(endpoints, source);
    if (!isPlainFolder(folder))
        throw SkillSourceError(SkillSourceError::Kind::folderMissing, folder);
    const QString id = skillId.isEmpty() ? folder.section(u'/', 1) : skillId;
    if (!RegistrySkillItem::isValidSkillId(id))
        throw SkillRegistryError::skillNotFoundInRepository(id);
    const SkillSourceLedger ledger = SkillSourceLedger::load(root);
    if (ledger.record(folder))
        throw SkillSourceError(SkillSourceError::Kind::alreadyRecorded, folder);
    const QString path = folderPath(root, folder);
    requireSkillFolder(root, folder);

    const ScratchFolder scratch(makeTemporaryFolder());
    const SkillInstaller::FetchedSkill fetched = SkillInstaller::fetchSkill(address, scratch.path() + u"/repo"_s, id);
    const QString copy = scratch.path() + u"/copy"_s;
    SkillInstaller::copySkill(fetched, copy);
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
    SkillSourceLedger::change(root, [&](SkillSourceLedger& current) {
        if (current.record(folder))
            throw SkillSourceError(SkillSourceError::Kind::alreadyRecorded, folder);
        current.insert(record);
    });
    return record;
}
