#include "store/GitModel.h"

#include "store/BackgroundWork.h"
#include "store/SkillsStore.h"

#include <QtConcurrent/QtConcurrentRun>

using namespace BackgroundWork;

namespace {
const char* const modelName = "corvalaGitModel";
}

GitModel& GitModel::of(SkillsStore& store) {
    if (auto* model = store.findChild<GitModel*>(QLatin1String(modelName), Qt::FindDirectChildrenOnly))
        return *model;
    return *new GitModel(store);
}

GitModel::GitModel(SkillsStore& store)
    : QObject(&store)
    , m_store(store)
    , m_manager(store.scanner().rootURL()) {
    setObjectName(QLatin1String(modelName));
    connect(&store, &SkillsStore::skillsRootURLChanged, this, &GitModel::followRoot);
    connect(&store, &SkillsStore::reloaded, this, &GitModel::reloaded);
    // The store's own reloads so far happened before anyone asked for git.
    reloaded();
}

void GitModel::reloaded() {
    // A command that shows no git state leaves git alone.
    if (m_store.reloadScope().gitState)
        refreshStatus();
}

void GitModel::followRoot() {
    m_manager = GitRepositoryManager(m_store.scanner().rootURL());
}

void GitModel::setStatus(const GitStatusSnapshot& value) {
    if (m_status == value)
        return;
    m_status = value;
    emit statusChanged(m_status);
}

void GitModel::setIsBusy(bool value) {
    if (m_isBusy == value)
        return;
    m_isBusy = value;
    emit isBusyChanged(m_isBusy);
}

void GitModel::setLastFailure(const std::optional<GitCommandError::Kind>& value) {
    if (m_lastFailure == value)
        return;
    m_lastFailure = value;
    emit lastFailureChanged(m_lastFailure);
}

void GitModel::refreshStatus() {
    const GitRepositoryManager manager = m_manager;
    whenFinished(this, QtConcurrent::run(utilityPool(), [manager] { return manager.inspectStatus(); }),
                 [this](const QFuture<GitStatusSnapshot>& future) {
                     // The inspection keeps nothing but what it saw; one that failed leaves the last answer shown.
                     try {
                         setStatus(future.result());
                     } catch (const std::exception&) {
                     }
                 });
}

void GitModel::run(Operation operation, Finished finished) {
    setIsBusy(true);
    // A copy: switching the root while the action runs must not redirect it.
    const GitRepositoryManager manager = m_manager;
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
    whenFinished(this, QtConcurrent::run(userInitiatedPool(), std::move(work)),
                 [this, finished = std::move(finished)](const QFuture<Result>& future) {
                     const Result result = future.result();
                     if (result.snapshot)
                         setStatus(*result.snapshot);
                     setLastFailure(result.failure);
                     if (finished)
                         finished(result.error ? ActionResult<>::failure(*result.error) : ActionResult<>(ActionDone{}));
                     setIsBusy(false);
                 });
}

void GitModel::initializeGitRepository(Finished finished) {
    run([](const GitRepositoryManager& manager) { manager.initializeRepository(); }, std::move(finished));
}

void GitModel::commitAllChanges(const QString& message, Finished finished) {
    run([message](const GitRepositoryManager& manager) { manager.commitAll(message); }, std::move(finished));
}

void GitModel::pushRepository(Finished finished) {
    run([](const GitRepositoryManager& manager) { manager.push(); }, std::move(finished));
}

void GitModel::pushRepositorySettingUpstream(Finished finished) {
    run([](const GitRepositoryManager& manager) { manager.pushSettingUpstream(); }, std::move(finished));
}

void GitModel::setGitIdentity(const QString& name, const QString& email, Finished finished) {
    run([name, email](const GitRepositoryManager& manager) { manager.setIdentity(name, email); }, std::move(finished));
}

void GitModel::cloneRepository(const QString& remote, const QString& destination, Finished finished) {
    setIsBusy(true);
    auto work = [remote, destination] {
        return capturing([&] {
            GitRepositoryManager::cloneRepository(remote, destination);
            return Done{};
        });
    };
    whenFinished(this, QtConcurrent::run(userInitiatedPool(), work),
                 [this, finished = std::move(finished)](const QFuture<Outcome<Done>>& future) {
                     const Outcome<Done> outcome = future.result();
                     // The flag drops first, as the clone's follow-up (switching the root) is no git work.
                     setIsBusy(false);
                     if (!finished)
                         return;
                     if (const auto* message = std::get_if<QString>(&outcome))
                         finished(ActionResult<>::failure(*message));
                     else
                         finished(ActionResult<>(ActionDone{}));
                 });
}
