#include "core/config/AppSettingsStore.h"

#include "core/base/CorvalaError.h"
#include "core/fs/FileLock.h"
#include "core/fs/FileSystem.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QStringList>
#include <QTemporaryFile>
#include <QTextBoundaryFinder>
#include <QUuid>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <optional>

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

// QSettings keeps one parsed copy per file and skips reading a file that has not changed since, so its status
// need not mention a parse error met earlier: a private copy of the bytes is parsed to ask. The values it holds,
// or nothing when it does not parse.
std::optional<QHash<QString, QVariant>> settingsValues(const QByteArray& bytes, QSettings::Format format) {
    QTemporaryFile copy;
    if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush())
        return std::nullopt;
    const QSettings probe(copy.fileName(), format);
    // The parse happens at the first access, not in the constructor.
    const QStringList keys = probe.allKeys();
    if (probe.status() != QSettings::NoError)
        return std::nullopt;
    QHash<QString, QVariant> values;
    for (const QString& key : keys)
        values.insert(key, probe.value(key));
    return values;
}

QSet<QString> disabledAgentIDsIn(const QSettings& settings) {
    const auto ids = readStringList(settings.value(AppSettingsStore::disabledAgentIDsKey));
    if (!ids)
        return {};
    return QSet<QString>(ids->cbegin(), ids->cend());
}

void storeDisabledAgentIDs(QSettings& settings, const QSet<QString>& ids) {
    QStringList sorted(ids.cbegin(), ids.cend());
    // Code-point order, not the locale's: the stored list must not change with the user's language.
    std::sort(sorted.begin(), sorted.end());
    settings.setValue(AppSettingsStore::disabledAgentIDsKey, sorted);
}

QList<AgentTarget> customAgentsIn(const QSettings& settings) {
    const QVariant value = settings.value(AppSettingsStore::customAgentsKey);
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

void storeCustomAgents(QSettings& settings, const QList<AgentTarget>& agents) {
    QJsonArray array;
    for (const AgentTarget& agent : agents)
        array.append(agent.toJson());
    settings.setValue(AppSettingsStore::customAgentsKey, QJsonDocument(array).toJson(QJsonDocument::Compact));
}

} // namespace

void AppSettingsStore::write(const std::function<void(QSettings&)>& change) {
    const QString path = m_settings->fileName();
    // Another process (the window, a second command) may be changing the same list: the change is made on what
    // is read inside the lock, never on a copy read before it.
    std::optional<FileLock> lock;
    try {
        FileSystem::createDirectories(FileSystem::parentPath(path));
        lock.emplace(FileSystem::parentPath(path));
    } catch (const CorvalaError& error) {
        throw PlatformError(QCoreApplication::translate("AppSettingsStore", "无法写入偏好设置文件，未保存更改：") +
                            path + QCoreApplication::translate("AppSettingsStore", "（") + error.description() +
                            QCoreApplication::translate("AppSettingsStore", "）"));
    }
    // Read the way every other file is (a FIFO or a device is refused, not waited on). A file that cannot be read
    // or parsed would be replaced by QSettings with only what it understood, so nothing is written then.
    QHash<QString, QVariant> current;
    try {
        const auto values = settingsValues(FileSystem::readFile(path), m_settings->format());
        if (!values)
            throw PlatformError(QCoreApplication::translate(
                                    "AppSettingsStore", "偏好设置文件格式错误，未保存更改（请修复或移走该文件）：") +
                                path);
        current = *values;
    } catch (const FileSystemError& error) {
        if (error.errorNumber() != ENOENT && error.errorNumber() != ENOTDIR)
            throw PlatformError(QCoreApplication::translate("AppSettingsStore", "无法读取偏好设置文件，未保存更改：") +
                                error.description());
    }

    // A QSettings of its own: the shared one keeps the first error it ever met, and this one's status after the
    // sync says whether this write landed.
    QSettings writer(path, m_settings->format());
    // Kept to undo the change in memory when it cannot be written: the pending value would otherwise be read
    // back as if it had been saved.
    const QStringList keys = writer.allKeys();
    QHash<QString, QVariant> before;
    for (const QString& key : keys)
        before.insert(key, writer.value(key));
    // QSettings trusts its cached copy while the file's size and time (to the millisecond) look unchanged, so what
    // another process wrote a moment ago can be missing from it: the writer first takes what the file holds now,
    // as read inside the lock, and the change and the merge start from that.
    for (const QString& key : keys) {
        if (!current.contains(key))
            writer.remove(key);
    }
    for (auto it = current.cbegin(); it != current.cend(); ++it) {
        if (writer.value(it.key()) != it.value())
            writer.setValue(it.key(), it.value());
    }

    change(writer);
    writer.sync();
    // The file must be there after a write: a sync that quietly wrote nothing counts as a failure too.
    const bool landed =
        writer.status() == QSettings::NoError && (writer.allKeys().isEmpty() || FileSystem::isRegularFile(path));
    if (!landed) {
        for (const QString& key : writer.allKeys()) {
            if (!before.contains(key))
                writer.remove(key);
        }
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            writer.setValue(it.key(), it.value());
        throw PlatformError(QCoreApplication::translate("AppSettingsStore", "无法写入偏好设置文件，未保存更改：") +
                            path);
    }
    m_settings->sync();
}

AppSettingsStore::AppSettingsStore(QSettings* settings, QString homeDirectory)
    : m_settings(settings)
    , m_homeDirectory(FileSystem::standardizedPath(homeDirectory)) {}

QString AppSettingsStore::defaultSkillsRootURL() const {
    return FileSystem::appendingPath(m_homeDirectory, QStringLiteral("skills"));
}

