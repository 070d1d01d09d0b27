#include "core/agents/AgentTarget.h"

#include "core/agents/AgentReadPaths.h"
#include "core/fs/Paths.h"

#include <QJsonArray>
#include <QUrl>

#include <algorithm>

namespace {

QString directoryURL(const QString& path) {
    QString url = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    if (!url.endsWith(QLatin1Char('/')))
        url += QLatin1Char('/');
    return url;
}

std::optional<QString> localDirectory(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile())
        return std::nullopt;
    return FileSystem::standardizedPath(url.toLocalFile());
}

} // namespace

QStringList AgentTarget::readDirectoryURLs() const {
    QStringList directories;
    directories.reserve(1 + extraReadDirectoryURLs.size());
    directories.append(skillsDirectoryURL);
    directories.append(extraReadDirectoryURLs);
    return directories;
}

QList<AgentTarget> AgentTarget::defaultTargets(const QString& homeDirectory) {
    return defaultTargets(AgentHomes::resolve(homeDirectory));
}

QList<AgentTarget> AgentTarget::defaultTargets(const AgentHomes& homes) {
    // The folders come from the read-path table; the first of each is where Corvala links.
    struct Row {
        const char* id;
        const char* displayName;
        const char* shortLabel;
        const char* ignored;
    };
    static const Row rows[] = {
        {"claude", "Claude Code", "C", nullptr},
        {"codex", "Codex", "X", ".system"},
        {"pi", "Pi Agent", "P", nullptr},
        {"agents", "Antigravity", "A", nullptr},
        {"opencode", "OpenCode", "OC", nullptr},
        {"gemini", "Gemini CLI", "G", nullptr},
        {"copilot", "GitHub Copilot", "CP", nullptr},
        {"workbuddy", "WorkBuddy", "WB", nullptr},
        {"qoder", "Qoder", "Q", nullptr},
    };
    QList<AgentTarget> targets;
    targets.reserve(std::size(rows));
    for (const Row& row : rows) {
        AgentTarget target;
        target.id = QString::fromLatin1(row.id);
        target.displayName = QString::fromLatin1(row.displayName);
        target.shortLabel = QString::fromLatin1(row.shortLabel);
        QStringList reads = AgentReadPaths::globalDirectories(target.id, homes);
        target.skillsDirectoryURL = reads.takeFirst();
        target.extraReadDirectoryURLs = std::move(reads);
        target.projectReadDirectories = AgentReadPaths::projectDirectories(target.id);
        if (const AgentHomes::Variable* variable = homes.variableHolding(target.skillsDirectoryURL)) {
            target.homeVariable = variable->name;
            target.homeFromVariable = variable->directory;
        }
        if (row.ignored)
            target.ignoredEntryNames.insert(QString::fromLatin1(row.ignored));
        target.isCustom = false;
        targets.append(target);
    }
    return targets;
}

QJsonObject AgentTarget::toJson() const {
    QStringList ignored(ignoredEntryNames.cbegin(), ignoredEntryNames.cend());
    std::sort(ignored.begin(), ignored.end());
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("displayName"), displayName},
        {QStringLiteral("shortLabel"), shortLabel},
        {QStringLiteral("skillsDirectoryURL"), directoryURL(skillsDirectoryURL)},
        {QStringLiteral("ignoredEntryNames"), QJsonArray::fromStringList(ignored)},
        {QStringLiteral("isCustom"), isCustom},
    };
    if (!extraReadDirectoryURLs.isEmpty()) {
        QJsonArray extras;
        for (const QString& directory : extraReadDirectoryURLs)
            extras.append(directoryURL(directory));
        object.insert(QStringLiteral("extraReadDirectoryURLs"), extras);
    }
    return object;
}

std::optional<AgentTarget> AgentTarget::fromJson(const QJsonObject& object) {
    const auto text = [&](const char* key) -> std::optional<QString> {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isString())
            return std::nullopt;
        return value.toString();
    };
    const auto id = text("id");
    const auto displayName = text("displayName");
    const auto shortLabel = text("shortLabel");
    const auto directory = text("skillsDirectoryURL");
    const QJsonValue ignored = object.value(QLatin1String("ignoredEntryNames"));
    const QJsonValue custom = object.value(QLatin1String("isCustom"));
    if (!id || !displayName || !shortLabel || !directory || !ignored.isArray() || !custom.isBool())
        return std::nullopt;

    const std::optional<QString> ownDirectory = localDirectory(*directory);
    if (!ownDirectory)
        return std::nullopt;
    // Written by newer versions only: an older list simply has none.
    const QJsonValue extras = object.value(QLatin1String("extraReadDirectoryURLs"));
    if (!extras.isUndefined() && !extras.isArray())
        return std::nullopt;

    AgentTarget target;
    target.id = *id;
    target.displayName = *displayName;
    target.shortLabel = *shortLabel;
    target.skillsDirectoryURL = *ownDirectory;
    for (const QJsonValue& name : ignored.toArray()) {
        if (!name.isString())
            return std::nullopt;
        target.ignoredEntryNames.insert(name.toString());
    }
    target.isCustom = custom.toBool();
    for (const QJsonValue& extra : extras.toArray()) {
        const std::optional<QString> path = extra.isString() ? localDirectory(extra.toString()) : std::nullopt;
        if (!path)
            return std::nullopt;
        target.extraReadDirectoryURLs.append(*path);
    }
    return target;
}

size_t qHash(const AgentTarget& target, size_t seed) noexcept {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, target.id);
    seed = combine(seed, target.displayName);
    seed = combine(seed, target.shortLabel);
    seed = combine(seed, target.skillsDirectoryURL);
    seed = combine(seed, qHash(target.ignoredEntryNames));
    seed = combine(seed, target.isCustom);
    seed = combine(seed, qHashRange(target.extraReadDirectoryURLs.cbegin(), target.extraReadDirectoryURLs.cend()));
    seed = combine(seed, qHashRange(target.projectReadDirectories.cbegin(), target.projectReadDirectories.cend()));
    return seed;
}
