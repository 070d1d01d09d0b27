#pragma once

#include "core/base/CorvalaError.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

// One of the registry's three rankings. Behaves like an enumeration (`RegistryLeaderboard::hot`, usable in a
// `switch`) that also knows its wire name, its title and its icon.
class RegistryLeaderboard {
public:
    enum Value { allTime, trending, hot };

    constexpr RegistryLeaderboard(Value value = allTime)
        : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    // The raw value doubles as the id: "all-time", "trending", "hot".
    QString rawValue() const;
    QString id() const { return rawValue(); }
    QString title() const;
    // The symbol name ("trophy", "chart.line.uptrend.xyaxis", "flame"); views map it to a theme icon.
    QString systemImage() const;

    static QList<RegistryLeaderboard> allCases();
    static std::optional<RegistryLeaderboard> fromRawValue(QStringView rawValue);

private:
    Value m_value;
};

size_t qHash(RegistryLeaderboard leaderboard, size_t seed = 0) noexcept;

// Where the registry and the code host live. Built-in defaults, each replaceable through the environment so
// tests and users can point Corvala at another server.
struct RegistryEndpoints {
    // An origin without a trailing "/"; the API paths are appended to it.
    QString registryBaseURL = QStringLiteral("https://skills.sh");
    // Both end with "/": `source` (and a branch and a path) are appended.
    QString codeHostWebOrigin = QStringLiteral("https://github.com/");
    QString codeHostRawOrigin = QStringLiteral("https://raw.githubusercontent.com/");
    // The registry's audit service (SkillAudit); empty: no audits are asked for. Left empty here so that
    // endpoints made for a local server never reach out to the real one; defaults() has it.
    QString auditURL;

    // Defaults, overridden by CORVALA_REGISTRY_URL, CORVALA_GITHUB_URL and CORVALA_RAW_URL when set and not
    // empty. Trailing slashes are normalised either way. CORVALA_AUDIT_URL replaces the audit service's address;
    // set but empty, it turns the audits off. Another registry than the default asks no audits unless it is set.
    static RegistryEndpoints fromEnvironment();
    static RegistryEndpoints defaults();
    // The mirrors the user chose (blank fields: the default), each overridden by its environment variable when
    // that is set and not empty.
    static RegistryEndpoints resolve(const RegistryEndpoints& mirrors);
    // Why `address` cannot be a mirror, or nothing: an absolute http(s) address without user name, query or
    // fragment.
    static std::optional<QString> mirrorProblem(const QString& address);
    // The environment variable of each field, and whether it is set (then the field's mirror is not used).
    static const char* const registryVariable;
    static const char* const codeHostVariable;
    static const char* const rawVariable;
    static bool overriddenByEnvironment(const char* variable);

    friend bool operator==(const RegistryEndpoints&, const RegistryEndpoints&) = default;
};

// One skill as the registry lists it.
struct RegistrySkillItem {
    QString id;      // `source` + "/" + `skillId` unless the registry gave one
    QString source;  // "owner/repository" on the code host
    QString skillId; // the skill's directory name inside that repository
    QString name;
    qint64 installs = 0;
    bool isOfficial = false;

    RegistrySkillItem() = default;
    RegistrySkillItem(std::optional<QString> id, QString source, QString skillId, QString name, qint64 installs,
                      bool isOfficial);

    // "999", "1.0K", "15.3K", "1000.0K", "2.5M".
    QString formattedInstalls() const;

    // The repository's page on the code host (the configured web origin, or the one given). Absent when
    // `source` is not a plain "owner/name", so no address is ever built from anything else.
    std::optional<QUrl> githubURL() const;
    std::optional<QUrl> githubURL(const QString& codeHostWebOrigin) const;

    // "owner/name": ASCII letters, digits, ".", "-", "_" in each part; neither part empty, "." or "..", nor
    // starting with "-" (git would read it as an option).
    bool hasValidSource() const { return isValidSource(source); }
    static bool isValidSource(QStringView source);

    // A skill id becomes a folder name in the user's repository: one plain name, not hidden. A leading "." would
    // let a registry entry write ".git" (a repository with its hooks and configuration) into a group.
    static bool isValidSkillId(QStringView skillId);
    // A group is a folder of the repository by the same rule, and holds no ".." at all.
    static bool isValidGroupName(QStringView group);

    friend bool operator==(const RegistrySkillItem&, const RegistrySkillItem&) = default;
};

size_t qHash(const RegistrySkillItem& item, size_t seed = 0) noexcept;

Q_DECLARE_METATYPE(RegistrySkillItem)
Q_DECLARE_METATYPE(RegistryLeaderboard)

// Every failure of the registry: listing, preview and install.
class SkillRegistryError final : public CorvalaError {
public:
    enum class Kind {
        networkError,              // text
        decodingError,             // text
        alreadyExists,             // the existing path
        gitCloneFailed,            // git's trimmed error output
        skillNotFoundInRepository, // the skill id
        invalidURL,
        invalidGroupName,
        skillFileTooLarge, // the file's size, as text ("3.1 MiB")
        refusedAfterReview, // the review found what the caller would not accept
        changedSinceReview, // the fetched folder is not the one the user saw reviewed
    };

    SkillRegistryError(Kind kind, QString payload = QString())
        : m_kind(kind)
        , m_payload(std::move(payload)) {}

    static SkillRegistryError networkError(QString text) { return {Kind::networkError, std::move(text)}; }
    static SkillRegistryError decodingError(QString text) { return {Kind::decodingError, std::move(text)}; }
    static SkillRegistryError alreadyExists(QString path) { return {Kind::alreadyExists, std::move(path)}; }
    static SkillRegistryError gitCloneFailed(QString text) { return {Kind::gitCloneFailed, std::move(text)}; }
    static SkillRegistryError skillNotFoundInRepository(QString skillId) {
        return {Kind::skillNotFoundInRepository, std::move(skillId)};
    }
    static SkillRegistryError invalidURL() { return {Kind::invalidURL}; }
    static SkillRegistryError invalidGroupName() { return {Kind::invalidGroupName}; }
    static SkillRegistryError skillFileTooLarge(QString size) { return {Kind::skillFileTooLarge, std::move(size)}; }
    static SkillRegistryError refusedAfterReview() { return {Kind::refusedAfterReview}; }
    static SkillRegistryError changedSinceReview() { return {Kind::changedSinceReview}; }

    Kind kind() const { return m_kind; }
    const QString& payload() const { return m_payload; }
    QString description() const override;

    friend bool operator==(const SkillRegistryError& a, const SkillRegistryError& b) {
        return a.m_kind == b.m_kind && a.m_payload == b.m_payload;
    }

private:
    Kind m_kind;
    QString m_payload;
};
