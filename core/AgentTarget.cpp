#include "AgentTarget.h"

#include "FileSystem.h"

#include <QJsonArray>
#include <QUrl>

#include <algorithm>

QList<AgentTarget> AgentTarget::defaultTargets(const QString& homeDirectory) {
    struct Row {
        const char* id;
        const char* displayName;
        const char* shortLabel;
        const char* directory;
        const char* ignored;
    };
    static const Row rows[] = {
        {"claude", "Claude Code", "C", ".claude/skills", nullptr},
        {"codex", "Codex", "X", ".codex/skills", ".system"},
        {"pi", "Pi Agent", "P", ".pi/agent/skills", nullptr},
        {"agents", "Antigravity", "A", ".agents/skills", nullptr},
        {"opencode", "OpenCode", "OC", ".config/opencode/skills", nullptr},
        {"gemini", "Gemini CLI", "G", ".gemini/skills", nullptr},
        {"copilot", "GitHub Copilot", "CP", ".copilot/skills", nullptr},
        {"workbuddy", "WorkBuddy", "WB", ".workbuddy/skills", nullptr},
        {"qoder", "Qoder", "Q", ".qoder/skills", nullptr},
    };
    QList<AgentTarget> targets;
    targets.reserve(std::size(rows));
    for (const Row& row : rows) {
        AgentTarget target;
        target.id = QString::fromLatin1(row.id);
        target.displayName = QString::fromLatin1(row.displayName);
        target.shortLabel = QString::fromLatin1(row.shortLabel);
        target.skillsDirectoryURL = FileSystem::appendingPath(homeDirectory, QString::fromLatin1(row.directory));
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
    QString directoryURL = QUrl::fromLocalFile(skillsDirectoryURL).toString(QUrl::FullyEncoded);
    if (!directoryURL.endsWith(QLatin1Char('/')))
        directoryURL += QLatin1Char('/');
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("displayName"), displayName},
        {QStringLiteral("shortLabel"), shortLabel},
        {QStringLiteral("skillsDirectoryURL"), directoryURL},
        {QStringLiteral("ignoredEntryNames"), QJsonArray::fromStringList(ignored)},
        {QStringLiteral("isCustom"), isCustom},
    };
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

    const QUrl url(*directory, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile())
        return std::nullopt;

    AgentTarget target;
    target.id = *id;
    target.displayName = *displayName;
    target.shortLabel = *shortLabel;
    target.skillsDirectoryURL = FileSystem::standardizedPath(url.toLocalFile());
    for (const QJsonValue& name : ignored.toArray()) {
        if (!name.isString())
            return std::nullopt;
        target.ignoredEntryNames.insert(name.toString());
    }
    target.isCustom = custom.toBool();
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
    return seed;
}
