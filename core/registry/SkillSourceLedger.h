#pragma once

#include "core/base/CorvalaError.h"
#include "core/registry/SkillSourceRecord.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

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
