#include "window/shared/PathInput.h"

#include "core/fs/Paths.h"

#include <QDir>

QString directoryPathFromInput(const QString& text) {
    QString path = text.trimmed();
    if (path.isEmpty())
        return path;
    // Only the user's own home: "~name" is a plain directory name here, not another user's home.
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    return FileSystem::standardizedPath(QDir::current().absoluteFilePath(path));
}
