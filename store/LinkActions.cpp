#include "store/LinkActions.h"

#include "core/base/BoundedProcess.h"
#include "core/base/CorvalaError.h"
#include "core/fs/Paths.h"
#include "core/links/SymlinkStatusContext.h"
#include "store/SkillsStore.h"

#include <QCoreApplication>

qsizetype LinkReport::failureCount() const {
    return std::count_if(items.cbegin(), items.cend(), [](const LinkResult& item) { return !item.succeeded(); });
}

QStringList LinkReport::failureLines() const {
    QStringList lines;
    for (const LinkResult& item : items) {
        if (item.error)
            lines.append(item.skill.name + QStringLiteral(": ") + *item.error);
    }
    return lines;
}

std::optional<QString> LinkReport::alertText() const {
    const qsizetype failures = failureCount();
    if (failures == 0)
        return std::nullopt;
    switch (form) {
    case Form::single:
    case Form::install: {
        QStringList messages;
        for (const LinkResult& item : items) {
            if (item.error)
                messages.append(*item.error);
        }
        return messages.join(QLatin1Char('\n'));
    }
    case Form::batch:
        break;
    }
    // "12 个成功，3 个失败", then one line per failure.
    return QString::number(items.size() - failures) + QCoreApplication::translate("LinkReport", " 个成功，") +
           QString::number(failures) + QCoreApplication::translate("LinkReport", " 个失败\n") +
           failureLines().join(QLatin1Char('\n'));
}

QList<AgentTarget> LinkActions::agentsSharingFolder(const AgentTarget& target, const QList<AgentTarget>& agents) {
    // Only a folder that is there can be shared; two missing folders of the same name are two future folders.
    if (!FileSystem::isDirectory(target.skillsDirectoryURL))
        return {};
    const QString real = SymlinkStatusContext::freshlyResolvedPath(target.skillsDirectoryURL);
    QList<AgentTarget> sharing;
    for (const AgentTarget& other : agents) {
        if (other.id != target.id && FileSystem::isDirectory(other.skillsDirectoryURL) &&
            SymlinkStatusContext::freshlyResolvedPath(other.skillsDirectoryURL) == real)
            sharing.append(other);
    }
    return sharing;
}

void LinkActions::checkReplacing(const SkillItem& skill, const QString& link, const SymlinkStatus& status,
                                 Replacing replacing) {
    if (replacing == Replacing::repositoryLinks && SymlinkManager::isUsersOwnLink(skill, status))
        throw SymlinkError::foreignLinkKept(link, status.path);
}

ActionResult<LinkReport> LinkActions::setEnabled(bool enabled, const SkillItem& skill, const AgentTarget& target,
                                                 Replacing replacing) {
    LinkResult result{skill, target, {}, std::nullopt};
    SymlinkManager links = m_store.symlinkManager();
    try {
        if (enabled) {
            // Asked of the disk, not of the last reload: the user's answer was about what is there now.
            checkReplacing(skill, links.linkURL(skill, target), links.status(skill, target), replacing);
            links.enable(skill, target, true);
        } else
            links.disable(skill, target);
    } catch (const CorvalaError& error) {
        result.error = error.description();
    }
    result.sharedWith = agentsSharingFolder(target, m_store.allAgentTargets());
    // Also after a failure: a half-done change must show as what is really on disk.
    m_store.linkPlacesChanged({skill}, std::nullopt);
    result.status = m_store.status(skill, target);
    return LinkReport{LinkReport::Form::single, {result}};
}

ActionResult<LinkReport> LinkActions::toggle(const SkillItem& skill, const AgentTarget& target) {
    return setEnabled(!m_store.status(skill, target).isLinkedToSource(), skill, target);
}

ActionResult<LinkReport> LinkActions::batchSetEnabled(bool enabled, const QList<SkillItem>& skills,
                                                      const AgentTarget& target, Replacing replacing) {
    return runBatch(enabled, skills, target, std::nullopt, replacing);
}

ActionResult<LinkReport> LinkActions::setProjectEnabled(bool enabled, const SkillItem& skill,
                                                        const ProjectItem& project, Replacing replacing) {
    SymlinkManager links = m_store.symlinkManager();
    const AgentTarget target = links.projectAgentTarget(project);
    LinkResult result{skill, target, {}, std::nullopt};
    try {
        if (enabled) {
            checkReplacing(skill, links.linkURL(skill, target), links.status(skill, target), replacing);
            links.enable(skill, target, true);
            links.ensureClaudeCompatibilitySymlink(project);
        } else {
            links.disable(skill, target);
        }
    } catch (const CorvalaError& error) {
        result.error = error.description();
    }
    m_store.linkPlacesChanged({skill}, project);
    // The first mount creates .agents/skills, which only now can be watched.
    if (result.succeeded())
        m_store.watchedFoldersChanged();
    result.status = m_store.projectStatus(skill, project);
    return LinkReport{LinkReport::Form::single, {result}};
}

