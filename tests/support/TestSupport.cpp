#include "tests/support/TestSupport.h"

#include "core/fs/Paths.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TestSupport {

QString sharedDirectory()
{
    // A checkout outside the usual layout (a second work tree) can point at the folder through the environment.
    const QString configured = qEnvironmentVariable("CORVALA_SHARED_DIR");
    const QString path =
        QFileInfo(configured.isEmpty() ? QStringLiteral(CORVALA_SHARED_DIR) : configured).canonicalFilePath();
    return QFileInfo(path).isDir() ? path : QString();
}

QString realworldDirectory()
{
    const QString shared = sharedDirectory();
    if (shared.isEmpty())
        return {};
    const QString path = shared + QStringLiteral("/realworld");
    return QFileInfo(path).isDir() ? path : QString();
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(content) == content.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool makeDirectory(const QString& path) { return QDir().mkpath(path); }

bool makeSymlink(const QString& target, const QString& linkPath)
{
    QDir().mkpath(QFileInfo(linkPath).absolutePath());
    return QFile::link(target, linkPath);
}

static void snapshotInto(const QString& root, const QString& relative, QStringList& lines)
{
    const QString path = relative.isEmpty() ? root : root + QLatin1Char('/') + relative;
    switch (FileSystem::entryType(path)) {
    case FileSystem::FileType::notFound:
        lines << relative + QStringLiteral(" -> missing");
        return;
    case FileSystem::FileType::symlink:
        lines << relative + QStringLiteral(" -> link:") + FileSystem::symlinkTarget(path);
        return;
    case FileSystem::FileType::regular:
        lines << relative + QStringLiteral(" -> file:") + QString::fromLatin1(readFile(path).toHex());
        return;
    case FileSystem::FileType::other:
        lines << relative + QStringLiteral(" -> other");
        return;
    case FileSystem::FileType::directory: {
        lines << relative + QStringLiteral(" -> dir");
        auto entries = FileSystem::listDirectoryIncludingHidden(path);
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        for (const auto& entry : entries)
            snapshotInto(root, relative.isEmpty() ? entry.name : relative + QLatin1Char('/') + entry.name, lines);
        return;
    }
    }
}

QStringList snapshotTree(const QString& root)
{
    QStringList lines;
    snapshotInto(root, QString(), lines);
    return lines;
}

static bool removeEntryAt(int parent, const char* name)
{
    struct stat status;
    if (::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(status.st_mode))
        return ::unlinkat(parent, name, 0) == 0 || errno == ENOENT;
    // A test may have taken the folder's permissions away to provoke a failure; it is ours to delete.
    if ((status.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmodat(parent, name, S_IRWXU, 0);
    const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return false;
    DIR* stream = ::fdopendir(folder);
    if (!stream) {
        ::close(folder);
        return false;
    }
    // Names first, removal after: removing while reading may skip entries.
    QByteArrayList names;
    while (const dirent* entry = ::readdir(stream)) {
        const QByteArray entryName(entry->d_name);
        if (entryName != "." && entryName != "..")
            names.append(entryName);
    }
    bool removed = true;
    for (const QByteArray& entryName : std::as_const(names))
        removed = removeEntryAt(::dirfd(stream), entryName.constData()) && removed;
    ::closedir(stream);
    return (::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT) && removed;
}

bool removeTreeByBytes(const QByteArray& path)
{
    return removeEntryAt(AT_FDCWD, path.constData());
}

TemporaryDir::~TemporaryDir()
{
    if (!isValid() || !autoRemove())
        return;
    removeTreeByBytes(QFile::encodeName(path()));
    setAutoRemove(false);
}

} // namespace TestSupport

FakeHome::FakeHome()
    : m_oldHome(qgetenv("HOME"))
    , m_oldConfig(qgetenv("XDG_CONFIG_HOME"))
    , m_oldData(qgetenv("XDG_DATA_HOME"))
{
    m_dir.setAutoRemove(true);
    // Resolve /tmp links once so paths compare equal to what the code under test computes.
    const QString home = QFileInfo(m_dir.path()).canonicalFilePath();
    m_path = home;
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
}

FakeHome::~FakeHome()
{
    const auto restore = [](const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("HOME", m_oldHome);
    restore("XDG_CONFIG_HOME", m_oldConfig);
    restore("XDG_DATA_HOME", m_oldData);
}
