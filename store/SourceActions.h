#pragma once

#include "core/registry/SkillSourceRecord.h"
#include "core/registry/SkillSourceService.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <optional>

class SkillsStore;
struct SkillItem;

// The store's actions on installed skills' sources: checking for updates, previewing and applying an update,
// adopting a skill installed before sources were recorded. The work runs on copies in a pool of its own (a few
// sources at a time inside each check) and comes back through watchers owned by this object, so nothing arrives
// after it is gone. The check results live in the store (`skillUpdateChecks`), where the rows read them; what
// only the detail needs (records, previews, busy skills) lives here.
//
// The record file is read again after every reload. When it cannot be read, the problem is reported through the
// store's `lastErrorMessage` once per distinct message, and no action writes over the file.
class SourceActions final : public QObject {
    Q_OBJECT

public:
    explicit SourceActions(SkillsStore* store);
    ~SourceActions() override;

    const QHash<QString, SkillSourceRecord>& records() const { return m_records; }
    std::optional<SkillSourceRecord> record(const QString& folder) const;
    // Why the record file could not be used, while it cannot.
    const std::optional<QString>& recordProblem() const { return m_recordProblem; }
    bool isChecking() const { return m_isChecking; }
    // Skills with a preview, update or adoption running.
    const QSet<QString>& busyFolders() const { return m_busyFolders; }
    // The last preview of each skill; an update of a previewed skill refuses a source that moved since.
    const QHash<QString, SkillUpdatePlan>& previews() const { return m_previews; }

    // Checks every recorded skill; the answers replace the store's `skillUpdateChecks`.
    void checkForUpdates();
    void previewUpdate(const SkillItem& skill);
    // `force` replaces a locally modified folder.
    void update(const SkillItem& skill, bool force);
    void adopt(const SkillItem& skill, const QString& source, const QString& skillId);
    // Reads the record file again.
    void reloadRecords();

    // The same work at once on the calling thread, for the command line, which prints each answer in its own
    // form: the value, or the error text. A change to a folder reloads the store afterwards.
    template <typename T> struct Outcome {
        std::optional<T> value;
        std::optional<QString> error;
    };
    Outcome<QList<SkillUpdateCheck>> checkNow() const;
    // Every recorded folder; an error when the record file cannot be read.
    Outcome<QStringList> recordedFolders() const;
    // `dryRun` only previews; otherwise `force` replaces a locally modified folder.
    // A non-empty `expectedContentHash` refuses a source whose folder is no longer the one a preview showed.
    Outcome<SkillUpdatePlan> updateNow(const QString& folder, bool force, bool dryRun,
                                       const QString& expectedContentHash = QString());
    // The same for several folders, each answer handed to `onResult` as it comes; the store reloads once at the
    // end. Stops before the next folder once the program is told to stop (a signal). The error when the record
    // file cannot be used.
    // A new version whose review finds something high is kept out unless `acceptRisk`.
    std::optional<QString> updateEachNow(const QStringList& folders, bool force, bool dryRun, bool acceptRisk,
                                         const std::function<void(const SkillSourceService::EachResult&)>& onResult);
    Outcome<SkillSourceRecord> adoptNow(const SkillItem& skill, const QString& source, const QString& skillId);
    // Blocks until the work this object started has ended; for tests.
    void waitForWork();

signals:
    void recordsChanged();
    void isCheckingChanged();
    void busyFoldersChanged();
    void previewsChanged();

private:
    template <typename T, typename Handler> void run(std::function<T()> work, Handler handler);
    void setBusy(const QString& folder, bool busy);
    void report(const QString& message);
    void afterChange(const QString& folder, const QString& message);

    SkillsStore* m_store;
    QThreadPool m_pool;
    QHash<QString, SkillSourceRecord> m_records;
    std::optional<QString> m_recordProblem;
    // The record file as last read (its path and what stat said), so a reload that finds it untouched does not
    // parse thousands of records again.
    QString m_recordsReadFrom;
    std::optional<QByteArray> m_recordsStamp;
    bool m_isChecking = false;
    QSet<QString> m_busyFolders;
    QHash<QString, SkillUpdatePlan> m_previews;
};
