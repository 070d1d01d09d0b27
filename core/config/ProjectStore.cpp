#include "core/config/ProjectStore.h"

#include "core/base/CorvalaError.h"
#include "core/fs/FileLock.h"
#include "core/fs/FileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cerrno>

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

std::optional<QList<ProjectItem>> ProjectStore::read() const {
    QByteArray bytes;
    try {
        bytes = FileSystem::readFile(m_storageURL);
    } catch (const FileSystemError& error) {
        // A dangling link counts as missing too: the first save creates the file it names.
        if (error.errorNumber() == ENOENT || error.errorNumber() == ENOTDIR)
            return std::nullopt;
        throw PlatformError(QCoreApplication::translate(
                                "ProjectStore", "无法读取项目列表文件（修复或移走该文件后才能修改项目列表）：") +
                            error.description());
    }
    const auto malformed = [this](const QString& detail) {
        return PlatformError(QCoreApplication::translate(
                                 "ProjectStore", "项目列表文件格式错误（修复或移走该文件后才能修改项目列表）：") +
                             m_storageURL + QCoreApplication::translate("ProjectStore", "：") + detail);
    };
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw malformed(error.errorString() + QCoreApplication::translate("ProjectStore", "，位置 ") +
                        QString::number(error.offset));
    if (!document.isArray())
        throw malformed(QCoreApplication::translate("ProjectStore", "内容不是项目数组"));
    QList<ProjectItem> projects;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject object = value.toObject();
        const QJsonValue id = object.value(QLatin1String("id"));
        const QJsonValue name = object.value(QLatin1String("name"));
        const QJsonValue path = object.value(QLatin1String("path"));
        if (!value.isObject() || !id.isString() || !name.isString() || !path.isString())
            throw malformed(QCoreApplication::translate("ProjectStore", "第 ") + QString::number(projects.size() + 1) +
                            QCoreApplication::translate("ProjectStore", " 项缺少文本字段 id、name 或 path"));
        projects.append(ProjectItem(id.toString(), name.toString(), path.toString()));
    }
    return projects;
}

QList<ProjectItem> ProjectStore::load() const {
    return read().value_or(QList<ProjectItem>());
}

void ProjectStore::save(const QList<ProjectItem>& projects) const {
    update([&](QList<ProjectItem>& list) { list = projects; });
}

QList<ProjectItem> ProjectStore::update(const std::function<void(QList<ProjectItem>&)>& change) const {
    FileSystem::createDirectories(FileSystem::parentPath(m_storageURL));
    const FileLock lock(FileSystem::parentPath(m_storageURL));
    // Read inside the lock: a file that went bad since it was loaded is still the user's, and a project another
    // process added a moment ago is in the list this change starts from.
    const std::optional<QList<ProjectItem>> stored = read();
    QList<ProjectItem> projects = stored.value_or(QList<ProjectItem>());
    change(projects);
    if (!stored || projects != *stored)
        write(projects);
    return projects;
}

void ProjectStore::write(const QList<ProjectItem>& projects) const {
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
