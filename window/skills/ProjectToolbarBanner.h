#pragma once

#include "core/config/ProjectItem.h"

#include <QWidget>

#include <optional>

class ElidedPathLabel;
class QLabel;
class QToolButton;
class SkillsStore;

// The bar above the skill list while a project is selected: the project's path and whether its git repository
// already ignores the mounted skills (a label), or a button that makes it do so; and, where .claude/skills leads
// to .agents/skills, which shown agents load each mounted skill twice because they read both.
class ProjectToolbarBanner final : public QWidget {
    Q_OBJECT

public:
    explicit ProjectToolbarBanner(SkillsStore* store, QWidget* parent = nullptr);

    const std::optional<ProjectItem>& project() const { return m_project; }
    void setProject(const std::optional<ProjectItem>& project);
    // Looks at the project's .git again; the exclusion state lives on disk, not in the store.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SkillsStore* m_store;
    std::optional<ProjectItem> m_project;
    ElidedPathLabel* m_pathLabel;
    QWidget* m_protectedLabel;
    QToolButton* m_excludeButton;
    // Said once for the whole project, not per row: which agents see every mounted skill twice.
    QLabel* m_twiceLabel;
};
