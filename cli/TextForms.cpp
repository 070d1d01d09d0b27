#include "cli/TextForms.h"

#include "cli/CommandContext.h"
#include "core/config/PluginItem.h"
#include "core/git/GitStatus.h"
#include "core/links/StatusVocabulary.h"
#include "core/registry/RegistrySkillItem.h"
#include "store/RegistryModel.h"
#include "store/SkillsStore.h"
#include "store/SwitchModel.h"

#include <QCoreApplication>

namespace TextForms {

namespace {

QString projectLabel(const ProjectItem& project) {
    return QStringLiteral("project ") + project.name;
}

TextTable::Cell statusCell(const SymlinkStatus& status) {
    return {statusLook(status, StatusPlace::commandLine).words, CommandContext::statusTone(status)};
}

} // namespace

QString firstLine(const QString& text) {
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    return end < 0 ? text : text.first(end);
}

TextTable::Cell yesNo(bool value) {
    return value ? TextTable::Cell{QStringLiteral("yes"), Output::Tone::good}
                 : TextTable::Cell{QStringLiteral("no"), Output::Tone::dim};
}

void printSkillStatuses(CommandContext& context, const SkillItem& skill, int indent) {
    const SkillsStore& store = context.store();
    TextTable table;
    const SwitchModel& switches = SwitchModel::of(store);
    for (const AgentTarget& target : store.agentTargets()) {
        TextTable::Cell cell = statusCell(store.status(skill, target));
        if (const auto verdict = switches.restriction(skill, target)) {
            cell.text += QStringLiteral("，") + SwitchModel::stateText(verdict->state, target.displayName);
            cell.tone = Output::Tone::warning;
        }
        table.addRow({{target.displayName}, cell});
    }
    for (const ProjectItem& project : store.projects())
        table.addRow({{projectLabel(project)}, statusCell(store.projectStatus(skill, project))});
    table.print(context.output(), indent);
}

namespace {

// ASCII on purpose: a symbol of ambiguous width takes two columns in a CJK terminal and would tear the table.
struct StatusMark {
    SymlinkStatus::Kind kind;
    const char* mark;
    const char* words;
};
constexpr StatusMark statusMarks[] = {
    {SymlinkStatus::Kind::linked, "+", QT_TRANSLATE_NOOP("TextForms", "已启用")},
    {SymlinkStatus::Kind::notLinked, ".", QT_TRANSLATE_NOOP("TextForms", "未启用")},
    {SymlinkStatus::Kind::linkedElsewhere, ">", QT_TRANSLATE_NOOP("TextForms", "指向其他源")},
    {SymlinkStatus::Kind::danglingLink, "!", QT_TRANSLATE_NOOP("TextForms", "链接失效")},
    {SymlinkStatus::Kind::conflictEntity, "X", QT_TRANSLATE_NOOP("TextForms", "实体目录冲突")},
};
// Enabled, but the agent's own switch turns it off or keeps only its name.
constexpr char restrictedMark[] = "~";

QString markOf(SymlinkStatus::Kind kind) {
    for (const StatusMark& entry : statusMarks) {
        if (entry.kind == kind)
            return QString::fromLatin1(entry.mark);
    }
    return QStringLiteral("?");
}

} // namespace

void printStatusMatrix(CommandContext& context, const QList<SkillItem>& skills) {
    const SkillsStore& store = context.store();
    const SwitchModel& switches = SwitchModel::of(store);
    Output& output = context.output();
    TextTable table;
    QStringList header{QStringLiteral("SKILL")};
    for (const AgentTarget& target : store.agentTargets())
        header.append(target.shortLabel.isEmpty() ? target.id : target.shortLabel);
    table.setHeader(header);
    bool anyRestricted = false;
    for (const SkillItem& skill : skills) {
        QList<TextTable::Cell> row{{skill.id}};
        for (const AgentTarget& target : store.agentTargets()) {
            const SymlinkStatus status = store.status(skill, target);
            TextTable::Cell cell{markOf(status.kind), CommandContext::statusTone(status)};
            if (switches.restriction(skill, target)) {
                cell = {QString::fromLatin1(restrictedMark), Output::Tone::warning};
                anyRestricted = true;
            }
            row.append(cell);
        }
        table.addRow(row);
    }
    table.print(output);

    output.line();
    QList<Output::Span> legend;
    for (const StatusMark& entry : statusMarks) {
        if (!legend.isEmpty())
            legend.append({QStringLiteral("  ")});
        legend.append({QString::fromLatin1(entry.mark) + QLatin1Char(' ') +
                       QCoreApplication::translate("TextForms", entry.words)});
    }
    if (anyRestricted)
        legend.append({QStringLiteral("  ") + QString::fromLatin1(restrictedMark) + QLatin1Char(' ') +
                       QCoreApplication::translate("TextForms", "已启用，但被 Agent 自己的开关关闭或只保留名称")});
    output.line(legend);
    QStringList labels;
    for (const AgentTarget& target : store.agentTargets())
        labels.append((target.shortLabel.isEmpty() ? target.id : target.shortLabel) + QLatin1Char(' ') +
                      target.displayName);
    if (!labels.isEmpty())
        output.line(labels.join(QStringLiteral("  ")), Output::Tone::dim);
    output.line(QCoreApplication::translate("TextForms", "每个 Skill 的路径与项目挂载：corvala status --long"),
                Output::Tone::dim);
}

void printLinkStatuses(CommandContext& context, const QList<SkillItem>& skills, const QList<AgentTarget>& agents) {
    const SkillsStore& store = context.store();
    TextTable table;
    for (const SkillItem& skill : skills) {
        for (const AgentTarget& target : agents)
            table.addRow({{skill.id}, {target.displayName}, statusCell(store.status(skill, target))});
    }
    table.print(context.output());
}

void printMountStatuses(CommandContext& context, const QList<SkillItem>& skills, const ProjectItem& project) {
    const SkillsStore& store = context.store();
    TextTable table;
    for (const SkillItem& skill : skills)
        table.addRow({{skill.id}, {projectLabel(project)}, statusCell(store.projectStatus(skill, project))});
    table.print(context.output());
}

void printSkillList(CommandContext& context, const QList<SkillItem>& skills) {
    if (skills.isEmpty()) {
        context.output().line(QStringLiteral("No skills."), Output::Tone::dim);
        return;
    }
    TextTable table;
    table.setHeader({QStringLiteral("ID"), QStringLiteral("NAME"), QStringLiteral("DESCRIPTION")});
    for (const SkillItem& skill : skills)
        table.addRow({skill.id, skill.name, firstLine(skill.description)});
    table.print(context.output());
}

void printAgents(CommandContext& context, const QList<AgentTarget>& agents) {
    const SkillsStore& store = context.store();
    TextTable table;
    table.setHeader({QStringLiteral("ID"), QStringLiteral("NAME"), QStringLiteral("LABEL"), QStringLiteral("SHOWN"),
                     QStringLiteral("DETECTED"), QStringLiteral("DIRECTORY")});
    for (const AgentTarget& target : agents) {
        QString name = target.displayName;
        if (target.isCustom)
            name += QStringLiteral(" (custom)");
        table.addRow({{target.id},
                      {name},
                      {target.shortLabel},
                      yesNo(store.isAgentEnabled(target)),
                      yesNo(store.directoryExists(target.skillsDirectoryURL)),
                      {target.skillsDirectoryURL}});
    }
    table.print(context.output());
}

void printProjects(CommandContext& context, const QList<ProjectItem>& projects) {
    if (projects.isEmpty()) {
        context.output().line(QStringLiteral("No projects."), Output::Tone::dim);
        return;
    }
    const SkillsStore& store = context.store();
    TextTable table;
    table.setHeader({QStringLiteral("NAME"), QStringLiteral("MOUNTED"), QStringLiteral("CLAUDE LINK"),
                     QStringLiteral("GIT EXCLUDE"), QStringLiteral("PATH")});
    for (const ProjectItem& project : projects) {
        const bool exists = store.directoryExists(project.path);
        table.addRow({{project.name},
                      {QString::number(store.mountedCount(project))},
                      yesNo(store.isClaudeCompatibilityLinked(project)),
                      project.hasGitRepository() ? yesNo(store.isGitExcludeConfigured(project))
                                                 : TextTable::Cell{QStringLiteral("no git"), Output::Tone::dim},
                      exists ? TextTable::Cell{project.path}
                             : TextTable::Cell{project.path + QCoreApplication::translate("TextForms", " (未找到目录)"),
                                               Output::Tone::bad}});
    }
    table.print(context.output());
}

void printPlugins(CommandContext& context, const QList<PluginItem>& plugins) {
    if (plugins.isEmpty()) {
        context.output().line(QStringLiteral("No plugins."), Output::Tone::dim);
        return;
    }
    TextTable table;
    table.setHeader({QStringLiteral("ID"), QStringLiteral("NAME"), QStringLiteral("MARKETPLACE"),
                     QStringLiteral("STATE"), QStringLiteral("CONFIG")});
    for (const PluginItem& plugin : plugins) {
        table.addRow({{plugin.id},
                      {plugin.displayName},
                      {plugin.marketplace.value_or(QStringLiteral("-"))},
                      plugin.isEnabled ? TextTable::Cell{QStringLiteral("on"), Output::Tone::good}
                                       : TextTable::Cell{QStringLiteral("off"), Output::Tone::dim},
                      {plugin.configURL}});
    }
    table.print(context.output());
}

void printGitStatus(CommandContext& context, const GitStatusSnapshot& snapshot) {
    Output& output = context.output();
    TextTable summary;
    summary.addRow({QStringLiteral("Repository"), context.store().skillsRootURL()});
    if (!snapshot.isGitRepository) {
        summary.addRow({{QStringLiteral("Git")}, {QStringLiteral("not a git repository"), Output::Tone::warning}});
        summary.print(output);
        return;
    }
    // Not the folder's own repository: only this folder's part of it is listed and committed.
    if (snapshot.enclosingRepository)
        summary.addRow({{QStringLiteral("Git")},
                        {QCoreApplication::translate("TextForms", "位于另一个仓库中：") + *snapshot.enclosingRepository,
                         Output::Tone::warning}});
    summary.addRow({QStringLiteral("Branch"), snapshot.branch.value_or(QStringLiteral("-"))});
    summary.addRow({{QStringLiteral("Remote")}, yesNo(snapshot.hasRemote)});
    summary.addRow({QStringLiteral("Last commit"), snapshot.lastCommitSummary.value_or(QStringLiteral("-"))});
    summary.addRow({QStringLiteral("Changes"), QString::number(snapshot.changedFiles.size())});
    summary.print(output);
    TextTable files;
    for (const GitChangedFile& file : snapshot.changedFiles)
        files.addRow({{file.statusCode, Output::Tone::warning}, {file.path}});
    files.print(output, 2);
}

void printRegistryItems(CommandContext& context, const QList<RegistrySkillItem>& items) {
    if (items.isEmpty()) {
        context.output().line(QStringLiteral("No skills."), Output::Tone::dim);
        return;
    }
    const SkillsStore& store = context.store();
    TextTable table;
    table.setHeader({QStringLiteral("#"), QStringLiteral("SKILL"), QStringLiteral("NAME"), QStringLiteral("INSTALLS"),
                     QStringLiteral("LOCAL")});
    int rank = 0;
    for (const RegistrySkillItem& item : items) {
        QString name = item.name;
        if (item.isOfficial)
            name += QStringLiteral(" (official)");
        const std::optional<SkillItem> local = RegistryModel::of(store).localSkill(item);
        table.addRow({{QString::number(++rank)},
                      {item.id},
                      {name},
                      {item.formattedInstalls()},
                      local ? TextTable::Cell{local->id, Output::Tone::good} : TextTable::Cell{}});
    }
    table.print(context.output());
}

} // namespace TextForms
