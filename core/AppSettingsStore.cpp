#include "AppSettingsStore.h"

#include "FileSystem.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QUuid>
#include <QVariant>

#include <algorithm>

namespace {

// Keeps at most `count` user-perceived characters, so an emoji or a letter with a combining accent is never cut
// in half the way a code-unit count would.
QString leadingGraphemes(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        end = next;
    }
    return text.left(end);
}

// The INI backing on Linux drops types: a one-element list reads back as a plain string and an empty list as an
// invalid value. Anything that is not text or a list of texts counts as unreadable.
std::optional<QStringList> readStringList(const QVariant& value) {
    if (!value.isValid())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::QString:
        return QStringList{value.toString()};
    case QMetaType::QStringList:
        return value.toStringList();
    case QMetaType::QVariantList: {
        QStringList texts;
        for (const QVariant& element : value.toList()) {
            if (element.typeId() != QMetaType::QString)
                return std::nullopt;
            texts.append(element.toString());
        }
        return texts;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

AppSettingsStore::AppSettingsStore(QSettings* userDefaults, QString homeDirectory)
    : m_userDefaults(userDefaults)
    , m_homeDirectory(FileSystem::standardizedPath(homeDirectory)) {}

QString AppSettingsStore::defaultSkillsRootURL() const {
    return FileSystem::appendingPath(m_homeDirectory, QStringLiteral("skills"));
}

QString AppSettingsStore::skillsRootURL() const {
    // sync() picks up what another process wrote since our last read.
    m_userDefaults->sync();
    const QVariant value = m_userDefaults->value(skillsRootPathKey);
    if (value.typeId() == QMetaType::QString) {
        const QString stored = value.toString();
        // Only the blank test trims; spaces around a real path are part of its name. A relative path would
        // depend on whatever directory the app happened to start in, so it counts as unreadable too.
        if (!stored.trimmed().isEmpty() && stored.startsWith(QLatin1Char('/')))
            return FileSystem::standardizedPath(stored);
    }
    return defaultSkillsRootURL();
}

void AppSettingsStore::setSkillsRootURL(const QString& url) {
    m_userDefaults->setValue(skillsRootPathKey, FileSystem::standardizedPath(url));
    m_userDefaults->sync();
}

void AppSettingsStore::resetSkillsRootToDefault() {
    m_userDefaults->remove(skillsRootPathKey);
    m_userDefaults->sync();
}

QSet<QString> AppSettingsStore::disabledAgentIDs() const {
    m_userDefaults->sync();
    const auto ids = readStringList(m_userDefaults->value(disabledAgentIDsKey));
    if (!ids)
        return {};
    return QSet<QString>(ids->cbegin(), ids->cend());
}

void AppSettingsStore::setDisabledAgentIDs(const QSet<QString>& ids) {
    QStringList sorted(ids.cbegin(), ids.cend());
    // Code-point order, not the locale's: the stored list must not change with the user's language.
    std::sort(sorted.begin(), sorted.end());
    m_userDefaults->setValue(disabledAgentIDsKey, sorted);
    m_userDefaults->sync();
}

bool AppSettingsStore::isAgentEnabled(const QString& id) const {
    return !disabledAgentIDs().contains(id);
}

void AppSettingsStore::setAgentEnabled(bool enabled, const QString& id) {
    QSet<QString> ids = disabledAgentIDs();
    if (enabled)
        ids.remove(id);
    else
        ids.insert(id);
    setDisabledAgentIDs(ids);
}

QList<AgentTarget> AppSettingsStore::customAgents() const {
    m_userDefaults->sync();
    const QVariant value = m_userDefaults->value(customAgentsKey);
    QByteArray bytes;
    if (value.typeId() == QMetaType::QByteArray)
        bytes = value.toByteArray();
    else if (value.typeId() == QMetaType::QString)
        bytes = value.toString().toUtf8(); // a hand-edited file holds the JSON as plain text
    else
        return {};

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    QList<AgentTarget> agents;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject())
            return {};
        const auto agent = AgentTarget::fromJson(element.toObject());
        if (!agent)
            return {};
        agents.append(*agent);
    }
    return agents;
}

void AppSettingsStore::setCustomAgents(const QList<AgentTarget>& agents) {
    QJsonArray array;
    for (const AgentTarget& agent : agents)
        array.append(agent.toJson());
    m_userDefaults->setValue(customAgentsKey, QJsonDocument(array).toJson(QJsonDocument::Compact));
    m_userDefaults->sync();
}

AgentTarget AppSettingsStore::addCustomAgent(const QString& displayName, const QString& shortLabel,
                                             const QString& skillsDirectoryURL,
                                             const QSet<QString>& ignoredEntryNames) {
    AgentTarget agent;
    agent.id = QStringLiteral("custom-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    agent.displayName = displayName.trimmed();
    if (agent.displayName.isEmpty())
        agent.displayName = QStringLiteral("Custom Agent");
    agent.shortLabel = leadingGraphemes(shortLabel.trimmed(), 2);
    if (agent.shortLabel.isEmpty())
        agent.shortLabel = QStringLiteral("CU");
    agent.skillsDirectoryURL = FileSystem::standardizedPath(skillsDirectoryURL);
    agent.ignoredEntryNames = ignoredEntryNames;
    agent.isCustom = true;

    QList<AgentTarget> agents = customAgents();
    agents.append(agent);
    setCustomAgents(agents);
    return agent;
}

void AppSettingsStore::removeCustomAgent(const QString& id) {
    QList<AgentTarget> agents = customAgents();
    agents.removeIf([&](const AgentTarget& agent) { return agent.id == id; });
    setCustomAgents(agents);

    QSet<QString> disabled = disabledAgentIDs();
    disabled.remove(id);
    setDisabledAgentIDs(disabled);
}

QList<AgentTarget> AppSettingsStore::allAgentTargets(std::optional<QList<AgentTarget>> builtInTargets) const {
    QList<AgentTarget> targets =
        builtInTargets ? std::move(*builtInTargets) : AgentTarget::defaultTargets(m_homeDirectory);
    targets.append(customAgents());
    return targets;
}

QList<AgentTarget> AppSettingsStore::enabledAgentTargets(std::optional<QList<AgentTarget>> builtInTargets) const {
    QList<AgentTarget> targets = allAgentTargets(std::move(builtInTargets));
    const QSet<QString> disabled = disabledAgentIDs();
    targets.removeIf([&](const AgentTarget& target) { return disabled.contains(target.id); });
    return targets;
}
