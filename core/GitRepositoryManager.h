#pragma once

#include "CorvalaError.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

// One line of `git status --porcelain`.
struct GitChangedFile {
    QString id;         // statusCode + ":" + path
    QString statusCode; // the two status letters without surrounding blanks: "M", "A", "D", "R", "??"
    QString path;       // as git printed it: a rename stays "old -> new", a quoted path keeps its quotes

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

    // What a directory outside any work tree looks like; also the state before the first inspection.
    static GitStatusSnapshot notARepository() { return {}; }

    friend bool operator==(const GitStatusSnapshot&, const GitStatusSnapshot&) = default;
};

Q_DECLARE_METATYPE(GitChangedFile)
Q_DECLARE_METATYPE(GitStatusSnapshot)

// The error of every git action. The message is already user-facing: git's own output or one of our fixed texts.
class GitCommandError final : public CorvalaError {
public:
    enum class Kind { commandFailed };

    static GitCommandError commandFailed(QString message) { return GitCommandError(std::move(message)); }

    Kind kind() const { return Kind::commandFailed; }
    const QString& message() const { return m_message; }
    QString description() const override { return m_message; }

private:
    explicit GitCommandError(QString message)
        : m_message(std::move(message)) {}

    QString m_message;
};

// Runs /usr/bin/git on one repository and reads what it prints. Holds nothing but the location, so copies are
// cheap and independent, and calls from several threads at once need no coordination here. Every call blocks the
// calling thread until its git children have exited; callers keep it off the user-interface thread.
class GitRepositoryManager {
public:
    explicit GitRepositoryManager(QString repositoryURL);

    const QString& repositoryURL() const { return m_repositoryURL; }

    // Never throws: a failing step only empties its own field, and anything but a work tree is notARepository().
    GitStatusSnapshot inspectStatus() const;

    // Throw GitCommandError with git's output when git fails or cannot be started.
    void initializeRepository() const;
    // Stages everything (deletions and new files included) and commits with the trimmed message.
    void commitAll(const QString& message) const;
    // Pushes where git's own configuration says; no remote or branch is named here.
    void push() const;

    // Clones into `to`, which must be missing or an empty directory; a missing parent chain is created first.
    // Throws GitCommandError, or FileSystemError / PlatformError from creating the parent or starting git.
    static void cloneRepository(const QString& from, const QString& to);

    // The porcelain lines of `git status --porcelain` in order; lines of three characters or fewer are skipped.
    static QList<GitChangedFile> parsePorcelainStatus(const QString& output);

    static QString executablePath() { return QStringLiteral("/usr/bin/git"); }

private:
    struct CommandResult {
        int exitStatus = -1; // -1 when git could not be started
        QString standardOutput;
        QString standardError; // the start-up failure's description when git could not be started
        bool succeeded() const { return exitStatus == 0; }
        QString combinedOutput() const;
    };

    // Starts git with exactly `arguments` (no shell), drains both pipes while it runs and waits for it.
    static CommandResult runGitProcess(const QStringList& arguments, bool* startFailed = nullptr);
    // The same, inside the repository ("-C" path first).
    CommandResult runGit(const QStringList& arguments) const;
    void runGitOrThrow(const QStringList& arguments) const;

    QString m_repositoryURL;
};
