#include "store/EnvironmentActions.h"

#include "core/base/CorvalaError.h"
#include "core/fs/FileSystem.h"
#include "store/GitModel.h"
#include "store/PlatformServices.h"
#include "store/SkillsStore.h"

#include <QCoreApplication>
#include <QPointer>

bool EnvironmentActions::changeSettings(const std::function<void()>& change) {
    try {
        change();
    } catch (const CorvalaError& error) {
        m_store.setLastErrorMessage(error.description());
        return false;
    }
    return true;
}

void EnvironmentActions::ensureAgentDirectoryExists(const AgentTarget& target) {
    // A home the agent's own variable names is the user's to make: made here, it would hide a typo.
    if (!target.homeFromVariable.isEmpty() && !FileSystem::isDirectory(target.homeFromVariable)) {
        m_store.setLastErrorMessage(
            target.homeVariable +
            QCoreApplication::translate("EnvironmentActions", " 指向的目录不存在，不会替它创建：") +
            target.homeFromVariable);
        return;
    }
    try {
        FileSystem::createDirectories(target.skillsDirectoryURL);
    } catch (const CorvalaError& error) {
        m_store.setLastErrorMessage(QCoreApplication::translate("EnvironmentActions", "创建目录失败：") +
                                    error.description());
        return;
    }
    m_store.reload();
}

void EnvironmentActions::setAgentEnabled(bool enabled, const AgentTarget& target) {
    if (changeSettings([&] { m_store.m_settingsStore->setAgentEnabled(enabled, target.id); }))
        m_store.reload();
}

void EnvironmentActions::setContextWindow(const AgentTarget& target, std::optional<qint64> tokens) {
    if (changeSettings([&] { m_store.m_settingsStore->setContextWindow(target.id, tokens); }))
        emit m_store.contextWindowsChanged();
}

void EnvironmentActions::enableAllAgents() {
    if (changeSettings([&] { m_store.m_settingsStore->setDisabledAgentIDs({}); }))
        m_store.reload();
}

void EnvironmentActions::enableOnlyDetectedAgents() {
    QSet<QString> hidden;
    for (const AgentTarget& target : m_store.allAgentTargets()) {
        const bool present = FileSystem::isDirectory(target.skillsDirectoryURL) ||
                             FileSystem::isDirectory(FileSystem::parentPath(target.skillsDirectoryURL));
        if (!present)
            hidden.insert(target.id);
    }
    if (changeSettings([&] { m_store.m_settingsStore->setDisabledAgentIDs(hidden); }))
        m_store.reload();
}

void EnvironmentActions::addCustomAgent(const QString& displayName, const QString& shortLabel,
                                        const QString& skillsDirectoryURL, const QSet<QString>& ignoredEntryNames,
                                        const QStringList& extraReadDirectoryURLs) {
    if (changeSettings([&] {
            m_store.m_settingsStore->addCustomAgent(displayName, shortLabel, skillsDirectoryURL, ignoredEntryNames,
                                                    extraReadDirectoryURLs);
        }))
        m_store.reload();
}

void EnvironmentActions::removeCustomAgent(const AgentTarget& target) {
    if (!target.isCustom)
        return;
    if (changeSettings([&] { m_store.m_settingsStore->removeCustomAgent(target.id); }))
        m_store.reload();
}

std::optional<QString> EnvironmentActions::pickCustomAgentDirectory() {
    const auto chosen = m_store.chooseDirectory(
        {}, {}, QCoreApplication::translate("EnvironmentActions", "选择自定义 Agent 的全局 skills 目录"), true);
    if (!chosen)
        return std::nullopt;
    return FileSystem::standardizedPath(*chosen);
}

void EnvironmentActions::pickSkillsRootDirectory() {
    if (const auto chosen =
            m_store.chooseDirectory(QCoreApplication::translate("EnvironmentActions", "选择统一 Skill 源目录"),
                                    QCoreApplication::translate("EnvironmentActions", "设为源目录"), {}, false))
        updateSkillsRoot(*chosen);
}

void EnvironmentActions::updateSkillsRoot(const QString& url) {
    if (!FileSystem::isDirectory(url)) {
        m_store.setLastErrorMessage(QCoreApplication::translate("EnvironmentActions", "所选路径不是有效目录：") + url);
        return;
    }
    if (!changeSettings([&] { m_store.m_settingsStore->setSkillsRootURL(url); }))
        return;
    m_store.replaceRootServices(FileSystem::standardizedPath(url));
    m_store.reload();
}

void EnvironmentActions::resetSkillsRootToDefault() {
    if (!changeSettings([&] { m_store.m_settingsStore->resetSkillsRootToDefault(); }))
        return;
    m_store.replaceRootServices(m_store.m_settingsStore->skillsRootURL());
    m_store.reload();
}

void EnvironmentActions::bootstrapDefaultRepository() {
    try {
        SkillScanner::bootstrapDefaultRepository(m_store.m_settingsStore->skillsRootURL());
    } catch (const CorvalaError& error) {
        m_store.setLastErrorMessage(QCoreApplication::translate("EnvironmentActions", "创建默认仓库失败：") +
                                    error.description());
        return;
    }
    m_store.reload();
}

void EnvironmentActions::cloneSkillsRepository(const QString& remote, const QString& destination,
                                               std::function<void()> cloned) {
    GitModel::of(m_store).cloneRepository(
        remote, destination, [this, destination, cloned = std::move(cloned)](const ActionResult<>& result) {
            if (!result) {
                m_store.setLastErrorMessage(result.error());
                return;
            }
            if (cloned)
                cloned();
            updateSkillsRoot(destination);
        });
}

void EnvironmentActions::revealInFileManager(const QString& url) {
    const auto failed = [store = QPointer<SkillsStore>(&m_store), url] {
        if (store)
            store->setLastErrorMessage(
                QCoreApplication::translate("EnvironmentActions", "没有找到可用的文件管理器，无法显示：") + url);
    };
    if (!m_store.m_platformServices->revealInFileManager({url}, failed))
        failed();
}

void EnvironmentActions::openInTerminal(const QString& url) {
    if (!m_store.m_platformServices->openTerminal(url))
        m_store.setLastErrorMessage(
            QCoreApplication::translate("EnvironmentActions", "没有找到可用的终端程序，无法打开：") + url +
            QCoreApplication::translate("EnvironmentActions", "\n可以用环境变量 TERMINAL 指定终端程序。"));
}
