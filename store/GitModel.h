#pragma once

#include "core/git/GitRepositoryManager.h"
#include "store/ActionResult.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class SkillsStore;

// The repository's git state and commands: the last status seen, whether a command runs, what kind of failure the
// last one ended with, and the commands themselves (init, commit, push, identity, clone). One per store, a child
// of it (`GitModel::of`), so the window's views and the command line share it.
//
// The model follows the store: it inspects the repository after each reload of a store whose `ReloadScope` asks for
// git, and takes the new root when the store switches it. Commands run on a copy of the git manager in the
// background, so switching the root while one runs does not redirect it; their answers come back on the main
// thread to the callback they were given, while the model lives.
class GitModel final : public QObject {
    Q_OBJECT

public:
    // The store's model, made on first use. A store that inspects git on reloads is inspected once more right then.
    static GitModel& of(SkillsStore& store);
    static const GitModel& of(const SkillsStore& store) { return of(const_cast<SkillsStore&>(store)); }

    using Finished = std::function<void(const ActionResult<>&)>;

    const GitStatusSnapshot& status() const { return m_status; }
    // While an action or a clone runs.
    bool isBusy() const { return m_isBusy; }
    // What kind of failure the last git action ended with; absent after a success. The git screen offers the fix
    // for the kinds that have one (an identity to fill in, a first push with upstream).
    const std::optional<GitCommandError::Kind>& lastFailure() const { return m_lastFailure; }
    // The repository at the store's root.
    const GitRepositoryManager& manager() const { return m_manager; }

    // Inspects git in the background; `status` takes the answer that arrives last. One that fails leaves the last
    // answer shown.
    void refreshStatus();

    // Each action sets the busy flag, runs, inspects the repository again (also after a failure: a commit that
    // staged and then failed has changed what the list must show), then answers `finished` with the failure's
    // text, if any, before the busy flag drops.
    void initializeGitRepository(Finished finished = {});
    void commitAllChanges(const QString& message, Finished finished = {});
    void pushRepository(Finished finished = {});
    // The first push of the current branch: `push -u origin <branch>`.
    void pushRepositorySettingUpstream(Finished finished = {});
    // user.name and user.email for this repository, so commits can be made.
    void setGitIdentity(const QString& name, const QString& email, Finished finished = {});
    // Clones `remote` into `destination` with the busy flag set; the status and the last failure are left alone,
    // as the clone concerns a repository the store does not show yet.
    void cloneRepository(const QString& remote, const QString& destination, Finished finished = {});

signals:
    void statusChanged(const GitStatusSnapshot& status);
    void isBusyChanged(bool busy);
    void lastFailureChanged(const std::optional<GitCommandError::Kind>& failure);

private:
    explicit GitModel(SkillsStore& store);

    using Operation = std::function<void(const GitRepositoryManager&)>;
    void run(Operation operation, Finished finished);

    void setStatus(const GitStatusSnapshot& value);
    void setIsBusy(bool value);
    void setLastFailure(const std::optional<GitCommandError::Kind>& value);
    void followRoot();
    void reloaded();

    SkillsStore& m_store;
    GitRepositoryManager m_manager;
    GitStatusSnapshot m_status = GitStatusSnapshot::notARepository();
    bool m_isBusy = false;
    std::optional<GitCommandError::Kind> m_lastFailure;
};
