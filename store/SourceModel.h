#pragma once

#include "core/registry/SkillSourceRecord.h"
#include "core/registry/SkillSourceService.h"
#include "store/ActionResult.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <optional>

class SkillsStore;
struct SkillItem;

// Installed skills' sources: the recorded sources, what the last check found for each, and the actions that check
// for updates, preview and apply an update, and adopt a skill installed before sources were recorded. One per
// store, a child of it (`SourceModel::of`), so the window's views and the command line share it.
//
// The work runs on copies in a pool of its own (a few sources at a time inside each check) and comes back through
// watchers owned by this object, so nothing arrives after it is gone. The record file is read again after every
// reload; while it cannot be read, `recordProblem` says why (announced once per distinct message) and no action
// writes over the file.
class SourceModel final : public QObject {
    Q_OBJECT

public:
    // The store's model, made on first use.
    static SourceModel& of(SkillsStore& store);
    static const SourceModel& of(const SkillsStore& store) { return of(const_cast<SkillsStore&>(store)); }
    ~SourceModel() override;

    const QHash<QString, SkillSourceRecord>& records() const { return m_records; }
    std::optional<SkillSourceRecord> record(const QString& folder) const;
    // Why the record file could not be used, while it cannot.
    const std::optional<QString>& recordProblem() const { return m_recordProblem; }
    // skill id -> what the last check found for it; recorded skills only.
    const QHash<QString, SkillUpdateCheck>& updateChecks() const { return m_updateChecks; }
    bool isChecking() const { return m_isChecking; }
    // Skills with a preview, update or adoption running.
    const QSet<QString>& busyFolders() const { return m_busyFolders; }
    // The last preview of each skill; an update of a previewed skill refuses a source that moved since.
    const QHash<QString, SkillUpdatePlan>& previews() const { return m_previews; }

    template <typename T> using Finished = std::function<void(const ActionResult<T>&)>;
    // Checks every recorded skill; the answers replace `updateChecks`. Nothing happens while a check runs.
    void checkForUpdates(Finished<QList<SkillUpdateCheck>> finished = {});
    // The rest do nothing while the skill is busy; `finished` gets the answer on the main thread.
    void previewUpdate(const SkillItem& skill, Finished<SkillUpdatePlan> finished = {});
    // `force` replaces a locally modified folder.
    void update(const SkillItem& skill, bool force, Finished<SkillUpdatePlan> finished = {});
    void adopt(const SkillItem& skill, const QString& source, const QString& skillId,
               Finished<SkillSourceRecord> finished = {});
    // Reads the record file again.
    void reloadRecords();

    // The same work at once on the calling thread, for the command line, which prints each answer in its own
    // form. A change to a folder reloads the store afterwards.
    ActionResult<QList<SkillUpdateCheck>> checkNow() const;
    // Every recorded folder; an error when the record file cannot be read.
    ActionResult<QStringList> recordedFolders() const;
    // `dryRun` only previews; otherwise `force` replaces a locally modified folder.
    // A non-empty `expectedContentHash` refuses a source whose folder is no longer the one a preview showed.
    ActionResult<SkillUpdatePlan> updateNow(const QString& folder, bool force, bool dryRun,
                                            const QString& expectedContentHash = QString());
    // The same for several folders, each folder's answer handed to `onResult` as it comes; the store reloads once
    // at the end. Stops before the next folder once the program is told to stop (a signal). Fails as a whole when
    // the record file cannot be used. A new version whose review finds something high is kept out unless
    // `acceptRisk`.
    ActionResult<> updateEachNow(const QStringList& folders, bool force, bool dryRun, bool acceptRisk,
                                 const std::function<void(const SkillSourceService::EachResult&)>& onResult);
    ActionResult<SkillSourceRecord> adoptNow(const SkillItem& skill, const QString& source, const QString& skillId);
    // Blocks until the work this object started has ended; for tests.
    void waitForWork();

    // What a check found, set without a network, for the screenshot tool and the window tests.
    void stageUpdateChecks(const QHash<QString, SkillUpdateCheck>& checks) { setUpdateChecks(checks); }

signals:
    void recordsChanged();
    // Only when the problem is new or different, so a reload after every change on disk does not repeat it.
    void recordProblemChanged(const std::optional<QString>& problem);
    // The whole map was replaced (a check) or one folder's entry changed (after its update or adoption).
    void updateChecksChanged();
    void isCheckingChanged(bool checking);
    void busyChanged(const QString& folder, bool busy);
    void previewChanged(const QString& folder);

private:
    explicit SourceModel(SkillsStore& store);

    template <typename T, typename Handler> void run(std::function<T()> work, Handler handler);
    void setBusy(const QString& folder, bool busy);
    void setUpdateChecks(const QHash<QString, SkillUpdateCheck>& value);
    void afterChange(const QString& folder, bool changed);

    SkillsStore& m_store;
    QThreadPool m_pool;
    QHash<QString, SkillSourceRecord> m_records;
    std::optional<QString> m_recordProblem;
    // The record file as last read (its path and what stat said), so a reload that finds it untouched does not
    // parse thousands of records again.
    QString m_recordsReadFrom;
    std::optional<QByteArray> m_recordsStamp;
    QHash<QString, SkillUpdateCheck> m_updateChecks;
    bool m_isChecking = false;
    QSet<QString> m_busyFolders;
    QHash<QString, SkillUpdatePlan> m_previews;
};
