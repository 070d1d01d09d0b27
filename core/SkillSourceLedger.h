#pragma once

#include "CorvalaError.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

// Where one installed skill came from.
struct SkillSourceRecord {
    QString folder;        // "group/directory" inside the repository
    QString source;        // the registry's "owner/name"
    QString skillId;       // the registry's skill id
    QString path;          // the skill's folder inside the source repository; empty when the repository is the skill
    QString commit;        // the source's commit the folder was copied from
    QDateTime installedAt; // UTC; when this version was copied in
    QString contentHash;   // SkillContentHash of the folder as it was copied in

    friend bool operator==(const SkillSourceRecord&, const SkillSourceRecord&) = default;
};

// Failures of recording, checking, updating and adopting skills' sources.
class SkillSourceError final : public CorvalaError {
public:
    enum class Kind {
        recordFileUnusable,  // payload: the path and what is wrong with it
        notRecorded,         // the folder
        alreadyRecorded,     // the folder
        folderMissing,       // the folder
        modifiedLocally,     // the folder
        removedUpstream,     // the skill id
        changedSincePreview, // the folder
        differsFromSource,   // the folder
    };

    SkillSourceError(Kind kind, QString payload)
        : m_kind(kind)
        , m_payload(std::move(payload)) {}

    Kind kind() const { return m_kind; }
    const QString& payload() const { return m_payload; }
    QString description() const override;

private:
    Kind m_kind;
    QString m_payload;
};

// The repository's record of installed skills' sources: `.corvala-sources.json` at the repository root (a dot
// name, so the scanner never takes it for a group). It is written sorted and indented so it diffs well and
// travels with the repository through git. Members this version does not know are kept on every write.
class SkillSourceLedger {
public:
    static QString fileName() { return QStringLiteral(".corvala-sources.json"); }
    static QString filePath(const QString& root);
    // Now, in UTC and whole seconds: what the file can hold, so a record reads back equal to the one written.
    static QDateTime currentTime();

    // A missing file is an empty ledger. A file that cannot be read, is not a ledger (a JSON object without
    // "skills", such as another program's settings) or is a link throws SkillSourceError::recordFileUnusable
    // naming its path; nothing here ever writes over such a file.
    static SkillSourceLedger load(const QString& root);
    // The same, from bytes; `path` only names the file in the error.
    static SkillSourceLedger decode(const QByteArray& bytes, const QString& path);

    const QMap<QString, SkillSourceRecord>& records() const { return m_records; }
    std::optional<SkillSourceRecord> record(const QString& folder) const;
    void insert(const SkillSourceRecord& record);
    void remove(const QString& folder);

    // One change that no other process or thread can undo: under a lock on the repository root the file is read
    // again, `apply` changes it and it is saved, so records written meanwhile by another install or update stay.
    // Throws like `load` (nothing written) and `save`; whatever `apply` throws passes through, nothing written.
    static void change(const QString& root, const std::function<void(SkillSourceLedger&)>& apply);

    QByteArray encode() const;
    // Through the atomic writer, as a file of its own in the root (the root itself may be reached through
    // links); a link in the file's place is refused, never written through.
    void save(const QString& root) const;

private:
    QJsonObject m_document;
    QMap<QString, SkillSourceRecord> m_records;
};
