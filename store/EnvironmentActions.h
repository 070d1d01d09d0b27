#pragma once

#include "core/agents/AgentTarget.h"
#include "store/ActionResult.h"

#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class SkillsStore;

// The repository root and the agents: which folder is the repository, which agents are shown, the custom agents,
// and the desktop's file manager and terminal for a path. Every change answers with an `ActionResult` whose
// error is the text the window shows and the command line prints.
class EnvironmentActions {
public:
    explicit EnvironmentActions(SkillsStore& store)
        : m_store(store) {}

    // Agents.
    ActionResult<> ensureAgentDirectoryExists(const AgentTarget& target);
    ActionResult<> setAgentEnabled(bool enabled, const AgentTarget& target);
    ActionResult<> enableAllAgents();
    // The context window an agent's skill-list budget is measured against; none (or zero) returns to its default.
    ActionResult<> setContextWindow(const AgentTarget& target, std::optional<qint64> tokens);
    ActionResult<> enableOnlyDetectedAgents();
    // `extraReadDirectoryURLs`: folders the agent also reads besides its own.
    ActionResult<> addCustomAgent(const QString& displayName, const QString& shortLabel,
                                  const QString& skillsDirectoryURL, const QSet<QString>& ignoredEntryNames,
                                  const QStringList& extraReadDirectoryURLs = {});
    ActionResult<> removeCustomAgent(const AgentTarget& target);
    // The chosen folder; nothing when the chooser was cancelled.
    std::optional<QString> pickCustomAgentDirectory();

    // Repository root. Choosing a root answers with success when the chooser was cancelled.
    ActionResult<> pickSkillsRootDirectory();
    ActionResult<> updateSkillsRoot(const QString& url);
    ActionResult<> resetSkillsRootToDefault();
    ActionResult<> bootstrapDefaultRepository();
    // Clones in the background, then switches the root to `destination`; `finished` gets the answer of both on the
    // main thread (never when the store went away first).
    using Finished = std::function<void(const ActionResult<>&)>;
    void cloneSkillsRepository(const QString& remote, const QString& destination, Finished finished = {});

    // Desktop. A file manager is often asked in the background: `failed` gets the reason when none could show the
    // path, at once or later on the main thread; nothing runs when it opened.
    void revealInFileManager(const QString& url, Finished failed = {});
    ActionResult<> openInTerminal(const QString& url);

private:
    // Runs a preference change; its failure as the answer.
    static ActionResult<> changeSettings(const std::function<void()>& change);

    SkillsStore& m_store;
};
