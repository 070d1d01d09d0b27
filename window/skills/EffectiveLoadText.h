#pragma once

#include "core/agents/AgentTarget.h"
#include "core/agents/EffectiveLoads.h"
#include "core/skills/SkillItem.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

// How the window words where an agent finds a skill: the line under a link row, the badge's tooltip and the
// question asked before a link would make an agent load a skill twice.
namespace EffectiveLoadText {

// A folder as the user knows it: the home shown as "~".
QString displayedFolder(const QString& path);

struct Note {
    QString text;
    bool warning = false; // loaded twice, or something else of that name beside it
};

// Nothing when the agent finds the skill in its own folder only, or nowhere.
std::optional<Note> note(const AgentLoads& loads);

// The badge's tooltip addition, after the status ("" when there is nothing to add).
QString badgeRemark(const AgentLoads& loads);

// Enabling `skill` for `agent`: runs `enable` right away, unless the agent already loads the skill through another
// folder; then an alert names both folders and `enable` runs only on "仍然启用". `cancelled` runs otherwise.
void enableAfterAsking(QWidget* parent, const AgentTarget& agent, const SkillItem& skill, const AgentLoads& loads,
                       std::function<void()> enable, std::function<void()> cancelled = {});

// The same for a batch: one alert names every skill of `skills` the agent already loads through another folder;
// "仍然启用" enables the whole batch, "跳过这些" the others only, "取消" nothing. `enable` gets the skills to enable.
void enableBatchAfterAsking(QWidget* parent, const AgentTarget& agent, const QList<SkillItem>& skills,
                            const std::function<AgentLoads(const SkillItem&)>& loadsOf,
                            std::function<void(const QList<SkillItem>&)> enable);

} // namespace EffectiveLoadText
