#pragma once

#include "core/base/CorvalaError.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// One line of `git status --porcelain`.
struct GitChangedFile {
    QString id;         // statusCode + ":" + path
    QString statusCode; // the two status letters without surrounding blanks: "M", "A", "D", "R", "??"
    // As git printed it with quotePath off: names outside ASCII appear as written; a name with a blank, a quote or a
    // control character keeps git's quotes and escapes; a rename stays "old -> new".
    QString path;

    GitChangedFile() = default;
    GitChangedFile(QString statusCode, QString path);

    friend bool operator==(const GitChangedFile&, const GitChangedFile&) = default;
};

size_t qHash(const GitChangedFile& file, size_t seed = 0) noexcept;

// The git state of the repository, read fresh by every inspection.
struct GitStatusSnapshot {
    bool isGitRepository = false;
    std::optional<QString> branch; // absent when git could not tell; "HEAD" on a detached head
    bool hasRemote = false;
    QList<GitChangedFile> changedFiles;       // in git's order
    std::optional<QString> lastCommitSummary; // `log -1 --oneline`; absent when unreadable or empty
    // The top of the work tree when the folder is not that top but lies inside it (a dotfiles repository at the
    // home folder): the folder is then only a part of another repository, and only that part is listed and
    // committed.
    std::optional<QString> enclosingRepository;

    // What a directory outside any work tree looks like; also the state before the first inspection.
    static GitStatusSnapshot notARepository() { return {}; }

    friend bool operator==(const GitStatusSnapshot&, const GitStatusSnapshot&) = default;
};

Q_DECLARE_METATYPE(GitChangedFile)
Q_DECLARE_METATYPE(GitStatusSnapshot)

// The error of every git action. The message is already user-facing: git's own output or one of our fixed texts.
class GitCommandError final : public CorvalaError {
public:
    enum class Kind {
        commandFailed,       // git's output, or one of our fixed texts
        timedOut,            // the child outlived its deadline and was ended
        interrupted,         // the child was ended because the program is quitting
        unresolvedConflicts, // a commit refused before anything was staged
        missingIdentity,     // git has no user.name / user.email to commit with
        noUpstream,          // the branch was never pushed: push -u is the fix
    };

    static GitCommandError commandFailed(QString message) { return {Kind::commandFailed, std::move(message)}; }
    static GitCommandError timedOut(const QString& command, std::chrono::milliseconds deadline);
    static GitCommandError interrupted(const QString& command);
    static GitCommandError unresolvedConflicts(const QStringList& paths);
    static GitCommandError missingIdentity();
    static GitCommandError noUpstream(const QString& branch);

    Kind kind() const { return m_kind; }
    const QString& message() const { return m_message; }
    QString description() const override { return m_message; }

private:
    GitCommandError(Kind kind, QString message)
        : m_kind(kind)
        , m_message(std::move(message)) {}

    Kind m_kind;
    QString m_message;
};

// How long one git child may run before it is ended. Commands that talk to a remote get longer, and curl gives up
// on its own when the transfer stays below the low-speed limit for the low-speed time.
struct GitDeadlines {
    std::chrono::milliseconds local{60000};
    std::chrono::milliseconds network{300000};

    static constexpr int lowSpeedLimitBytesPerSecond = 1000;
    static constexpr int lowSpeedTimeSeconds = 30;
};
