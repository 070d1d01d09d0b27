#include "window/shell/WindowState.h"

#include "store/SkillsStore.h"
#include "window/shared/ErrorAlert.h"

namespace {

// The element of `items` whose `id` is `id`: a linear search, since these lists are short and read on demand.
template <typename Item> std::optional<Item> itemWithID(const QList<Item>& items, const std::optional<QString>& id) {
    if (!id)
        return std::nullopt;
    for (const Item& item : items) {
        if (item.id == *id)
            return item;
    }
    return std::nullopt;
}

// `selected` when `items` still holds it, else the first item's id (none for an empty list).
template <typename Item>
std::optional<QString> keptOrFirst(const QList<Item>& items, const std::optional<QString>& selected) {
    if (selected && itemWithID(items, selected))
        return selected;
    return items.isEmpty() ? std::nullopt : std::optional<QString>(items.first().id);
}

} // namespace

WindowState::WindowState(SkillsStore* store, QObject* parent)
    : QObject(parent)
    , m_store(store) {
    // The store has reloaded once already: start from its lists.
    repairSkillSelection();
    repairPluginSelection();
    connect(store, &SkillsStore::projectsChanged, this, &WindowState::repairProjectSelection);
    connect(store, &SkillsStore::skillsChanged, this, &WindowState::repairSkillSelection);
    // A reload that changed no list still settles a selection set to something that is not there. The plugins are
    // settled only here: a switch re-reads them, and must leave a list without a selection as it was.
    connect(store, &SkillsStore::reloaded, this, [this] {
        repairSkillSelection();
        repairPluginSelection();
    });
    connect(store, &SkillsStore::registrySkillsLoaded, this, &WindowState::repairRegistrySelection);
    connect(store, &SkillsStore::registrySkillInstalled, this, [this](const QString& itemID) {
        if (m_pendingInstallRegistrySkill && m_pendingInstallRegistrySkill->id == itemID)
            setPendingInstallRegistrySkill(std::nullopt);
    });
}

template <typename T> void WindowState::assign(T& field, const T& value, void (WindowState::*changed)()) {
    if (field == value)
        return;
    field = value;
    emit(this->*changed)();
}

void WindowState::setSelectedSidebarItem(const std::optional<SidebarSelection>& value) {
    assign(m_selectedSidebarItem, value, &WindowState::selectedSidebarItemChanged);
}
void WindowState::setSelectedSkillID(const std::optional<QString>& value) {
    assign(m_selectedSkillID, value, &WindowState::selectedSkillIDChanged);
}
void WindowState::setSelectedPluginID(const std::optional<QString>& value) {
    assign(m_selectedPluginID, value, &WindowState::selectedPluginIDChanged);
}
void WindowState::setSelectedRegistrySkillID(const std::optional<QString>& value) {
    assign(m_selectedRegistrySkillID, value, &WindowState::selectedRegistrySkillIDChanged);
}
void WindowState::setSearchText(const QString& value) {
    assign(m_searchText, value, &WindowState::searchTextChanged);
}
void WindowState::setCommitMessage(const QString& value) {
    assign(m_commitMessage, value, &WindowState::commitMessageChanged);
}
void WindowState::setIsShowingCloneDialog(bool value) {
    assign(m_isShowingCloneDialog, value, &WindowState::isShowingCloneDialogChanged);
}
void WindowState::setPendingInstallRegistrySkill(const std::optional<RegistrySkillItem>& value) {
    assign(m_pendingInstallRegistrySkill, value, &WindowState::pendingInstallRegistrySkillChanged);
}

void WindowState::repairProjectSelection() {
    if (!m_selectedSidebarItem || !m_selectedSidebarItem->isProject())
        return;
    if (!itemWithID(m_store->projects(), std::optional<QString>(m_selectedSidebarItem->projectID())))
        setSelectedSidebarItem(SidebarSelection::all());
}

void WindowState::repairSkillSelection() {
    setSelectedSkillID(keptOrFirst(m_store->skills(), m_selectedSkillID));
}

void WindowState::repairPluginSelection() {
    setSelectedPluginID(keptOrFirst(m_store->plugins(), m_selectedPluginID));
}

void WindowState::repairRegistrySelection() {
    setSelectedRegistrySkillID(keptOrFirst(m_store->registrySkills(), m_selectedRegistrySkillID));
    if (const auto item = selectedRegistrySkill())
        m_store->registryActions().loadRegistryPreview(*item);
}

QList<SkillItem> WindowState::filteredSkills() const {
    std::optional<QString> group;
    if (m_selectedSidebarItem && m_selectedSidebarItem->isGroup())
        group = m_selectedSidebarItem->groupName();
    return m_store->skillsMatching(group, m_searchText);
}

std::optional<SkillItem> WindowState::selectedSkill() const {
    return itemWithID(m_store->skills(), m_selectedSkillID);
}

std::optional<ProjectItem> WindowState::selectedProject() const {
    if (!m_selectedSidebarItem || !m_selectedSidebarItem->isProject())
        return std::nullopt;
    return itemWithID(m_store->projects(), std::optional<QString>(m_selectedSidebarItem->projectID()));
}

std::optional<PluginItem> WindowState::selectedPlugin() const {
    return itemWithID(m_store->plugins(), m_selectedPluginID);
}

std::optional<RegistrySkillItem> WindowState::selectedRegistrySkill() const {
    return itemWithID(m_store->registrySkills(), m_selectedRegistrySkillID);
}

QString WindowState::navigationTitle() const {
    if (!m_selectedSidebarItem)
        return tr("全部 Skills");
    switch (m_selectedSidebarItem->kind) {
    case SidebarSelection::Kind::all:
        return tr("全部 Skills");
    case SidebarSelection::Kind::registry:
        return tr("技能市场");
    case SidebarSelection::Kind::group:
        return m_selectedSidebarItem->groupName();
    case SidebarSelection::Kind::project:
        if (const auto project = selectedProject())
            return project->name;
        return tr("项目");
    case SidebarSelection::Kind::plugins:
        return tr("插件开关");
    case SidebarSelection::Kind::gitStatus:
        return tr("仓库 Git");
    case SidebarSelection::Kind::environment:
        return tr("环境与设置");
    }
    return tr("全部 Skills");
}

void WindowState::showSkillsWithErrors() {
    setSelectedSidebarItem(SidebarSelection::all());
    setSearchText(SkillsStore::errorsFilterWord);
}

void WindowState::showLocalSkill(const SkillItem& skill) {
    setSelectedSidebarItem(SidebarSelection::all());
    setSelectedSkillID(skill.id);
}

void WindowState::pickAndAddProject() {
    const ActionResult<AddedProject> added = m_store->projectActions().pickAndAddProject();
    ErrorAlert::of(*m_store).report(added);
    // Shown even when the list could not be saved: it is in the list for this session.
    if (added && added.value().project)
        setSelectedSidebarItem(SidebarSelection::project(added.value().project->id));
}

void WindowState::addProject(const QString& url) {
    const ActionResult<AddedProject> added = m_store->projectActions().addProject(url);
    ErrorAlert::of(*m_store).report(added);
    if (added && added.value().project)
        setSelectedSidebarItem(SidebarSelection::project(added.value().project->id));
}
