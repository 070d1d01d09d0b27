#pragma once

#include "core/skills/SkillReview.h"
#include "store/ActionResult.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <optional>

class SkillsStore;
struct SkillItem;

// A real folder in an agent's skills folder that is no link into the repository: another tool put it there, so
// nobody here has looked at it yet.
struct UnmanagedSkillFolder {
    QString agentID;
    QString path;

    friend bool operator==(const UnmanagedSkillFolder&, const UnmanagedSkillFolder&) = default;
};

// The store's security reviews of skill folders, by folder. A review is made on demand (the detail, `review`,
// `doctor`, the install) or, once the window asks for it, in the background after every reload for the list's
// marks; never inside the reload itself. Reviews are remembered by content in the core, so a pass over
// unchanged skills reads their files for the hash only.
class ReviewActions final : public QObject {
    Q_OBJECT

public:
    explicit ReviewActions(SkillsStore* store);
    ~ReviewActions() override;

    // The last review of a folder, if one was made since its skill was listed.
    std::optional<SkillReview> review(const QString& folder) const;
    // Whether the last review found anything high or medium; false while unreviewed.
    bool isRisky(const QString& folder) const;

    // Reviews at once on the calling thread and remembers the answer; a folder that cannot be read fails.
    ActionResult<SkillReview> reviewNow(const QString& folder);
    // Reviews in the background; `reviewsChanged` names the folder when its answer differs from the last.
    void requestReview(const QString& folder);
    // After every reload, review every listed skill in the background (the window's list marks).
    void setReviewsAfterReload(bool enabled);
    bool reviewsAfterReload() const { return m_afterReload; }

    // Real folders (not links) holding a SKILL.md in the folders every known agent reads, that are not the
    // repository's own skill folders.
    QList<UnmanagedSkillFolder> unmanagedAgentFolders() const;

    // Blocks until the background reviews have ended; for tests and an orderly exit.
    void waitForWork();

signals:
    void reviewsChanged(const QStringList& folders);

private:
    void reviewAllInBackground();
    void store(const QHash<QString, SkillReview>& answers);

    SkillsStore* m_store;
    QThreadPool m_pool;
    QHash<QString, SkillReview> m_reviews;
    bool m_afterReload = false;
    bool m_passRunning = false;
    bool m_passPending = false;
};
