#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>

#include <optional>

// One directory where an agent reads skills; Corvala puts one symbolic link per enabled skill in it.
struct AgentTarget {
    QString id;
    QString displayName;
    QString shortLabel;
    // Absolute, lexically standardised path of the agent's skills directory (no trailing slash).
    QString skillsDirectoryURL;
    QSet<QString> ignoredEntryNames;
    bool isCustom = false;

    // The nine agents Corvala knows out of the box, in their fixed order.
    static QList<AgentTarget> defaultTargets(const QString& homeDirectory);

    // The custom-agent list's element form: the directory as a "file://…/" directory URL.
    QJsonObject toJson() const;
    // Absent when a key is missing or holds a value of the wrong type.
    static std::optional<AgentTarget> fromJson(const QJsonObject& object);

    friend bool operator==(const AgentTarget&, const AgentTarget&) = default;
};

size_t qHash(const AgentTarget& target, size_t seed = 0) noexcept;

Q_DECLARE_METATYPE(AgentTarget)
