#include "store/GitModel.h"
#include "store/RegistryModel.h"
#include "store/SkillsStore.h"
#include "window/environment/EnvironmentListView.h"
#include "window/registry/InstallRegistrySkillDialog.h"
#include "window/registry/SkillRegistryDetailView.h"
#include "window/screenshots/ScreenshotFixture.h"
#include "window/shared/ErrorAlert.h"
#include "window/shared/PlatformTranslation.h"
#include "window/shell/CorvalaApp.h"
#include "window/shell/MainSplitView.h"
#include "window/shell/MainWindow.h"
#include "window/shell/MenuBarContentView.h"
#include "window/shell/SidebarModel.h"
#include "window/shell/SidebarView.h"

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>

// Saves pictures of the main window for every sidebar row, of the tray menu, of an alert and of the screens' other
// states and dialogs, on a made-up home and on the offscreen platform. For people to look at; nothing compares
// them. Run through scripts/screenshots.

namespace {

void settle(const std::function<bool()>& done = {}) {
    const QDeadlineTimer deadline(10000);
    do {
        SkillsStore::waitForBackgroundWork();
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!done && deadline.remainingTime() < 9700)
            return;
        QThread::msleep(20);
    } while ((!done || !done()) && !deadline.hasExpired());
}

void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
}

