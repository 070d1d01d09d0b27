#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

struct AgentHomes;

// One directory where an agent reads skills; Corvala puts one symbolic link per enabled skill in it.
struct AgentTarget {
    QString id;
    QString displayName;
    QString shortLabel;
    // Absolute, lexically standardised path of the agent's skills directory (no trailing slash).
    QString skillsDirectoryURL;
    QSet<QString> ignoredEntryNames;
    bool isCustom = false;
    // The other folders the agent also reads skills from, in its own order (absolute, standardised). Corvala
    // never links into them; it only looks at what they hold.
    QStringList extraReadDirectoryURLs;
    // The folders it reads inside a project, relative to the project root.
    QStringList projectReadDirectories;
    // Set for a project's mount target: the project folder, from which the skills directory is reached through
    // real folders only (a link on the way is refused, see BeneathPath). Empty for agents, whose folders are
    // followed wherever the user's links lead.
    QString ownerFolder;
    // When the skills folder lies in a home the agent's own variable names (CODEX_HOME, …): the variable and
    // that home. Corvala never creates such a home; linking waits until it is there.
    QString homeVariable;
    QString homeFromVariable;

    // Every folder the agent reads skills from, its own first.
    QStringList readDirectoryURLs() const;

    // The nine agents Corvala knows out of the box, in their fixed order, with Claude Code's and Codex's folders
    // where `homes` says they are.
    static QList<AgentTarget> defaultTargets(const AgentHomes& homes);
    // The same with the agents' own variables unset.
    static QList<AgentTarget> defaultTargets(const QString& homeDirectory);

    // The custom-agent list's element form: the directories as "file://…/" directory URLs. The extra folders are
    // an optional member, left out when there are none, so the list reads as it always did.
    QJsonObject toJson() const;
    // Absent when a key is missing or holds a value of the wrong type.
    static std::optional<AgentTarget> fromJson(const QJsonObject& object);

    friend bool operator==(const AgentTarget&, const AgentTarget&) = default;
};

size_t qHash(const AgentTarget& target, size_t seed = 0) noexcept;

Q_DECLARE_METATYPE(AgentTarget)
