#pragma once

#include "core/base/CorvalaError.h"

#include <QDateTime>
#include <QString>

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
