#pragma once

#include "core/agents/AgentTarget.h"
#include "core/registry/RegistrySkillItem.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class QSettings;

// The user's preferences: the repository root, the switched-off agents and the custom agents. Every read goes
// to the preferences store and every change is written through at once, so another process's change is seen
// at the next read. Reading never fails: unreadable values read as their defaults. Every change throws
// PlatformError, naming the file and changing nothing, when the file cannot be read, cannot be parsed, is not a
// regular file, or cannot be written.
class AppSettingsStore {
public:
    // The store does not own `settings`; it must outlive the store. `homeDirectory` is an absolute path.
    AppSettingsStore(QSettings* settings, QString homeDirectory);

    QSettings* settings() const { return m_settings; }
    const QString& homeDirectory() const { return m_homeDirectory; }

    // <home>/skills, standardised.
    QString defaultSkillsRootURL() const;

    // The repository root in effect: the stored path unless it is missing or blank, standardised.
    QString skillsRootURL() const;
    // Stores the standardised path (no trailing slash).
    void setSkillsRootURL(const QString& url);
    void resetSkillsRootToDefault();

    QSet<QString> disabledAgentIDs() const;
    // Stored as a list sorted by code point.
    void setDisabledAgentIDs(const QSet<QString>& ids);
    bool isAgentEnabled(const QString& id) const;
    void setAgentEnabled(bool enabled, const QString& id);

    // In the order they were added; an unreadable list reads as empty.
    QList<AgentTarget> customAgents() const;
    void setCustomAgents(const QList<AgentTarget>& agents);

    // Blank names fall back to "Custom Agent" / "CU"; the label keeps its first two user-perceived characters.
    // `extraReadDirectoryURLs` are other folders the agent also reads; blanks, repeats and its own are dropped.
    AgentTarget addCustomAgent(const QString& displayName, const QString& shortLabel, const QString& skillsDirectoryURL,
                               const QSet<QString>& ignoredEntryNames, const QStringList& extraReadDirectoryURLs = {});
    // Drops every custom agent with that id and forgets it in the disabled set.
    void removeCustomAgent(const QString& id);

    // The built-in targets (the given ones, or the default table for this home) followed by the custom agents.
    QList<AgentTarget> allAgentTargets(std::optional<QList<AgentTarget>> builtInTargets = std::nullopt) const;
    // allAgentTargets without the switched-off ones, order kept.
    QList<AgentTarget> enabledAgentTargets(std::optional<QList<AgentTarget>> builtInTargets = std::nullopt) const;

    // The context window (tokens) the user set for an agent's skill-list budget; absent: the agent's default.
    std::optional<qint64> contextWindow(const QString& id) const;
    // A value of zero or less, or none, forgets it.
    void setContextWindow(const QString& id, std::optional<qint64> tokens);

    // What the window keeps between runs (its size and place, its columns' widths), under "window/…" keys. Read and
    // written like every other preference; a value that cannot be saved is dropped without a word, since a
    // window's size is not worth an alert.
    QVariant windowValue(const QString& key) const;
    void setWindowValues(const QHash<QString, QVariant>& values);

    // The registry, code-host and raw-file addresses the user chose; a blank field: the default.
    RegistryEndpoints mirrors() const;
    // Blank fields forget their mirror.
    void setMirrors(const RegistryEndpoints& mirrors);

    static inline const QString skillsRootPathKey = QStringLiteral("corvala.skillsRootPath");
    static inline const QString disabledAgentIDsKey = QStringLiteral("corvala.disabledAgentIDs");
    static inline const QString customAgentsKey = QStringLiteral("corvala.customAgents");
    // "id=tokens" entries sorted by code point.
    static inline const QString contextWindowsKey = QStringLiteral("corvala.contextWindows");
    static inline const QString registryMirrorKey = QStringLiteral("corvala.mirrors.registry");
    static inline const QString codeHostMirrorKey = QStringLiteral("corvala.mirrors.codeHost");
    static inline const QString rawMirrorKey = QStringLiteral("corvala.mirrors.raw");

private:
    void write(const std::function<void(QSettings&)>& change);

    QSettings* m_settings;
    QString m_homeDirectory;
};
