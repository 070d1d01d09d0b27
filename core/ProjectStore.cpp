#include "ProjectStore.h"

#include "CorvalaError.h"
#include "FileSystem.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

ProjectItem::ProjectItem(const QString& url)
    : id(FileSystem::standardizedPath(url))
    , name(FileSystem::lastPathComponent(id))
    , path(id) {}

ProjectItem::ProjectItem(QString id, QString name, QString path)
    : id(std::move(id))
    , name(std::move(name))
    , path(std::move(path)) {}

QString ProjectItem::agentsSkillsURL() const {
    return path + QStringLiteral("/.agents/skills");
}

QString ProjectItem::claudeSkillsURL() const {
    return path + QStringLiteral("/.claude/skills");
}

QString ProjectItem::gitExcludeURL() const {
    return path + QStringLiteral("/.git/info/exclude");
}

bool ProjectItem::hasGitRepository() const {
    return FileSystem::exists(path + QStringLiteral("/.git"));
}

size_t qHash(const ProjectItem& project, size_t seed) noexcept {
    return qHashMulti(seed, project.id, project.name, project.path);
}

ProjectStore::ProjectStore(std::optional<QString> storageURL)
    : m_storageURL(storageURL ? FileSystem::standardizedPath(*storageURL) : defaultStorageURL()) {}

QString ProjectStore::defaultStorageURL() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/Library/Application Support");
    return FileSystem::standardizedPath(base + QStringLiteral("/Corvala/projects.json"));
}

QList<ProjectItem> ProjectStore::load() const {
    QByteArray bytes;
    try {
        bytes = FileSystem::readFile(m_storageURL);
    } catch (const CorvalaError&) {
        return {};
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    QList<ProjectItem> projects;
    for (const QJsonValue& value : document.array()) {
        if (!value.isObject())
            return {};
        const QJsonObject object = value.toObject();
        const QJsonValue id = object.value(QLatin1String("id"));
        const QJsonValue name = object.value(QLatin1String("name"));
        const QJsonValue path = object.value(QLatin1String("path"));
        if (!id.isString() || !name.isString() || !path.isString())
            return {};
        projects.append(ProjectItem(id.toString(), name.toString(), path.toString()));
    }
    return projects;
}

void ProjectStore::save(const QList<ProjectItem>& projects) const {
    FileSystem::createDirectories(FileSystem::parentPath(m_storageURL));
    QJsonArray array;
    for (const ProjectItem& project : projects) {
        // QJsonObject keeps its keys sorted, which is the file's documented order.
        array.append(QJsonObject{
            {QStringLiteral("id"), project.id},
            {QStringLiteral("name"), project.name},
            {QStringLiteral("path"), project.path},
        });
    }
    FileSystem::writeFileAtomically(m_storageURL, QJsonDocument(array).toJson(QJsonDocument::Indented));
}
