#pragma once

#include "core/config/PluginItem.h"
#include "core/config/ProjectItem.h"
#include "core/registry/RegistrySkillItem.h"
#include "core/skills/SkillItem.h"
#include "window/shell/SidebarSelection.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

class SkillsStore;

// One condition of the skill list's filter menu; the list keeps the skills that meet every chosen one.
struct SkillFilter {
    enum class Kind {
        linkedFor,     // linked to the repository for `agentID`
        notLinked,     // linked for none of the shown agents
        conflict,      // a real folder or a link of the user's own in the way for a shown agent
        updatable,     // its source has an update
        checkProblems, // the checks found an error or a warning
    };
    Kind kind = Kind::notLinked;
    QString agentID;

    friend bool operator==(const SkillFilter&, const SkillFilter&) = default;
};

inline size_t qHash(const SkillFilter& filter, size_t seed = 0) noexcept {
    return qHashMulti(seed, static_cast<int>(filter.kind), filter.agentID);
}

// What one window shows and is in the middle of: the sidebar's choice, the selected skill, plugin and market
// entry, the search, the commit message being typed, and which dialogs are open. The command line has none of it;
// the store's actions take explicit inputs and never read it.
//
// Each field has a getter, a setter that does nothing when the value is equal, and a `<field>Changed` signal.
// The selections follow the store: when a reload drops the selected skill, plugin or project (or finds none
// selected), or a market answer no longer lists the selected entry, the state picks the first one left (the
// project falls back to all skills). It repairs on the store's signals, which it hears before any view made after
// it.
class WindowState final : public QObject {
    Q_OBJECT

public:
    // `store` is borrowed and must outlive the state.
    explicit WindowState(SkillsStore* store, QObject* parent = nullptr);

    SkillsStore* store() const { return m_store; }

    const std::optional<SidebarSelection>& selectedSidebarItem() const { return m_selectedSidebarItem; }
    const std::optional<QString>& selectedSkillID() const { return m_selectedSkillID; }
    const std::optional<QString>& selectedPluginID() const { return m_selectedPluginID; }
    const std::optional<QString>& selectedRegistrySkillID() const { return m_selectedRegistrySkillID; }
    // The agent whose page the environment screen shows; none: the screen's guide.
    const std::optional<QString>& selectedAgentID() const { return m_selectedAgentID; }
    const QString& searchText() const { return m_searchText; }
    // The conditions chosen in the list's filter menu, on top of the search.
    const QSet<SkillFilter>& filters() const { return m_filters; }
    const QString& commitMessage() const { return m_commitMessage; }
    bool isShowingCloneDialog() const { return m_isShowingCloneDialog; }
    // The market entry whose install dialog is open.
    const std::optional<RegistrySkillItem>& pendingInstallRegistrySkill() const {
        return m_pendingInstallRegistrySkill;
    }

    void setSelectedSidebarItem(const std::optional<SidebarSelection>& value);
    void setSelectedSkillID(const std::optional<QString>& value);
    void setSelectedPluginID(const std::optional<QString>& value);
    void setSelectedRegistrySkillID(const std::optional<QString>& value);
    void setSelectedAgentID(const std::optional<QString>& value);
    void setSearchText(const QString& value);
    void setFilters(const QSet<SkillFilter>& value);
    // Whether `skill` meets every chosen filter.
    bool passesFilters(const SkillItem& skill) const;
    void setCommitMessage(const QString& value);
    void setIsShowingCloneDialog(bool value);
    void setPendingInstallRegistrySkill(const std::optional<RegistrySkillItem>& value);

    // The skills of the selected group (all without one) that match the search (`SkillsStore::skillsMatching`) and
    // the filters.
    QList<SkillItem> filteredSkills() const;
    std::optional<SkillItem> selectedSkill() const;
    std::optional<ProjectItem> selectedProject() const;
    std::optional<PluginItem> selectedPlugin() const;
    std::optional<RegistrySkillItem> selectedRegistrySkill() const;
    QString navigationTitle() const;

    // Shows every skill with errors: the whole list, searched for `SkillsStore::errorsFilterWord`.
    void showSkillsWithErrors();
    // Shows a skill of the repository in the whole list (the market's "已入库").
    void showLocalSkill(const SkillItem& skill);

    // Saves the chosen (or given) project folder through the store and shows it; nothing when cancelled or
    // refused (the window's alert says why).
    void pickAndAddProject();
    void addProject(const QString& url);

signals:
    void selectedSidebarItemChanged();
    void selectedSkillIDChanged();
    void selectedPluginIDChanged();
    void selectedRegistrySkillIDChanged();
    void selectedAgentIDChanged();
    void searchTextChanged();
    void filtersChanged();
    void commitMessageChanged();
    void isShowingCloneDialogChanged();
    void pendingInstallRegistrySkillChanged();

private:
    void repairProjectSelection();
    void repairSkillSelection();
    void repairPluginSelection();
    void repairRegistrySelection();

    template <typename T> void assign(T& field, const T& value, void (WindowState::*changed)());

    SkillsStore* m_store;
    std::optional<SidebarSelection> m_selectedSidebarItem = SidebarSelection::all();
    std::optional<QString> m_selectedSkillID;
    std::optional<QString> m_selectedPluginID;
    std::optional<QString> m_selectedRegistrySkillID;
    std::optional<QString> m_selectedAgentID;
    QString m_searchText;
    QSet<SkillFilter> m_filters;
    QString m_commitMessage;
    bool m_isShowingCloneDialog = false;
    std::optional<RegistrySkillItem> m_pendingInstallRegistrySkill;
};
