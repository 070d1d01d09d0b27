#include "store/RegistryActions.h"

#include "core/fs/Paths.h"
#include "core/registry/SkillInstaller.h"
#include "store/BackgroundWork.h"
#include "store/SkillsStore.h"

#include <QtConcurrent/QtConcurrentRun>

using namespace BackgroundWork;

namespace {

// The folder an install created.
struct Installed {
    QString path;
};

} // namespace

void RegistryActions::loadRegistrySkills(bool force) {
    if (!force && m_store.isLoadingRegistry())
        return;
    const QString query = m_store.registrySearchText().trimmed();
    const RegistryLeaderboard leaderboard = m_store.registryLeaderboard();
    m_store.setIsLoadingRegistry(true);
    m_store.setRegistryErrorMessage(std::nullopt);
    RegistryClient* service = m_store.registryService();
    const QFuture<QList<RegistrySkillItem>> request =
        query.isEmpty() ? service->fetchLeaderboard(leaderboard, 0) : service->search(query, 30);
    whenFinished(&m_store, request, [this](const QFuture<QList<RegistrySkillItem>>& future) {
        const auto outcome = settled(future);
        if (!outcome) {
            m_store.setIsLoadingRegistry(false);
            return;
        }
        if (const auto* message = std::get_if<QString>(&*outcome)) {
            m_store.setIsLoadingRegistry(false);
            m_store.setRegistryErrorMessage(*message);
            return;
        }
        const QList<RegistrySkillItem>& items = std::get<QList<RegistrySkillItem>>(*outcome);
        m_store.setRegistrySkills(items);
        m_store.setIsLoadingRegistry(false);
        emit m_store.registrySkillsLoaded();
    });
}

void RegistryActions::loadRegistryPreview(const RegistrySkillItem& item) {
    if (m_store.m_registryPreviewMarkdown.contains(item.id) || m_store.m_loadingRegistryPreviewIDs.contains(item.id))
        return;
    m_store.m_loadingRegistryPreviewIDs.insert(item.id);
    emit m_store.loadingRegistryPreviewIDsChanged();
    const QString id = item.id;
    SkillsStore* store = &m_store;
    whenFinished(store, m_store.registryService()->fetchPreviewMarkdown(item),
                 [store, id](const QFuture<std::optional<QString>>& future) {
                     // Every failure reads as "no preview", so the next selection of the item tries again.
                     const auto outcome = settled(future);
                     const std::optional<QString> markdown =
                         outcome && std::holds_alternative<std::optional<QString>>(*outcome)
                             ? std::get<std::optional<QString>>(*outcome)
                             : std::nullopt;
                     store->m_loadingRegistryPreviewIDs.remove(id);
                     emit store->loadingRegistryPreviewIDsChanged();
                     if (markdown && !store->m_registryPreviewMarkdown.contains(id)) {
                         store->m_registryPreviewMarkdown.insert(id, *markdown);
                         emit store->registryPreviewMarkdownChanged();
                     }
                 });
}

bool RegistryActions::installRegistrySkill(const RegistrySkillItem& item, const QString& group,
                                           const QList<AgentTarget>& enableForTargets,
                                           std::function<void(const InstallResult&)> finished,
                                           const InstallConsent& consent) {
    if (m_store.m_installingRegistrySkillIDs.contains(item.id))
        return false;
    m_store.m_installingRegistrySkillIDs.insert(item.id);
    emit m_store.installingRegistrySkillIDsChanged();
    const QString root = m_store.skillsRootURL();
    // The endpoints are copied so that the background work never holds the service itself.
    const RegistryEndpoints endpoints = m_store.registryService()->endpoints();
    // Written by the work before it ends and read after its future finished.
    auto seen = std::make_shared<std::optional<SkillReview>>();
    auto work = [endpoints, item, root, group, consent, seen] {
        const SkillInstaller::ReviewDecision decide = [consent, seen](const SkillReview& review) {
            *seen = review;
            switch (consent.kind) {
            case InstallConsent::Kind::acceptAll:
                return true;
            case InstallConsent::Kind::acceptReviewed:
                if (review.contentHash != consent.reviewedContentHash)
                    throw SkillRegistryError::changedSinceReview();
                return true;
            case InstallConsent::Kind::refuseHigh:
                break;
            }
            return !review.hasHigh();
        };
        return capturing(
            [&] { return Installed{SkillInstaller::install(endpoints, item, root, group, std::nullopt, decide)}; });
    };
    whenFinished(
        &m_store, QtConcurrent::run(userInitiatedPool(), std::move(work)),
        [this, item, enableForTargets, seen, finished = std::move(finished)](const QFuture<Outcome<Installed>>& future) {
            const Outcome<Installed> outcome = future.result();
            m_store.m_installingRegistrySkillIDs.remove(item.id);
            // Remembered before anyone hears of the end, so "已入库" already leads to this folder.
            if (const auto* installed = std::get_if<Installed>(&outcome))
                m_installedPaths.insert(item.id, FileSystem::standardizedPath(installed->path));
            emit m_store.installingRegistrySkillIDsChanged();
            InstallResult result;
            result.review = *seen;
            if (const auto* message = std::get_if<QString>(&outcome)) {
                m_store.setLastErrorMessage(*message);
                result.error = *message;
            } else {
                emit m_store.registrySkillInstalled(item.id);
                m_store.reload();
                // The installed folder's skill, never one found by name: another group may hold a skill of
                // the same directory name, and linking that one would be a plainly wrong result.
                result.skill = installedRegistrySkill(item);
                if (result.skill)
                    result.links = m_store.linkActions().enableInstalled(*result.skill, enableForTargets);
            }
            if (finished)
                finished(result);
        });
    return true;
}

void RegistryActions::reviewRegistrySkill(
    const RegistrySkillItem& item,
    std::function<void(const std::optional<SkillReview>&, const QString& error)> finished) {
    const RegistryEndpoints endpoints = m_store.registryService()->endpoints();
    auto work = [endpoints, item] {
        return capturing([&] { return SkillInstaller::fetchAndReview(endpoints, item); });
    };
    whenFinished(&m_store, QtConcurrent::run(userInitiatedPool(), std::move(work)),
                 [finished = std::move(finished)](const QFuture<Outcome<SkillReview>>& future) {
                     const Outcome<SkillReview> outcome = future.result();
                     if (const auto* message = std::get_if<QString>(&outcome))
                         finished(std::nullopt, *message);
                     else
                         finished(std::get<SkillReview>(outcome), QString());
                 });
}

std::optional<SkillItem> RegistryActions::installedRegistrySkill(const RegistrySkillItem& item) const {
    const auto path = m_installedPaths.constFind(item.id);
    if (path == m_installedPaths.cend())
        return std::nullopt;
    for (const SkillItem& skill : m_store.skills()) {
        if (FileSystem::standardizedPath(skill.sourceURL) == *path)
            return skill;
    }
    return std::nullopt;
}

std::optional<SkillItem> RegistryActions::localSkill(const RegistrySkillItem& item) const {
    if (auto installed = installedRegistrySkill(item))
        return installed;
    for (const SkillItem& skill : m_store.skills()) {
        if (skill.directoryName == item.skillId || skill.name == item.name)
            return skill;
    }
    return std::nullopt;
}
