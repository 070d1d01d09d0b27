#include "window/shell/WindowState.h"

#include "core/skills/SkillChecks.h"
#include "store/PluginModel.h"
#include "store/RegistryModel.h"
#include "store/SkillsStore.h"
#include "store/SourceModel.h"
#include "window/shared/ErrorAlert.h"

#include <algorithm>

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
    // Made before the reload hook below, so the plugins are read again before the selection is settled on them.
    PluginModel::of(*store);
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
    connect(&RegistryModel::of(*store), &RegistryModel::skillsLoaded, this, &WindowState::repairRegistrySelection);
    connect(&RegistryModel::of(*store), &RegistryModel::skillInstalled, this, [this](const QString& itemID) {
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
    // Coming back to the environment screen opens its guide, not the agent page last seen.
    if (value != m_selectedSidebarItem)
        setSelectedAgentID(std::nullopt);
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
    setSelectedPluginID(keptOrFirst(PluginModel::of(*m_store).plugins(), m_selectedPluginID));
}

void WindowState::repairRegistrySelection() {
    setSelectedRegistrySkillID(keptOrFirst(RegistryModel::of(*m_store).skills(), m_selectedRegistrySkillID));
    if (const auto item = selectedRegistrySkill())
        RegistryModel::of(*m_store).loadPreview(*item);
}

QList<SkillItem> WindowState::filteredSkills() const {
    std::optional<QString> group;
    if (m_selectedSidebarItem && m_selectedSidebarItem->isGroup())
        group = m_selectedSidebarItem->groupName();
    QList<SkillItem> skills = m_store->skillsMatching(group, m_searchText);
    if (!m_filters.isEmpty())
        skills.removeIf([this](const SkillItem& skill) { return !passesFilters(skill); });
    return skills;
}

bool WindowState::passesFilters(const SkillItem& skill) const {
    const auto anyShownAgent = [&](const auto& test) {
        const QList<AgentTarget>& agents = m_store->agentTargets();
        return std::any_of(agents.cbegin(), agents.cend(),
                           [&](const AgentTarget& agent) { return test(m_store->status(skill, agent)); });
    };
    for (const SkillFilter& filter : m_filters) {
        bool passes = false;
        switch (filter.kind) {
        case SkillFilter::Kind::linkedFor:
            for (const AgentTarget& agent : m_store->agentTargets()) {
                if (agent.id == filter.agentID)
                    passes = m_store->status(skill, agent).isLinkedToSource();
            }
            break;
        case SkillFilter::Kind::notLinked:
            passes = !anyShownAgent([](const SymlinkStatus& status) { return status.isLinkedToSource(); });
            break;
        case SkillFilter::Kind::conflict:
            passes = anyShownAgent([](const SymlinkStatus& status) {
                return status.kind == SymlinkStatus::Kind::conflictEntity ||
                       status.kind == SymlinkStatus::Kind::linkedElsewhere;
            });
            break;
        case SkillFilter::Kind::updatable:
            passes = SourceModel::of(*m_store).updateChecks().value(skill.id).state ==
                     SkillUpdateCheck::State::updateAvailable;
            break;
        case SkillFilter::Kind::checkProblems: {
            const std::optional<FindingSeverity> worst = SkillChecks::worstSeverity(skill.findings);
            passes = worst && *worst != FindingSeverity::notice;
            break;
        }
        }
        if (!passes)
            return false;
    }
    return true;
}

void WindowState::setSelectedAgentID(const std::optional<QString>& value) {
    assign(m_selectedAgentID, value, &WindowState::selectedAgentIDChanged);
}

void WindowState::setFilters(const QSet<SkillFilter>& value) {
    assign(m_filters, value, &WindowState::filtersChanged);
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
    return itemWithID(PluginModel::of(*m_store).plugins(), m_selectedPluginID);
}

std::optional<RegistrySkillItem> WindowState::selectedRegistrySkill() const {
    return itemWithID(RegistryModel::of(*m_store).skills(), m_selectedRegistrySkillID);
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
