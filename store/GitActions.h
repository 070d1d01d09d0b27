#pragma once

#include "core/git/GitRepositoryManager.h"

#include <QString>

#include <functional>

class SkillsStore;

// The repository's git commands, each run in the background on a copy of the git manager. While one runs
// `isGitBusy` holds; the end brings a fresh `gitStatus`, and a failure `lastErrorMessage` and `lastGitFailure`.
class GitActions {
public:
    explicit GitActions(SkillsStore& store)
        : m_store(store) {}

    void initializeGitRepository();
    // Commits everything with `message`; `committed` runs on the main thread after a success.
    void commitAllChanges(const QString& message, std::function<void()> committed = {});
    void pushRepository();
    // The first push of the current branch: `push -u origin <branch>`.
    void pushRepositorySettingUpstream();
    // user.name and user.email for this repository, so commits can be made.
    void setGitIdentity(const QString& name, const QString& email);

private:
    using Operation = std::function<void(const GitRepositoryManager&)>;
    using Success = std::function<void(SkillsStore&)>;

    void run(Success onSuccess, Operation operation);

    SkillsStore& m_store;
};
