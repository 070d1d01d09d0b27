#pragma once

#include "core/agents/AgentTarget.h"
#include "core/agents/EffectiveLoads.h"
#include "core/config/ProjectItem.h"
#include "core/links/StatusVocabulary.h"
#include "core/links/SymlinkStatus.h"
#include "core/skills/SkillItem.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class EmptyStatePanel;
class LinkRowView;
class QBoxLayout;
class QButtonGroup;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class SkillsStore;
class WindowState;

// The detail column beside the skill list: for the selected skill its name, group, location and description; one
// link switch per shown agent and one per saved project (or, while a project is selected, only that project's
// mount); the companion files; and SKILL.md, rendered or as source. A placeholder stands in when nothing is
// selected.
//
// Switches act on the file system at once and then refresh that one skill's statuses. The sections are built
// for one skill and one set of agents and projects; later status changes only update the rows in place.
class SkillDetailView final : public QWidget {
    Q_OBJECT

public:
    explicit SkillDetailView(SkillsStore* store, WindowState* state, QWidget* parent = nullptr);

    bool showRawMarkdown() const { return m_showRawMarkdown; }
    void setShowRawMarkdown(bool raw);

private:
    struct BoundRow {
        LinkRowView* row;
        std::function<SymlinkStatus()> status;
    };

    void sync();
    void rebuild();
    void refreshRows();
    void refreshProjectState();
    void rebuildMarkdownBody();
    bool isMarkdownBodyComplete() const;

    QWidget* buildHeader(const SkillItem& skill);
    QWidget* buildAgentSection(const SkillItem& skill);
    QWidget* buildProjectsSection(const SkillItem& skill);
    QWidget* buildProjectSection(const SkillItem& skill, const ProjectItem& project);
    QWidget* buildCheckSection(const SkillItem& skill);
    QWidget* buildCompanionSection(const SkillItem& skill);
    QWidget* buildMarkdownSection(const SkillItem& skill);
    // A heading that folds `rows` away, remembered under `name`; returns the label beside it for a short summary.
    QLabel* addFoldingHeading(QBoxLayout* line, const QString& title, const QString& name, QWidget* rows);
    // `toggle` gets the switch's new position and whether the user agreed to replace their own link in the way
    // (asked here first, whenever enabling would replace one); `remove` takes a dangling link away.
    std::function<void(bool, bool)> projectToggle(const SkillItem& skill, const ProjectItem& project);
    LinkRowView* addLinkRow(QVBoxLayout* stack, const SkillItem& skill, const QString& objectName, const QString& title,
                            const QString& path, StatusPlace place, std::function<SymlinkStatus()> status,
                            std::function<void(bool on, bool replaceUsersLink)> toggle, std::function<void()> remove);

    SkillsStore* m_store;
    WindowState* m_state;
    bool m_showRawMarkdown = false;
    QStackedWidget* m_pages;
    EmptyStatePanel* m_placeholder;
    QScrollArea* m_scrollArea;

    // What the current sections were built for; a difference in any of these means building them again.
    std::optional<SkillItem> m_shownSkill;
    std::optional<ProjectItem> m_shownProject;
    QList<AgentTarget> m_shownTargets;
    QList<ProjectItem> m_shownProjects;

    QList<BoundRow> m_rows;
    // The line under each agent's link row saying where else the agent finds the skill.
    QList<std::pair<QLabel*, std::function<AgentLoads()>>> m_loadLines;
    // Under an agent's row: what its skill-list budget does to the skill (shortened, name only, left out).
    QList<std::pair<QLabel*, std::function<QString()>>> m_budgetLines;
    QLabel* m_compatibilityIcon = nullptr;
    QLabel* m_compatibilityLabel = nullptr;
    QPushButton* m_projectExcludeButton = nullptr;
    QWidget* m_markdownHost = nullptr;
    QButtonGroup* m_modeButtons = nullptr;
    // The scroll position to come back to after switching between rendered and source (-1: none).
    int m_heldScrollPosition = -1;
    QLabel* m_agentSummary = nullptr;
    QLabel* m_projectSummary = nullptr;
};
