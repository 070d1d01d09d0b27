#include "window/shared/IconTheme.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QTemporaryDir>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initializeCorvalaIconResources() {
    Q_INIT_RESOURCE(corvala_icons);
}

namespace IconTheme {

namespace {

const QString resourceTheme = QStringLiteral(":/icons/corvala");

// Qt reads themes only from directories, and does not recolour SVGs: each colour gets a copy of the theme on
// disk, in a directory that lives as long as the program.
QTemporaryDir& coloredThemesDirectory() {
    static QTemporaryDir directory(QDir::tempPath() + QStringLiteral("/corvala-icons-XXXXXX"));
    return directory;
}

bool writeColoredTheme(const QString& themeDirectory, const QColor& textColor) {
    if (!QDir().mkpath(themeDirectory + QStringLiteral("/scalable")))
        return false;
    if (!QFile::copy(resourceTheme + QStringLiteral("/index.theme"), themeDirectory + QStringLiteral("/index.theme")))
        return QFileInfo::exists(themeDirectory + QStringLiteral("/index.theme"));
    const QByteArray color = textColor.name(QColor::HexRgb).toLatin1();
    for (const QString& iconName : bundledNames()) {
        const QString relative = QStringLiteral("/scalable/") + iconName + QStringLiteral(".svg");
        QFile source(resourceTheme + relative);
        QFile target(themeDirectory + relative);
        if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        QByteArray svg = source.readAll();
        svg.replace("currentColor", color);
        if (target.write(svg) != svg.size())
            return false;
    }
    return true;
}

} // namespace

void initializeResources() {
    static const bool initialized = (initializeCorvalaIconResources(), true);
    Q_UNUSED(initialized);
}

QStringList bundledNames() {
    initializeResources();
    QStringList names;
    const QStringList files =
        QDir(resourceTheme + QStringLiteral("/scalable")).entryList({QStringLiteral("*.svg")}, QDir::Files);
    for (const QString& file : files)
        names.append(file.chopped(4));
    return names;
}

void install(const QColor& textColor) {
    initializeResources();
    QTemporaryDir& base = coloredThemesDirectory();
    if (!base.isValid())
        return;
    const QString colorDirectory = base.path() + QLatin1Char('/') + textColor.name(QColor::HexArgb).mid(1);
    const QString themeDirectory = colorDirectory + QLatin1Char('/') + QLatin1String(name);
    if (!QFileInfo::exists(themeDirectory + QStringLiteral("/index.theme")) &&
        !writeColoredTheme(themeDirectory, textColor))
        return;

    QStringList searchPaths = QIcon::themeSearchPaths();
    searchPaths.removeIf([&](const QString& path) { return path.startsWith(base.path()); });
    searchPaths.prepend(colorDirectory);
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setFallbackThemeName(QLatin1String(name));
    // Without a desktop theme Qt looks nowhere, not even in the fallback.
    if (QIcon::themeName().isEmpty())
        QIcon::setThemeName(QLatin1String(name));
}

} // namespace IconTheme