bool save(QWidget* widget, const QString& path) {
    if (!widget || !widget->grab().save(path)) {
        std::fprintf(stderr, "could not save %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

QString fileNameFor(const SidebarSelection& selection, const QString& title) {
    QString name;
    switch (selection.kind) {
    case SidebarSelection::Kind::all:
        name = QStringLiteral("all");
        break;
    case SidebarSelection::Kind::registry:
        name = QStringLiteral("registry");
        break;
    case SidebarSelection::Kind::group:
        name = QStringLiteral("group-") + title;
        break;
    case SidebarSelection::Kind::project:
        name = QStringLiteral("project-") + title;
        break;
    case SidebarSelection::Kind::plugins:
        name = QStringLiteral("plugins");
        break;
    case SidebarSelection::Kind::gitStatus:
        name = QStringLiteral("git");
        break;
    case SidebarSelection::Kind::environment:
        name = QStringLiteral("environment");
        break;
    }
    return name;
}

void selectSkill(WindowState* state, const QString& directoryName) {
    for (const SkillItem& skill : state->store()->skills()) {
        if (skill.directoryName == directoryName)
            state->setSelectedSkillID(skill.id);
    }
}

void selectProject(WindowState* state, const QString& name) {
    for (const ProjectItem& project : state->store()->projects()) {
        if (project.name == name)
            state->setSelectedSidebarItem(SidebarSelection::project(project.id));
    }
}

QWidget* detailContent(CorvalaApp& app) {
    return app.mainWindow()->splitView()->detailColumn()->findChild<QWidget*>(QStringLiteral("detailContent"));
}

// Pictures beyond one per sidebar row. `prepare` brings the thing on screen and returns the widget to save;
// `finish` puts things back for the next one. Add a screen's dialogs and states here.
struct ExtraShot {
    const char* name;
    std::function<QWidget*(CorvalaApp&)> prepare;
    std::function<void(CorvalaApp&)> finish;
};

QList<ExtraShot> extraShots() {
    return {
        {"tray-menu",
         [](CorvalaApp& app) -> QWidget* {
             app.menuBarContent()->popup(QPoint(0, 0));
             return app.menuBarContent();
         },
         {}},
        {"tray-menu-agent",
         [](CorvalaApp& app) -> QWidget* {
             QMenu* agent = app.menuBarContent()->findChild<QMenu*>(QStringLiteral("agentMenu:claude"));
             if (agent)
                 agent->popup(QPoint(app.menuBarContent()->width(), 0));
             return agent;
         },
         [](CorvalaApp& app) {
             for (QMenu* menu : app.menuBarContent()->findChildren<QMenu*>())
                 menu->hide();
             app.menuBarContent()->hide();
         }},
        // The skill columns in the states worth looking at: a project's mounts, an agent link blocked by a real
        // folder, and a SKILL.md with every kind of block (also the whole detail column, beyond the window's
        // height, rendered and as source).
        {"skills-project",
         [](CorvalaApp& app) -> QWidget* {
             selectProject(app.mainWindow()->state(), QStringLiteral("web-app"));
             selectSkill(app.mainWindow()->state(), QStringLiteral("code-review"));
             return app.mainWindow();
         },
         {}},
        {"skills-conflict",
         [](CorvalaApp& app) -> QWidget* {
             app.mainWindow()->state()->setSelectedSidebarItem(SidebarSelection::all());
             selectSkill(app.mainWindow()->state(), QStringLiteral("sql-helper"));
             return app.mainWindow();
         },
         {}},
        // A link of the user's own to elsewhere (Claude Code) and a dangling one (Codex), each with its target.
        {"skills-foreign-links",
         [](CorvalaApp& app) -> QWidget* {
             app.mainWindow()->state()->setSelectedSidebarItem(SidebarSelection::all());
             selectSkill(app.mainWindow()->state(), QStringLiteral("code-review"));
             return app.mainWindow();
         },
         {}},
        {"skills-rich-markdown",
         [](CorvalaApp& app) -> QWidget* {
             selectSkill(app.mainWindow()->state(), QStringLiteral("style-guide"));
             return app.mainWindow();
         },
         {}},
        {"skills-rich-markdown-detail", [](CorvalaApp& app) -> QWidget* { return detailContent(app); }, {}},
        {"skills-rich-markdown-source",
         [](CorvalaApp& app) -> QWidget* {
             if (auto* source = app.mainWindow()->splitView()->detailColumn()->findChild<QAbstractButton*>(
                     QStringLiteral("sourceModeButton")))
                 source->click();
             return detailContent(app);
         },
         {}},
        // The window at the smallest size it allows: the skill columns, the same with a project, and the
        // environment page.
        {"minimum-size-skills",
         [](CorvalaApp& app) -> QWidget* {
             app.mainWindow()->state()->setSelectedSidebarItem(SidebarSelection::all());
             selectSkill(app.mainWindow()->state(), QStringLiteral("sql-helper"));
             app.mainWindow()->resize(1, 1);
             return app.mainWindow();
         },
         {}},
        {"minimum-size-project",
         [](CorvalaApp& app) -> QWidget* {
             selectProject(app.mainWindow()->state(), QStringLiteral("web-app"));
             selectSkill(app.mainWindow()->state(), QStringLiteral("code-review"));
             return app.mainWindow();
         },
         {}},
        {"minimum-size-environment",
         [](CorvalaApp& app) -> QWidget* {
             app.mainWindow()->state()->setSelectedSidebarItem(SidebarSelection::environment());
             return app.mainWindow();
         },
         [](CorvalaApp& app) {
             app.mainWindow()->resize(MainWindow::defaultSize);
             app.mainWindow()->state()->setSelectedSidebarItem(SidebarSelection::all());
         }},
        // A refused link (a real folder where the link would go) raises the alert.
        {"error-alert",
         [](CorvalaApp& app) -> QWidget* {
             SkillsStore* store = app.store();
             app.mainWindow()->state()->setSelectedSidebarItem(SidebarSelection::all());
             for (const SkillItem& skill : store->skills()) {
                 if (skill.directoryName == QLatin1String("sql-helper"))
                     ErrorAlert::of(*store).report(
                         store->linkActions().setEnabled(true, skill, store->agentTargets().constFirst()));
             }
             return app.mainWindow()->splitView()->errorAlert();
         },
         [](CorvalaApp& app) { ErrorAlert::of(*app.store()).dismiss(); }},
        // The registry's other states: the SKILL.md source, an install running, the install dialog, a failed load.
        {"registry-source",
         [](CorvalaApp& app) -> QWidget* {
             app.mainWindow()->state()->setSelectedSidebarItem(SidebarSelection::registry());
             if (auto* detail = qobject_cast<SkillRegistryDetailView*>(app.mainWindow()->splitView()->detailColumn()))
                 detail->setShowRawMarkdown(true);
             return app.mainWindow();
         },
         [](CorvalaApp& app) {
             if (auto* detail = qobject_cast<SkillRegistryDetailView*>(app.mainWindow()->splitView()->detailColumn()))
                 detail->setShowRawMarkdown(false);
         }},
        {"registry-installing",
         [](CorvalaApp& app) -> QWidget* {
             SkillsStore* store = app.store();
             app.mainWindow()->state()->setSelectedSidebarItem(SidebarSelection::registry());
             const RegistrySkillItem installing = RegistryModel::of(*store).skills().value(2);
             app.mainWindow()->state()->setSelectedRegistrySkillID(installing.id);
             RegistryModel::of(*store).stageInstalling(installing.id, true);
             return app.mainWindow();
         },
         [](CorvalaApp& app) {
             RegistryModel& registry = RegistryModel::of(*app.store());
             registry.stageInstalling(registry.skills().value(2).id, false);
             app.mainWindow()->state()->setSelectedRegistrySkillID(registry.skills().value(0).id);
         }},
        {"registry-install-sheet",
         [](CorvalaApp& app) -> QWidget* {
             app.mainWindow()->state()->setSelectedSidebarItem(SidebarSelection::registry());
             app.mainWindow()->state()->setPendingInstallRegistrySkill(
                 RegistryModel::of(*app.store()).skills().value(0));
             return app.mainWindow()->splitView()->middleColumn()->findChild<InstallRegistrySkillDialog*>();
         },
         [](CorvalaApp& app) {
             if (auto* dialog = app.mainWindow()->splitView()->middleColumn()->findChild<InstallRegistrySkillDialog*>())
                 dialog->reject();
         }},
        {"registry-error",
         [](CorvalaApp& app) -> QWidget* {
             app.mainWindow()->state()->setSelectedSidebarItem(SidebarSelection::registry());
             RegistryModel& registry = RegistryModel::of(*app.store());
             registry.stageSkills({});
             registry.stageErrorMessage(QStringLiteral("网络错误：Connection refused"));
             return app.mainWindow();
         },
         {}},
        // The environment screen's two dialogs.
        {"clone-sheet",
         [](CorvalaApp& app) -> QWidget* {
             app.mainWindow()->state()->setSelectedSidebarItem(SidebarSelection::environment());
             app.mainWindow()->state()->setIsShowingCloneDialog(true);
             return app.mainWindow()->splitView()->cloneDialog();
         },
         [](CorvalaApp& app) { app.mainWindow()->state()->setIsShowingCloneDialog(false); }},
        {"add-custom-agent-sheet",
         [](CorvalaApp& app) -> QWidget* {
             app.mainWindow()->state()->setSelectedSidebarItem(SidebarSelection::environment());
             auto* environment = qobject_cast<EnvironmentListView*>(app.mainWindow()->splitView()->middleColumn());
             if (!environment)
                 return nullptr;
             if (auto* add = environment->findChild<QPushButton*>(QStringLiteral("addCustomAgentButton")))
                 add->click();
             return environment->addAgentDialog();
         },
         [](CorvalaApp& app) {
             if (auto* environment = qobject_cast<EnvironmentListView*>(app.mainWindow()->splitView()->middleColumn());
                 environment && environment->addAgentDialog())
                 environment->addAgentDialog()->reject();
         }},
        {"skills-four-backtick-fence",
         [](CorvalaApp& app) -> QWidget* {
             app.mainWindow()->state()->setSelectedSidebarItem(SidebarSelection::all());
             selectSkill(app.mainWindow()->state(), QStringLiteral("readme-template"));
             return detailContent(app);
         },
         {}},
        // Changed files with Chinese names, shown as written rather than as git's octal escapes.
        {"git-chinese-paths",
         [](CorvalaApp& app) -> QWidget* {
             GitModel* git = &GitModel::of(*app.store());
             app.mainWindow()->state()->setSelectedSidebarItem(SidebarSelection::gitStatus());
             git->refreshStatus();
             settle([git] {
                 return std::any_of(git->status().changedFiles.cbegin(), git->status().changedFiles.cend(),
                                    [](const auto& file) { return file.path.contains(QStringLiteral("草稿")); });
             });
             return app.mainWindow();
         },
         {}},
        // More than thirty skills: an agent's submenu has one submenu per group.
        {"tray-menu-grouped",
         [](CorvalaApp& app) -> QWidget* {
             for (int i = 1; i <= 30; ++i)
                 writeFile(QDir::homePath() +
                               QStringLiteral("/skills/bulk/bulk-%1/SKILL.md").arg(i, 2, 10, QLatin1Char('0')),
                           "---\nname: bulk\ndescription: One of many.\n---\n");
             SkillsStore* store = app.store();
             store->reload();
             settle([store] { return store->skills().size() > MenuBarContentView::maximumUngroupedSkills; });
             app.menuBarContent()->popup(QPoint(0, 0));
             QMenu* agent = app.menuBarContent()->findChild<QMenu*>(QStringLiteral("agentMenu:claude"));
             if (!agent)
                 return nullptr;
             agent->popup(QPoint(app.menuBarContent()->width(), 0));
             return agent;
         },
         [](CorvalaApp& app) {
             for (QMenu* menu : app.menuBarContent()->findChildren<QMenu*>())
                 menu->hide();
             app.menuBarContent()->hide();
             QDir(QDir::homePath() + QStringLiteral("/skills/bulk")).removeRecursively();
             app.store()->reload();
         }},
    };
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIRECTORY\n", argv[0]);
        return 2;
    }
    const QString output = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    if (!QDir().mkpath(output)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    // Never the user's own home: everything happens in a throw-away one.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    const QByteArray homePath = QFile::encodeName(home.path());
    qputenv("HOME", homePath);
    qputenv("XDG_CONFIG_HOME", homePath + "/.config");
    qputenv("XDG_DATA_HOME", homePath + "/.local/share");
    qputenv("XDG_CACHE_HOME", homePath + "/.cache");
    qputenv("XDG_RUNTIME_DIR", homePath + "/.runtime");
    QDir().mkpath(home.path() + QStringLiteral("/.runtime"));
    QFile::setPermissions(home.path() + QStringLiteral("/.runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The registry screens are filled from the store; should anything still ask the registry, it asks nobody.
    for (const char* variable : {"CORVALA_REGISTRY_URL", "CORVALA_GITHUB_URL", "CORVALA_RAW_URL"})
        qputenv(variable, "http://127.0.0.1:9");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ScreenshotFixture::build(home.path());

    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Corvala"));
    QApplication::setApplicationName(QStringLiteral("Corvala"));
    PlatformTranslation::install();

    // The tray layout is the usual one: the window has no menu bar then.
    CorvalaApp app(CorvalaApp::MenuPlacement::tray);
    SkillsStore* store = app.store();
    ScreenshotFixture::populate(*store, *app.mainWindow()->state(), home.path());
    app.launch();
    settle([store] { return GitModel::of(*store).status().isGitRepository; });
    // The offscreen screen is smaller than the window: launching fits the window into it, the pictures show the
    // window at its own default size.
    app.mainWindow()->resize(MainWindow::defaultSize);
    QApplication::processEvents();

    bool ok = true;
    int number = 1;
    SidebarModel* sidebar = app.mainWindow()->splitView()->sidebar()->model();
    for (int row = 0; row < sidebar->rowCount(); ++row) {
        const auto selection = SidebarModel::selection(sidebar->index(row));
        if (!selection)
            continue;
        app.mainWindow()->state()->setSelectedSidebarItem(selection);
        settle();
        const QString title = sidebar->index(row).data().toString();
        ok &= save(app.mainWindow(), QStringLiteral("%1/%2-%3.png")
                                         .arg(output)
                                         .arg(number++, 2, 10, QLatin1Char('0'))
                                         .arg(fileNameFor(*selection, title)));
    }

    for (const ExtraShot& shot : extraShots()) {
        QWidget* widget = shot.prepare(app);
        settle();
        ok &= save(widget, output + QLatin1Char('/') + QLatin1String(shot.name) + QStringLiteral(".png"));
        if (shot.finish)
            shot.finish(app);
        settle();
    }
    return ok ? 0 : 1;
}
