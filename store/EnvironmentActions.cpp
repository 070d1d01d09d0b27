#include "store/EnvironmentActions.h"

#include "core/base/CorvalaError.h"
#include "core/fs/FileSystem.h"
#include "store/GitModel.h"
#include "store/PlatformServices.h"
#include "store/SkillsStore.h"

#include <QCoreApplication>
#include <QPointer>

ActionResult<> EnvironmentActions::changeSettings(const std::function<void()>& change) {
    try {
        change();
    } catch (const CorvalaError& error) {
        return ActionResult<>::failure(error.description());
    }
    return ActionDone{};
}

ActionResult<> EnvironmentActions::ensureAgentDirectoryExists(const AgentTarget& target) {
    // A home the agent's own variable names is the user's to make: made here, it would hide a typo.
    if (!target.homeFromVariable.isEmpty() && !FileSystem::isDirectory(target.homeFromVariable)) {
        return ActionResult<>::failure(
            target.homeVariable +
            QCoreApplication::translate("EnvironmentActions", " 指向的目录不存在，不会替它创建：") +
            target.homeFromVariable);
    }
    try {
        FileSystem::createDirectories(target.skillsDirectoryURL);
    } catch (const CorvalaError& error) {
        return ActionResult<>::failure(QCoreApplication::translate("EnvironmentActions", "创建目录失败：") +
                                       error.description());
    }
    m_store.reload();
    return ActionDone{};
}

ActionResult<> EnvironmentActions::setAgentEnabled(bool enabled, const AgentTarget& target) {
    const ActionResult<> changed =
        changeSettings([&] { m_store.settingsStore()->setAgentEnabled(enabled, target.id); });
    if (changed)
        m_store.reload();
    return changed;
}

ActionResult<> EnvironmentActions::setContextWindow(const AgentTarget& target, std::optional<qint64> tokens) {
    const ActionResult<> changed =
        changeSettings([&] { m_store.settingsStore()->setContextWindow(target.id, tokens); });
    if (changed)
        m_store.contextWindowsSaved();
    return changed;
}

ActionResult<> EnvironmentActions::enableAllAgents() {
    const ActionResult<> changed = changeSettings([&] { m_store.settingsStore()->setDisabledAgentIDs({}); });
    if (changed)
        m_store.reload();
    return changed;
}

ActionResult<> EnvironmentActions::enableOnlyDetectedAgents() {
    QSet<QString> hidden;
    for (const AgentTarget& target : m_store.allAgentTargets()) {
        const bool present = FileSystem::isDirectory(target.skillsDirectoryURL) ||
                             FileSystem::isDirectory(FileSystem::parentPath(target.skillsDirectoryURL));
        if (!present)
            hidden.insert(target.id);
    }
    const ActionResult<> changed = changeSettings([&] { m_store.settingsStore()->setDisabledAgentIDs(hidden); });
    if (changed)
        m_store.reload();
    return changed;
}

ActionResult<> EnvironmentActions::addCustomAgent(const QString& displayName, const QString& shortLabel,
                                                  const QString& skillsDirectoryURL,
                                                  const QSet<QString>& ignoredEntryNames,
                                                  const QStringList& extraReadDirectoryURLs) {
    const ActionResult<> changed = changeSettings([&] {
        m_store.settingsStore()->addCustomAgent(displayName, shortLabel, skillsDirectoryURL, ignoredEntryNames,
                                                extraReadDirectoryURLs);
    });
    if (changed)
        m_store.reload();
    return changed;
}

ActionResult<> EnvironmentActions::removeCustomAgent(const AgentTarget& target) {
    if (!target.isCustom)
        return ActionDone{};
    const ActionResult<> changed = changeSettings([&] { m_store.settingsStore()->removeCustomAgent(target.id); });
    if (changed)
        m_store.reload();
    return changed;
}

std::optional<QString> EnvironmentActions::pickCustomAgentDirectory() {
    const auto chosen = m_store.chooseDirectory(
        {}, {}, QCoreApplication::translate("EnvironmentActions", "选择自定义 Agent 的全局 skills 目录"), true);
    if (!chosen)
        return std::nullopt;
    return FileSystem::standardizedPath(*chosen);
}

ActionResult<> EnvironmentActions::pickSkillsRootDirectory() {
    if (const auto chosen =
            m_store.chooseDirectory(QCoreApplication::translate("EnvironmentActions", "选择统一 Skill 源目录"),
                                    QCoreApplication::translate("EnvironmentActions", "设为源目录"), {}, false))
        return updateSkillsRoot(*chosen);
    return ActionDone{};
}

ActionResult<> EnvironmentActions::updateSkillsRoot(const QString& url) {
    if (!FileSystem::isDirectory(url))
        return ActionResult<>::failure(QCoreApplication::translate("EnvironmentActions", "所选路径不是有效目录：") +
                                       url);
    const ActionResult<> changed = changeSettings([&] { m_store.settingsStore()->setSkillsRootURL(url); });
    if (!changed)
        return changed;
    m_store.repositoryRootChanged(FileSystem::standardizedPath(url));
    m_store.reload();
    return changed;
}

ActionResult<> EnvironmentActions::resetSkillsRootToDefault() {
    const ActionResult<> changed = changeSettings([&] { m_store.settingsStore()->resetSkillsRootToDefault(); });
    if (!changed)
        return changed;
    m_store.repositoryRootChanged(m_store.settingsStore()->skillsRootURL());
    m_store.reload();
    return changed;
}

ActionResult<> EnvironmentActions::bootstrapDefaultRepository() {
    try {
        SkillScanner::bootstrapDefaultRepository(m_store.settingsStore()->skillsRootURL());
    } catch (const CorvalaError& error) {
        return ActionResult<>::failure(QCoreApplication::translate("EnvironmentActions", "创建默认仓库失败：") +
                                       error.description());
    }
    m_store.reload();
    return ActionDone{};
}

void EnvironmentActions::cloneSkillsRepository(const QString& remote, const QString& destination, Finished finished) {
    // The clone runs in the git model (its busy flag says so); the switch to the new root follows a success.
    GitModel::of(m_store).cloneRepository(
        remote, destination, [this, destination, finished = std::move(finished)](const ActionResult<>& result) {
            const ActionResult<> answer = result ? updateSkillsRoot(destination) : result;
            if (finished)
                finished(answer);
        });
}

void EnvironmentActions::revealInFileManager(const QString& url, Finished failed) {
    // A file manager that fails later may do so after the store (and this object) went away.
    const auto report = [store = QPointer<SkillsStore>(&m_store), url, failed = std::move(failed)] {
        if (store && failed)
            failed(ActionResult<>::failure(
                QCoreApplication::translate("EnvironmentActions", "没有找到可用的文件管理器，无法显示：") + url));
    };
    if (!m_store.platformServices()->revealInFileManager({url}, report))
        report();
}

ActionResult<> EnvironmentActions::openInTerminal(const QString& url) {
    if (!m_store.platformServices()->openTerminal(url))
        return ActionResult<>::failure(
            QCoreApplication::translate("EnvironmentActions", "没有找到可用的终端程序，无法打开：") + url +
            QCoreApplication::translate("EnvironmentActions", "\n可以用环境变量 TERMINAL 指定终端程序。"));
    return ActionDone{};
}
