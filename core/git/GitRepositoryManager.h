#pragma once

#include "core/base/CorvalaError.h"
#include "core/git/GitStatus.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// Runs /usr/bin/git on one repository and reads what it prints. Holds only the location and the deadlines, so
// copies are cheap and independent. Every call blocks the calling thread until its git children have exited;
// callers keep it off the user-interface thread. Actions that write the index (init, commit, identity) wait for
// inspections of the same folder that are still running, and inspections started meanwhile wait for them.
class GitRepositoryManager {
public:
    explicit GitRepositoryManager(QString repositoryURL, GitDeadlines deadlines = {});

    const QString& repositoryURL() const { return m_repositoryURL; }

    // Never throws: a failing step only empties its own field, and anything but a work tree is notARepository().
    GitStatusSnapshot inspectStatus() const;

    // Throw GitCommandError with git's output (or a typed case) when git fails or cannot be started.
    void initializeRepository() const;
    // Stages every change inside the folder (deletions and new files included) and commits only those with the
    // trimmed message. Refuses while the folder has unmerged paths.
    void commitAll(const QString& message) const;
    // Pushes where git's own configuration says; no remote or branch is named here.
    void push() const;
    // The first push of the current branch: `push -u origin <branch>`.
    void pushSettingUpstream() const;
    // Writes user.name and user.email into the configuration of the repository holding the folder.
    void setIdentity(const QString& name, const QString& email) const;

    // Clones into `to`, which must be missing or an empty directory; a missing parent chain is created first.
    // Throws GitCommandError, or FileSystemError / PlatformError from creating the parent or starting git.
    static void cloneRepository(const QString& from, const QString& to, GitDeadlines deadlines = {});

    // The porcelain lines of `git status --porcelain` in order; lines of three characters or fewer are skipped.
    static QList<GitChangedFile> parsePorcelainStatus(const QString& output);

    static QString executablePath() { return QStringLiteral("/usr/bin/git"); }

    enum class Access {
        readOnly, // never takes a lock that a writer could collide with
        local,    // may write the repository
        network,  // talks to a remote: the longer deadline
    };

    struct CommandResult {
        enum class Ending { exited, failedToStart, timedOut, interrupted };
        Ending ending = Ending::failedToStart;
        int exitStatus = -1; // -1 when git could not be started or a signal ended it
        QString standardOutput;
        QString standardError; // the start-up failure's description when git could not be started
        bool succeeded() const { return ending == Ending::exited && exitStatus == 0; }
        QString combinedOutput() const;
    };

    // The one way git is started here: exactly `arguments` (no shell) after the options that bound it, standard
    // input from /dev/null, no terminal prompt, both pipes drained, ended after `deadline`.
    static CommandResult run(const QStringList& arguments, Access access, std::chrono::milliseconds deadline,
                             bool discardStandardOutput = false);
    // The typed error for a result that did not succeed: time-out, interruption, or git's output.
    // What git says went wrong, as the headline: its "fatal:" and "error:" lines when it wrote any (a clone first
    // prints "Cloning into …"), else everything it wrote, trimmed; empty when it wrote nothing.
    static QString reasonText(const QString& output);
    static GitCommandError failure(const CommandResult& result, const QStringList& arguments,
                                   std::chrono::milliseconds deadline);

private:
    struct Place {
        bool isWorkTree = false;
        QString top;
        QString prefix; // empty at the top of the work tree
    };

    // The same as run(), inside the repository ("-C" path first), with the deadline of its access.
    CommandResult runGit(const QStringList& arguments, Access access = Access::local) const;
    // `-c` pairs that switch off the content filters the repository's own config defines.
    QStringList withoutLocalFilters() const;
    void runGitOrThrow(const QStringList& arguments, Access access = Access::local) const;
    Place place() const;
    QString currentBranch() const;

    QString m_repositoryURL;
    GitDeadlines m_deadlines;
};
