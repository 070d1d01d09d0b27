#include "store/ReviewActions.h"

#include "core/base/CorvalaError.h"
#include "core/fs/Paths.h"
#include "core/skills/SkillReviewer.h"
#include "store/SkillsStore.h"

#include <QFutureWatcher>
#include <QtConcurrent>

namespace {

using Answers = QHash<QString, SkillReview>;

// Every folder that could still be read; a folder that vanished since the reload is simply left out.
Answers reviewFolders(const QStringList& folders) {
    Answers answers;
    for (const QString& folder : folders) {
        try {
            answers.insert(folder, SkillReviewer::reviewCached(folder));
        } catch (const CorvalaError&) {
        }
    }
    return answers;
}

} // namespace

ReviewActions::ReviewActions(SkillsStore* store)
    : QObject(store)
    , m_store(store) {
    // Reading files is cheap next to the user's own work; one thread keeps it that way.
    m_pool.setMaxThreadCount(1);
    connect(store, &SkillsStore::skillsChanged, this, [this] {
        // Forget folders that are no longer listed, so a folder that comes back is reviewed again.
        QSet<QString> listed;
        for (const SkillItem& skill : m_store->skills())
            listed.insert(skill.sourceURL);
        QStringList gone;
        for (auto it = m_reviews.begin(); it != m_reviews.end();) {
            if (listed.contains(it.key())) {
                ++it;
            } else {
                gone.append(it.key());
                it = m_reviews.erase(it);
            }
        }
        if (!gone.isEmpty())
            emit reviewsChanged(gone);
    });
    connect(store, &SkillsStore::reloaded, this, [this] {
        if (m_afterReload)
            reviewAllInBackground();
    });
}

ReviewActions::~ReviewActions() {
    m_pool.waitForDone();
}

std::optional<SkillReview> ReviewActions::review(const QString& folder) const {
    const auto found = m_reviews.constFind(folder);
    if (found == m_reviews.cend())
        return std::nullopt;
    return *found;
}

bool ReviewActions::isRisky(const QString& folder) const {
    const auto found = m_reviews.constFind(folder);
    return found != m_reviews.cend() && found->isRisky();
}

ActionResult<SkillReview> ReviewActions::reviewNow(const QString& folder) {
    try {
        SkillReview answer = SkillReviewer::reviewCached(folder);
        store({{folder, answer}});
        return answer;
    } catch (const CorvalaError& error) {
        return ActionResult<SkillReview>::failure(error.description());
    }
}

void ReviewActions::requestReview(const QString& folder) {
    auto* watcher = new QFutureWatcher<Answers>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        store(watcher->future().result());
    });
    watcher->setFuture(QtConcurrent::run(&m_pool, [folder] { return reviewFolders({folder}); }));
}

void ReviewActions::setReviewsAfterReload(bool enabled) {
    if (m_afterReload == enabled)
        return;
    m_afterReload = enabled;
    if (enabled)
        reviewAllInBackground();
}

void ReviewActions::reviewAllInBackground() {
    // One pass at a time; a reload during a pass asks for one more afterwards.
    if (m_passRunning) {
        m_passPending = true;
        return;
    }
    m_passRunning = true;
    QStringList folders;
    for (const SkillItem& skill : m_store->skills())
        folders.append(skill.sourceURL);
    auto* watcher = new QFutureWatcher<Answers>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_passRunning = false;
        store(watcher->future().result());
        if (m_passPending) {
            m_passPending = false;
            reviewAllInBackground();
        }
    });
    watcher->setFuture(QtConcurrent::run(&m_pool, [folders] { return reviewFolders(folders); }));
}

void ReviewActions::store(const QHash<QString, SkillReview>& answers) {
    QSet<QString> listed;
    for (const SkillItem& skill : m_store->skills())
        listed.insert(skill.sourceURL);
    QStringList changed;
    for (auto it = answers.cbegin(); it != answers.cend(); ++it) {
        // An answer for a folder the list no longer holds would never be forgotten.
        if (!listed.contains(it.key()))
            continue;
        auto found = m_reviews.find(it.key());
        if (found != m_reviews.end() && *found == it.value())
            continue;
        m_reviews.insert(it.key(), it.value());
        changed.append(it.key());
    }
    if (!changed.isEmpty())
        emit reviewsChanged(changed);
}

QList<UnmanagedSkillFolder> ReviewActions::unmanagedAgentFolders() const {
    QSet<QString> repositoryFolders;
    for (const SkillItem& skill : m_store->skills())
        repositoryFolders.insert(skill.sourceURL);
    QList<UnmanagedSkillFolder> found;
    QSet<QString> seen;
    for (const AgentTarget& target : m_store->allAgentTargets()) {
        for (const QString& directory : target.readDirectoryURLs()) {
            std::vector<FileSystem::DirectoryEntry> entries;
            try {
                entries = FileSystem::listDirectory(directory);
            } catch (const CorvalaError&) {
                continue;
            }
            for (const FileSystem::DirectoryEntry& entry : entries) {
                const QString path = FileSystem::appendingPath(directory, entry.name);
                if (target.ignoredEntryNames.contains(entry.name) || seen.contains(path) ||
                    repositoryFolders.contains(path))
                    continue;
                FileSystem::FileType type = entry.type;
                if (type == FileSystem::FileType::notFound || type == FileSystem::FileType::other)
                    type = FileSystem::entryType(path);
                if (type != FileSystem::FileType::directory ||
                    FileSystem::entryType(path + QStringLiteral("/SKILL.md")) != FileSystem::FileType::regular)
                    continue;
                seen.insert(path);
                found.append({target.id, path});
            }
        }
    }
    std::sort(found.begin(), found.end(), [](const UnmanagedSkillFolder& a, const UnmanagedSkillFolder& b) {
        return FileSystem::encodedPath(a.path) < FileSystem::encodedPath(b.path);
    });
    return found;
}

void ReviewActions::waitForWork() {
    m_pool.waitForDone();
}