QString AppSettingsStore::skillsRootURL() const {
    // sync() picks up what another process wrote since our last read.
    m_settings->sync();
    const QVariant value = m_settings->value(skillsRootPathKey);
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
    write([&](QSettings& settings) { settings.setValue(skillsRootPathKey, FileSystem::standardizedPath(url)); });
}

void AppSettingsStore::resetSkillsRootToDefault() {
    write([](QSettings& settings) { settings.remove(skillsRootPathKey); });
}

QSet<QString> AppSettingsStore::disabledAgentIDs() const {
    m_settings->sync();
    return disabledAgentIDsIn(*m_settings);
}

void AppSettingsStore::setDisabledAgentIDs(const QSet<QString>& ids) {
    write([&](QSettings& settings) { storeDisabledAgentIDs(settings, ids); });
}

bool AppSettingsStore::isAgentEnabled(const QString& id) const {
    return !disabledAgentIDs().contains(id);
}

void AppSettingsStore::setAgentEnabled(bool enabled, const QString& id) {
    write([&](QSettings& settings) {
        QSet<QString> ids = disabledAgentIDsIn(settings);
        if (enabled)
            ids.remove(id);
        else
            ids.insert(id);
        storeDisabledAgentIDs(settings, ids);
    });
}

std::optional<qint64> AppSettingsStore::contextWindow(const QString& id) const {
    m_settings->sync();
    const auto entries = readStringList(m_settings->value(contextWindowsKey));
    if (!entries)
        return std::nullopt;
    for (const QString& entry : *entries) {
        const qsizetype equals = entry.lastIndexOf(QLatin1Char('='));
        if (equals <= 0 || entry.left(equals) != id)
            continue;
        bool ok = false;
        const qint64 tokens = entry.mid(equals + 1).toLongLong(&ok);
        if (ok && tokens > 0)
            return tokens;
    }
    return std::nullopt;
}

void AppSettingsStore::setContextWindow(const QString& id, std::optional<qint64> tokens) {
    m_settings->sync();
    QStringList entries = readStringList(m_settings->value(contextWindowsKey)).value_or(QStringList());
    entries.removeIf([&](const QString& entry) { return entry.section(QLatin1Char('='), 0, -2) == id; });
    if (tokens && *tokens > 0)
        entries.append(id + QLatin1Char('=') + QString::number(*tokens));
    std::sort(entries.begin(), entries.end());
    write([&](QSettings& settings) { settings.setValue(contextWindowsKey, entries); });
}

QVariant AppSettingsStore::windowValue(const QString& key) const {
    m_settings->sync();
    return m_settings->value(QStringLiteral("window/") + key);
}

void AppSettingsStore::setWindowValues(const QHash<QString, QVariant>& values) {
    try {
        write([&](QSettings& settings) {
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                settings.setValue(QStringLiteral("window/") + it.key(), it.value());
        });
    } catch (const CorvalaError&) {
        // The preferences cannot be written (or read): the window opens at its default place next time.
    }
}

RegistryEndpoints AppSettingsStore::mirrors() const {
    m_settings->sync();
    RegistryEndpoints mirrors;
    mirrors.registryBaseURL = m_settings->value(registryMirrorKey).toString().trimmed();
    mirrors.codeHostWebOrigin = m_settings->value(codeHostMirrorKey).toString().trimmed();
    mirrors.codeHostRawOrigin = m_settings->value(rawMirrorKey).toString().trimmed();
    return mirrors;
}

void AppSettingsStore::setMirrors(const RegistryEndpoints& mirrors) {
    write([&](QSettings& settings) {
        for (const auto& [key, value] : {std::pair{registryMirrorKey, mirrors.registryBaseURL},
                                         std::pair{codeHostMirrorKey, mirrors.codeHostWebOrigin},
                                         std::pair{rawMirrorKey, mirrors.codeHostRawOrigin}}) {
            if (value.trimmed().isEmpty())
                settings.remove(key);
            else
                settings.setValue(key, value.trimmed());
        }
    });
}

QList<AgentTarget> AppSettingsStore::customAgents() const {
    m_settings->sync();
    return customAgentsIn(*m_settings);
}

void AppSettingsStore::setCustomAgents(const QList<AgentTarget>& agents) {
    write([&](QSettings& settings) { storeCustomAgents(settings, agents); });
}

AgentTarget AppSettingsStore::addCustomAgent(const QString& displayName, const QString& shortLabel,
                                             const QString& skillsDirectoryURL, const QSet<QString>& ignoredEntryNames,
                                             const QStringList& extraReadDirectoryURLs) {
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
    for (const QString& extra : extraReadDirectoryURLs) {
        if (extra.trimmed().isEmpty())
            continue;
        const QString directory = FileSystem::standardizedPath(extra);
        if (directory != agent.skillsDirectoryURL && !agent.extraReadDirectoryURLs.contains(directory))
            agent.extraReadDirectoryURLs.append(directory);
    }

    write([&](QSettings& settings) {
        QList<AgentTarget> agents = customAgentsIn(settings);
        agents.append(agent);
        storeCustomAgents(settings, agents);
    });
    return agent;
}

void AppSettingsStore::removeCustomAgent(const QString& id) {
    write([&](QSettings& settings) {
        QList<AgentTarget> agents = customAgentsIn(settings);
        agents.removeIf([&](const AgentTarget& agent) { return agent.id == id; });
        storeCustomAgents(settings, agents);
        QSet<QString> disabled = disabledAgentIDsIn(settings);
        disabled.remove(id);
        storeDisabledAgentIDs(settings, disabled);
    });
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
