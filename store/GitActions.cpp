#include "store/GitActions.h"

#include "store/BackgroundWork.h"
#include "store/SkillsStore.h"

#include <QtConcurrent/QtConcurrentRun>

using namespace BackgroundWork;

void GitActions::run(Success onSuccess, Operation operation) {
    m_store.setIsGitBusy(true);
    // A copy: switching the root while the action runs must not redirect it.
    const GitRepositoryManager manager = m_store.m_gitManager;
    struct Result {
        std::optional<QString> error;
        std::optional<GitCommandError::Kind> failure;
        std::optional<GitStatusSnapshot> snapshot;
    };
    auto work = [manager, operation = std::move(operation)] {
        Result result;
        try {
            operation(manager);
        } catch (const GitCommandError& error) {
            result.error = error.description();
            result.failure = error.kind();
        } catch (const std::exception& error) {
            result.error = describe(error);
            result.failure = GitCommandError::Kind::commandFailed;
        }
        // Also after a failure: a commit that staged and then failed has changed what the list must show.
        try {
            result.snapshot = manager.inspectStatus();
        } catch (const std::exception&) {
            // The last status stays shown; the action's own outcome is what the user waits for.
        }
        return result;
    };
    SkillsStore* store = &m_store;
    whenFinished(store, QtConcurrent::run(userInitiatedPool(), std::move(work)),
                 [store, onSuccess = std::move(onSuccess)](const QFuture<Result>& future) {
                     const Result result = future.result();
                     if (result.snapshot)
                         store->setGitStatus(*result.snapshot);
                     store->setLastGitFailure(result.failure);
                     if (result.error)
                         store->setLastErrorMessage(*result.error);
                     else if (onSuccess)
                         onSuccess(*store);
                     store->setIsGitBusy(false);
                 });
}

void GitActions::initializeGitRepository() {
    run({}, [](const GitRepositoryManager& manager) { manager.initializeRepository(); });
}

void GitActions::commitAllChanges(const QString& message, std::function<void()> committed) {
    run(
        [committed = std::move(committed)](SkillsStore&) {
            if (committed)
                committed();
        },
        [message](const GitRepositoryManager& manager) { manager.commitAll(message); });
}

void GitActions::pushRepository() {
    run({}, [](const GitRepositoryManager& manager) { manager.push(); });
}

void GitActions::pushRepositorySettingUpstream() {
    run({}, [](const GitRepositoryManager& manager) { manager.pushSettingUpstream(); });
}

void GitActions::setGitIdentity(const QString& name, const QString& email) {
    run({}, [name, email](const GitRepositoryManager& manager) { manager.setIdentity(name, email); });
}
