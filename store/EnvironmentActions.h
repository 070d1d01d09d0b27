#pragma once

#include "core/agents/AgentTarget.h"

#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class SkillsStore;

// The repository root and the agents: which folder is the repository, which agents are shown, the custom agents,
// and the desktop's file manager and terminal for a path.
class EnvironmentActions {
public:
    explicit EnvironmentActions(SkillsStore& store)
        : m_store(store) {}

    // Agents.
    void ensureAgentDirectoryExists(const AgentTarget& target);
    void setAgentEnabled(bool enabled, const AgentTarget& target);
    void enableAllAgents();
    // The context window an agent's skill-list budget is measured against; none (or zero) returns to its default.
    void setContextWindow(const AgentTarget& target, std::optional<qint64> tokens);
    void enableOnlyDetectedAgents();
    // `extraReadDirectoryURLs`: folders the agent also reads besides its own.
    void addCustomAgent(const QString& displayName, const QString& shortLabel, const QString& skillsDirectoryURL,
                        const QSet<QString>& ignoredEntryNames, const QStringList& extraReadDirectoryURLs = {});
    void removeCustomAgent(const AgentTarget& target);
    std::optional<QString> pickCustomAgentDirectory();

    // Repository root.
    void pickSkillsRootDirectory();
    void updateSkillsRoot(const QString& url);
    void resetSkillsRootToDefault();
    void bootstrapDefaultRepository();
    // Clones in the background; on success runs `cloned` (on the main thread) and switches the root to
    // `destination`.
    void cloneSkillsRepository(const QString& remote, const QString& destination, std::function<void()> cloned = {});

    // Desktop.
    void revealInFileManager(const QString& url);
    void openInTerminal(const QString& url);

private:
    // Runs a preference change and reports its failure; true when it was saved.
    bool changeSettings(const std::function<void()>& change);

    SkillsStore& m_store;
};
