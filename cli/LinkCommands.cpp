// Commands that link skills for agents and mount them into projects: enable, disable, mount, unmount.

#include "cli/CommandContext.h"
#include "cli/Commands.h"
#include "cli/Interrupts.h"
#include "cli/JsonForms.h"
#include "cli/Resolver.h"
#include "cli/TextForms.h"
#include "core/fs/Paths.h"
#include "store/SkillsStore.h"
#include "store/SwitchModel.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

namespace Commands {

namespace {

// Either named skills or --all with its filters, never both and never neither.
void checkSelection(const Arguments& arguments) {
    const bool all = arguments.has(QStringLiteral("all"));
    if (all && !arguments.positionals().isEmpty())
        throw UsageError(QStringLiteral("give SKILL names or --all, not both"));
    if (!all && arguments.positionals().isEmpty())
        throw UsageError(QStringLiteral("name at least one SKILL, or use --all"));
    if (!all && (arguments.has(QStringLiteral("group")) || arguments.has(QStringLiteral("search"))))
        throw UsageError(QStringLiteral("--group and --search only go with --all"));
}

// A single switch's failure; on several skills it reads like a batch's line: the skill's name, ": ", the message.
QStringList failureOf(const LinkResult& result, bool several) {
    if (!result.error)
        return {};
    return {several ? result.skill.name + QStringLiteral(": ") + *result.error : *result.error};
}

LinkActions::Replacing replacingOf(const Arguments& arguments) {
    return arguments.has(QStringLiteral("replace")) ? LinkActions::Replacing::usersLinksToo
                                                    : LinkActions::Replacing::repositoryLinks;
}

// Enabling that left a link of the user's own in place says how to replace it, once, in text.
void hintReplace(CommandContext& context, const QList<LinkResult>& results) {
    if (context.json())
        return;
    for (const LinkResult& result : results) {
        if (result.error && SymlinkManager::isUsersOwnLink(result.skill, result.status)) {
            context.output().note(QStringLiteral("--replace replaces links of your own that are in the way"));
            return;
        }
    }
}

// After a signal, what was left undone is said once, not skill by skill.
QStringList interruptedLine(qsizetype done, qsizetype total) {
    if (!Interrupts::received() || done >= total)
        return {};
    return {QCoreApplication::translate("LinkCommands", "已中断：其余 %1 项未处理").arg(total - done)};
}

int setLinks(CommandContext& context, const Arguments& arguments, bool enabled) {
    SkillsStore& store = context.store();
    checkSelection(arguments);
    const QStringList agentWords = arguments.listValue(QStringLiteral("agent"));
    if (agentWords.isEmpty()) {
        QStringList shown;
        for (const AgentTarget& target : store.agentTargets())
            shown.append(target.id);
        throw UsageError(QStringLiteral("--agent is required"), shown);
    }
    const QList<AgentTarget> targets = Resolver::agents(store, agentWords, true);

    LinkActions& links = store.linkActions();
    const bool all = arguments.has(QStringLiteral("all"));
    const QList<SkillItem> skills =
        all ? context.filteredSkills(arguments) : Resolver::skills(store, arguments.positionals());
    QStringList failures;
    // Enabling stays one link in the agent's own folder; an agent that already finds the skill through another
    // folder it reads gets it twice, which is worth a line but no refusal. Asked before the links change.
    QStringList warnings;
    if (enabled) {
        for (const SkillItem& skill : skills) {
            for (const AgentTarget& target : targets) {
                if (store.status(skill, target).isLinkedToSource())
                    continue;
                const QString notice = enablingTwiceNotice(target, skill, store.effectiveLoads(skill, target));
                if (!notice.isEmpty())
                    warnings.append(notice);
            }
        }
    }
    // Several named skills are one batch, so two of the same directory name cannot take turns on a place.
    const LinkActions::Replacing replacing = replacingOf(arguments);
    QList<LinkResult> outcomes;
    const qsizetype total = skills.size() * targets.size();
    qsizetype done = 0;
    if (all || (enabled && skills.size() > 1)) {
        for (const AgentTarget& target : targets) {
            if (Interrupts::received())
                break;
            const LinkReport report = links.batchSetEnabled(enabled, skills, target, replacing).value();
            failures += report.failureLines();
            outcomes += report.items;
            done += report.items.size();
        }
    } else {
        const bool several = total > 1;
        for (const SkillItem& skill : skills) {
            for (const AgentTarget& target : targets) {
                if (Interrupts::received())
                    break;
                outcomes += links.setEnabled(enabled, skill, target, replacing).value().items;
                failures += failureOf(outcomes.last(), several);
                ++done;
            }
        }
    }
    failures += interruptedLine(done, total);
    if (enabled)
        hintReplace(context, outcomes);
    // Enabled means enabled: an agent whose own switch turns the skill off still would not load it.
    if (enabled) {
        SwitchModel& switches = SwitchModel::of(store);
        const bool switchOn = arguments.has(QStringLiteral("switch-on"));
        for (const AgentTarget& target : targets) {
            QList<SkillItem> off;
            for (const SkillItem& skill : skills) {
                if (!store.status(skill, target).isLinkedToSource())
                    continue;
                const auto verdict = switches.restriction(skill, target);
                if (!verdict)
                    continue;
                if (switchOn && !verdict->byPattern) {
                    off.append(skill);
                    continue;
                }
                warnings.append(QStringLiteral("「") + skill.id + QStringLiteral("」") +
                                SwitchModel::stateText(verdict->state, target.displayName) + QStringLiteral("（") +
                                verdict->file + QStringLiteral("：") + verdict->keyText + QStringLiteral("）") +
                                (verdict->byPattern ? QStringLiteral("，由模式关闭，请手动修改")
                                                    : QStringLiteral("；--switch-on 会同时打开这个开关")));
            }
            const ActionResult<QList<SwitchModel::Result>> switched =
                switches.setState(off, target, SkillSwitch::State::on);
            for (const SwitchModel::Result& result : switched.value()) {
                if (result.error)
                    failures.append(result.skillID + QStringLiteral(": ") + *result.error);
            }
        }
    }

    // Two agents whose folders are one folder change together: both are named in the result.
    QHash<QString, QStringList> sharing;
    for (const AgentTarget& target : targets) {
        QStringList names;
        QStringList shown;
        for (const AgentTarget& other : LinkActions::agentsSharingFolder(target, store.allAgentTargets())) {
            names.append(other.id);
            shown.append(other.displayName);
        }
        sharing.insert(target.id, names);
        if (!names.isEmpty()) {
            warnings.append(target.displayName + QCoreApplication::translate("LinkCommands", " 与 ") +
                            shown.join(QCoreApplication::translate("LinkCommands", "、")) +
                            QCoreApplication::translate("LinkCommands", " 共用同一个目录（") +
                            target.skillsDirectoryURL +
                            QCoreApplication::translate("LinkCommands", "），此更改对它们同时生效"));
        }
    }
    QJsonArray results;
    for (const SkillItem& skill : std::as_const(skills)) {
        for (const AgentTarget& target : targets) {
            QJsonObject result{{QStringLiteral("skill"), skill.id},
                               {QStringLiteral("agent"), target.id},
                               {QStringLiteral("sharedWith"), QJsonArray::fromStringList(sharing.value(target.id))},
                               {QStringLiteral("status"), JsonForms::status(store.status(skill, target))}};
            // Only where the agent's own switch still keeps an enabled skill from loading in full.
            if (const auto verdict = SwitchModel::of(store).restriction(skill, target); enabled && verdict)
                result.insert(QStringLiteral("switch"), JsonForms::switchObject(*verdict));
            results.append(result);
        }
    }
    if (!context.json()) {
        for (const QString& warning : std::as_const(warnings))
            context.output().note(QCoreApplication::translate("LinkCommands", "警告：") + warning);
        TextForms::printLinkStatuses(context, skills, targets);
    }
    return context.finishAction(failures, {{QStringLiteral("results"), results},
                                           {QStringLiteral("warnings"), QJsonArray::fromStringList(warnings)}});
}

int setMounts(CommandContext& context, const Arguments& arguments, bool enabled) {
    SkillsStore& store = context.store();
    checkSelection(arguments);
    context.requireProjectList();
    if (!arguments.has(QStringLiteral("project"))) {
        QStringList known;
        for (const ProjectItem& project : store.projects())
            known.append(project.path);
        throw UsageError(QStringLiteral("--project is required"), known);
    }
    const QString projectWord = arguments.value(QStringLiteral("project"));

    QStringList failures;
    std::optional<ProjectItem> project = Resolver::findProject(store, projectWord);
    // Skills named on the command line are resolved before anything is written.
    const QList<SkillItem> named =
        arguments.has(QStringLiteral("all")) ? QList<SkillItem>() : Resolver::skills(store, arguments.positionals());
    if (!project && enabled) {
        // A directory that is not a project yet becomes one, as mounting from the window does.
        const QString path = CommandContext::absolutePath(projectWord);
        if (!store.directoryExists(path)) {
            QStringList known;
            for (const ProjectItem& existing : store.projects())
                known.append(existing.path);
            throw UsageError(QCoreApplication::translate("LinkCommands", "所选路径不是有效目录：") + path, known);
        }
        failures += CommandContext::failuresOf(store.projectActions().addProject(path));
        project = Resolver::findProject(store, path);
    }
    if (!project)
        project = Resolver::project(store, projectWord);

    LinkActions& links = store.linkActions();
    const bool all = arguments.has(QStringLiteral("all"));
    const QList<SkillItem> skills = all ? context.filteredSkills(arguments) : named;
    const LinkActions::Replacing replacing = replacingOf(arguments);
    QList<LinkResult> outcomes;
    qsizetype done = 0;
    if (all || (enabled && skills.size() > 1)) {
        const LinkReport report = links.batchSetProjectEnabled(enabled, skills, *project, replacing).value();
        failures += report.failureLines();
        outcomes = report.items;
        done = report.items.size();
    } else {
        const bool several = skills.size() > 1;
        for (const SkillItem& skill : skills) {
            if (Interrupts::received())
                break;
            outcomes += links.setProjectEnabled(enabled, skill, *project, replacing).value().items;
            failures += failureOf(outcomes.last(), several);
            ++done;
        }
    }
    failures += interruptedLine(done, skills.size());
    if (enabled)
        hintReplace(context, outcomes);

    QJsonArray results;
    for (const SkillItem& skill : std::as_const(skills)) {
        results.append(
            QJsonObject{{QStringLiteral("skill"), skill.id},
                        {QStringLiteral("project"), project->id},
                        {QStringLiteral("status"), JsonForms::status(store.projectStatus(skill, *project))}});
    }
    if (!context.json())
        TextForms::printMountStatuses(context, skills, *project);
    return context.finishAction(failures, {{QStringLiteral("results"), results}});
}

} // namespace

int enable(CommandContext& context, const Arguments& arguments) {
    return setLinks(context, arguments, true);
}

int disable(CommandContext& context, const Arguments& arguments) {
    return setLinks(context, arguments, false);
}

int mount(CommandContext& context, const Arguments& arguments) {
    return setMounts(context, arguments, true);
}

int unmount(CommandContext& context, const Arguments& arguments) {
    return setMounts(context, arguments, false);
}

} // namespace Commands
