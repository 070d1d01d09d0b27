#include "window/shell/MenuBarContentView.h"

#include "store/PluginModel.h"
#include "store/SkillsStore.h"
#include "window/shared/ErrorAlert.h"
#include "window/shared/Style.h"
#include "window/shell/WindowState.h"

#include <QAction>
#include <QApplication>
#include <QHash>

namespace {

QIcon checkmark() {
    return QIcon::fromTheme(QStringLiteral("object-select-symbolic"));
}

} // namespace

MenuBarContentView::MenuBarContentView(SkillsStore* store, WindowState* state, std::function<void()> openMainWindow,
                                       QWidget* parent)
    : QMenu(QStringLiteral("Corvala"), parent)
    , m_store(store)
    , m_state(state)
    , m_openMainWindow(std::move(openMainWindow)) {
    setObjectName(QStringLiteral("menuBarContent"));
    connect(this, &QMenu::aboutToShow, this, &MenuBarContentView::rebuild);
    rebuild();
}

QMenu* MenuBarContentView::addSubmenu(const QString& title, const QString& objectName) {
    QMenu* submenu = addMenu(title);
    submenu->setObjectName(objectName);
    m_submenus.append(submenu);
    return submenu;
}

void MenuBarContentView::rebuild() {
    clear();
    // Submenus belong to this menu as widgets, not through their actions, so clear() leaves them behind.
    for (const QPointer<QMenu>& submenu : std::as_const(m_submenus))
        delete submenu.data();
    m_submenus.clear();

    SkillsStore* store = m_store;
    QAction* header =
        addAction(QStringLiteral("Corvala · ") + QString::number(store->skills().size()) + tr(" 个 Skill"));
    header->setObjectName(QStringLiteral("headerAction"));
    header->setEnabled(false);
    header->setFont(Style::font(Style::TextStyle::headline));
    addSeparator();

    for (const AgentTarget& target : store->agentTargets()) {
        QMenu* agentMenu =
            addSubmenu(target.displayName + tr("（已启用 ") + QString::number(store->linkedCount(target)) + tr("）"),
                       QStringLiteral("agentMenu:") + target.id);
        // A long list becomes one submenu per group; a menu taller than the screen turns into columns.
        const bool grouped = store->skills().size() > maximumUngroupedSkills;
        QHash<QString, QMenu*> groupMenus;
        QHash<QString, std::pair<int, int>> groupCounts; // linked, all
        for (const SkillItem& skill : store->skills()) {
            const bool linked = store->status(skill, target).kind == SymlinkStatus::Kind::linked;
            QMenu* menu = agentMenu;
            QString text = skill.name + QStringLiteral(" (") + skill.group + QStringLiteral(")");
            if (grouped) {
                menu = groupMenus.value(skill.group);
                if (!menu) {
                    menu = agentMenu->addMenu(skill.group);
                    menu->setObjectName(QStringLiteral("groupMenu:") + skill.group);
                    groupMenus.insert(skill.group, menu);
                }
                auto& [linkedCount, count] = groupCounts[skill.group];
                linkedCount += linked ? 1 : 0;
                ++count;
                text = skill.name;
            }
            QAction* item = menu->addAction(text);
            item->setObjectName(QStringLiteral("skill:") + skill.id);
            if (linked)
                item->setIcon(checkmark());
            // Copies: the store may have reloaded by the time the item is chosen.
            connect(item, &QAction::triggered, store, [store, skill, target] {
                ErrorAlert::of(*store).report(store->linkActions().toggle(skill, target));
            });
        }
        for (auto it = groupMenus.cbegin(); it != groupMenus.cend(); ++it) {
            const auto [linkedCount, count] = groupCounts.value(it.key());
            it.value()->setTitle(it.key() + tr("（") + QString::number(linkedCount) + QLatin1Char('/') +
                                 QString::number(count) + tr("）"));
        }
    }

    const QList<PluginItem>& plugins = PluginModel::of(*store).plugins();
    if (!plugins.isEmpty()) {
        addSeparator();
        const auto enabled =
            std::count_if(plugins.cbegin(), plugins.cend(), [](const PluginItem& plugin) { return plugin.isEnabled; });
        QMenu* pluginMenu = addSubmenu(tr("官方插件（") + QString::number(enabled) + QLatin1Char('/') +
                                           QString::number(plugins.size()) + tr("）"),
                                       QStringLiteral("pluginsMenu"));
        for (const PluginItem& plugin : plugins) {
            QAction* item = pluginMenu->addAction(pluginProviderDisplayName(plugin.provider) + QStringLiteral(": ") +
                                                  plugin.displayName);
            item->setObjectName(QStringLiteral("plugin:") + plugin.id);
            if (plugin.isEnabled)
                item->setIcon(checkmark());
            // The window shows a failure when it next appears.
            connect(item, &QAction::triggered, store, [store, plugin] {
                ErrorAlert::of(*store).report(PluginModel::of(*store).togglePlugin(plugin));
            });
        }
    }

    if (!store->projects().isEmpty()) {
        addSeparator();
        QMenu* projectMenu = addSubmenu(tr("我的项目（") + QString::number(store->projects().size()) + tr("）"),
                                        QStringLiteral("projectsMenu"));
        for (const ProjectItem& project : store->projects()) {
            QAction* item = projectMenu->addAction(project.name + tr("（") +
                                                   QString::number(store->mountedCount(project)) + tr(" 个已挂载）"));
            item->setObjectName(QStringLiteral("project:") + project.id);
            connect(item, &QAction::triggered, this, [this, id = project.id] {
                m_state->setSelectedSidebarItem(SidebarSelection::project(id));
                m_openMainWindow();
            });
        }
    }

    addSeparator();
    QAction* open = addAction(tr("打开主窗口"));
    open->setObjectName(QStringLiteral("openMainWindowAction"));
    connect(open, &QAction::triggered, this, [this] { m_openMainWindow(); });
    QAction* refresh = addAction(tr("刷新状态"));
    refresh->setObjectName(QStringLiteral("refreshAction"));
    connect(refresh, &QAction::triggered, store, &SkillsStore::reload);
    addSeparator();
    QAction* quit = addAction(tr("退出 Corvala"));
    quit->setObjectName(QStringLiteral("quitAction"));
    // Queued: the menu is still in the middle of delivering the click.
    connect(quit, &QAction::triggered, qApp, &QApplication::quit, Qt::QueuedConnection);
}