ActionResult<LinkReport> LinkActions::toggleProject(const SkillItem& skill, const ProjectItem& project) {
    return setProjectEnabled(!m_store.projectStatus(skill, project).isLinkedToSource(), skill, project);
}

ActionResult<LinkReport> LinkActions::batchSetProjectEnabled(bool enabled, const QList<SkillItem>& skills,
                                                             const ProjectItem& project, Replacing replacing) {
    return runBatch(enabled, skills, m_store.symlinkManager().projectAgentTarget(project), project, replacing);
}

ActionResult<LinkReport> LinkActions::removeDanglingLink(const SkillItem& skill, const AgentTarget& target) {
    return removeDangling(skill, target, std::nullopt);
}

ActionResult<LinkReport> LinkActions::removeDanglingProjectLink(const SkillItem& skill, const ProjectItem& project) {
    return removeDangling(skill, m_store.symlinkManager().projectAgentTarget(project), project);
}

LinkReport LinkActions::removeDangling(const SkillItem& skill, const AgentTarget& target,
                                       const std::optional<ProjectItem>& project) {
    const SymlinkManager& links = m_store.symlinkManager();
    LinkResult result{skill, target, {}, std::nullopt};
    // Looked at again: a link whose pointee came back (a drive mounted again) is live data, not debris.
    if (links.status(skill, target).kind != SymlinkStatus::Kind::danglingLink) {
        result.error = QCoreApplication::translate("LinkActions", "此处已不是失效的软链接，未移除：") +
                       links.linkURL(skill, target);
    } else {
        try {
            links.safelyRemoveSymlink(links.linkURL(skill, target));
        } catch (const CorvalaError& error) {
            result.error = error.description();
        }
    }
    m_store.linkPlacesChanged({skill}, project);
    result.status = project ? m_store.projectStatus(skill, *project) : m_store.status(skill, target);
    return {LinkReport::Form::single, {result}};
}

LinkReport LinkActions::runBatch(bool enabled, const QList<SkillItem>& skills, const AgentTarget& target,
                                 const std::optional<ProjectItem>& project, Replacing replacing) {
    SymlinkManager links = m_store.symlinkManager();
    const auto linkedNow = [&](const SkillItem& skill) {
        return project ? m_store.projectStatus(skill, *project).isLinkedToSource()
                       : m_store.status(skill, target).isLinkedToSource();
    };
    LinkReport report;
    report.form = LinkReport::Form::batch;
    report.items.reserve(skills.size());
    // Two skills of different groups may share a directory name, and so a link place. A single switch may take
    // a place over from another skill, but within one batch that would undo what the batch itself just did and
    // still report both as enabled: the first skill keeps the place, the later one is refused as a conflict.
    QHash<QString, QString> claimed; // link place -> skill id
    const QList<AgentTarget> sharing =
        project ? QList<AgentTarget>() : agentsSharingFolder(target, m_store.allAgentTargets());
    for (const SkillItem& skill : skills) {
        // The program was told to stop (a signal on the command line): the skill in hand is done, the rest are
        // left as they are, and the report holds only what was done.
        if (BoundedProcess::isEnding())
            break;
        LinkResult result{skill, target, {}, std::nullopt, sharing};
        try {
            if (enabled) {
                const QString place = links.linkURL(skill, target);
                const auto holder = claimed.constFind(place);
                if (holder != claimed.cend() && *holder != skill.id)
                    throw SymlinkError::conflictEntityExists(place);
                checkReplacing(skill, place, links.status(skill, target), replacing);
                links.enable(skill, target, true);
                claimed.insert(place, skill.id);
                if (project)
                    links.ensureClaudeCompatibilitySymlink(*project);
            } else if (linkedNow(skill)) {
                // Only links to the repository are removed: a foreign link or a real directory of the same name
                // is somebody else's and stays.
                links.disable(skill, target);
            }
        } catch (const CorvalaError& error) {
            result.error = error.description();
        }
        report.items.append(result);
    }
    m_store.linkPlacesChanged(skills, project);
    if (project)
        m_store.watchedFoldersChanged();
    for (LinkResult& item : report.items)
        item.status = project ? m_store.projectStatus(item.skill, *project) : m_store.status(item.skill, target);
    return report;
}

LinkReport LinkActions::enableInstalled(const SkillItem& skill, const QList<AgentTarget>& targets) {
    SymlinkManager links = m_store.symlinkManager();
    LinkReport report;
    report.form = LinkReport::Form::install;
    for (const AgentTarget& target : targets) {
        LinkResult result{skill, target, {}, std::nullopt};
        try {
            links.enable(skill, target, false);
        } catch (const CorvalaError& error) {
            result.error = error.description();
        }
        report.items.append(result);
    }
    if (targets.isEmpty())
        return report;
    m_store.linkPlacesChanged({skill}, std::nullopt);
    for (LinkResult& item : report.items)
        item.status = m_store.status(skill, item.target);
    return report;
}
