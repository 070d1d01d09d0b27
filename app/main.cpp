#include "AppSettingsStore.h"
#include "CorvalaError.h"
#include "SkillScanner.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QSettings>

// A stand-in window until the real one exists: the skills of the configured repository, one per line.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Corvala"));
    QApplication::setApplicationName(QStringLiteral("Corvala"));

    QSettings userDefaults(QStringLiteral("Corvala"), QStringLiteral("Corvala"));
    const AppSettingsStore settings(&userDefaults, QDir::homePath());
    const SkillScanner scanner(settings.skillsRootURL());

    QListWidget window;
    window.setWindowTitle(QStringLiteral("Corvala — ") + scanner.rootURL());
    try {
        for (const SkillItem& skill : scanner.scan().skills)
            window.addItem(skill.id + QStringLiteral("  ") + skill.description.section(QLatin1Char('\n'), 0, 0));
    } catch (const CorvalaError& error) {
        window.addItem(QStringLiteral("扫描 Skill 仓库失败：") + error.description());
    }
    window.resize(1120, 720);
    window.show();
    return app.exec();
}
