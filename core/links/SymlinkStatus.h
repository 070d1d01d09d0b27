#pragma once

#include "core/base/CorvalaError.h"

#include <QHash>
#include <QMetaType>
#include <QString>

// What sits at a skill's link place for one target. Only `linkedElsewhere` and `danglingLink` carry a path.
struct SymlinkStatus {
    // danglingLink: a link whose pointee is gone; the agent loads nothing there, and removing it loses nothing.
    enum class Kind { linked, linkedElsewhere, conflictEntity, notLinked, danglingLink };

    Kind kind = Kind::notLinked;
    // Where a foreign or dangling link points (fully resolved as far as it exists), or "(无法解析)" for a link
    // that cannot be read.
    QString path;

    static SymlinkStatus linked() { return {Kind::linked, {}}; }
    static SymlinkStatus linkedElsewhere(QString path) { return {Kind::linkedElsewhere, std::move(path)}; }
    static SymlinkStatus conflictEntity() { return {Kind::conflictEntity, {}}; }
    static SymlinkStatus notLinked() { return {Kind::notLinked, {}}; }
    static SymlinkStatus danglingLink(QString path) { return {Kind::danglingLink, std::move(path)}; }

    QString statusText() const;
    bool isLinkedToSource() const { return kind == Kind::linked; }
    // A link of somebody else's at the place, live or dangling.
    bool isForeignLink() const { return kind == Kind::linkedElsewhere || kind == Kind::danglingLink; }
    bool hasWarning() const { return isForeignLink() || kind == Kind::conflictEntity; }

    friend bool operator==(const SymlinkStatus&, const SymlinkStatus&) = default;
};

size_t qHash(const SymlinkStatus& status, size_t seed = 0) noexcept;

Q_DECLARE_METATYPE(SymlinkStatus)

// A refused or failed link operation. The message is shown to the user as it is.
class SymlinkError final : public CorvalaError {
public:
    enum class Kind {
        ignoredTargetName,
        conflictEntityExists,
        refusingToDeleteNonSymlink,
        filesystemError,
        foreignLinkKept
    };

    // ignoredTargetName: the skill's directory name; conflictEntityExists and refusingToDeleteNonSymlink: the path
    // in question; filesystemError: the complete message; foreignLinkKept: "<link> → <where it points>".
    SymlinkError(Kind kind, QString payload);

    static SymlinkError ignoredTargetName(QString name) { return {Kind::ignoredTargetName, std::move(name)}; }
    static SymlinkError conflictEntityExists(QString path) { return {Kind::conflictEntityExists, std::move(path)}; }
    static SymlinkError refusingToDeleteNonSymlink(QString path) {
        return {Kind::refusingToDeleteNonSymlink, std::move(path)};
    }
    static SymlinkError filesystemError(QString message) { return {Kind::filesystemError, std::move(message)}; }
    static SymlinkError foreignLinkKept(const QString& link, const QString& pointee) {
        return {Kind::foreignLinkKept, link + QStringLiteral(" → ") + pointee};
    }

    Kind kind() const { return m_kind; }
    const QString& payload() const { return m_payload; }
    QString description() const override;

    friend bool operator==(const SymlinkError& a, const SymlinkError& b) {
        return a.m_kind == b.m_kind && a.m_payload == b.m_payload;
    }

private:
    Kind m_kind;
    QString m_payload;
};
