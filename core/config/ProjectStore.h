#pragma once

#include "core/config/ProjectItem.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>

#include <functional>
#include <optional>

// Keeps the list of projects in a small JSON file; holds no copy of the list itself.
class ProjectStore {
public:
    // Without a location the file is <application data>/Corvala/projects.json.
    explicit ProjectStore(std::optional<QString> storageURL = std::nullopt);

    const QString& storageURL() const { return m_storageURL; }

    // A missing file reads as an empty list. A file that cannot be read (not a regular file, no permission) or
    // is not a list of projects throws PlatformError naming the file.
    QList<ProjectItem> load() const;
    // Throws CorvalaError (FileSystemError, PlatformError) when the folder or the file cannot be written, and the
    // error of `load` when the file on disk is unreadable or malformed: such a file is never replaced.
    void save(const QList<ProjectItem>& projects) const;
    // One change, safe against other processes changing the list at the same time: under a lock on the file's
    // folder the list is read again, `change` edits it, and it is written when it changed. Returns the list as it
    // now is on disk. Throws like `load` and `save`.
    QList<ProjectItem> update(const std::function<void(QList<ProjectItem>&)>& change) const;

    static QString defaultStorageURL();

private:
    void write(const QList<ProjectItem>& projects) const;
    // nullopt when there is no file.
    std::optional<QList<ProjectItem>> read() const;

    QString m_storageURL;
};
