#include "store/RegistryModel.h"

#include "core/fs/Paths.h"
#include "core/registry/SkillInstaller.h"
#include "store/BackgroundWork.h"
#include "store/SkillsStore.h"

#include <QtConcurrent/QtConcurrentRun>

using namespace BackgroundWork;

namespace {

const char* const modelName = "corvalaRegistryModel";

// The folder an install created.
struct Installed {
    QString path;
};

} // namespace

RegistryModel& RegistryModel::attach(SkillsStore& store, RegistryClient* client) {
    if (auto* model = store.findChild<RegistryModel*>(QLatin1String(modelName), Qt::FindDirectChildrenOnly)) {
        model->m_client = client;
        model->m_ownClient.reset();
        return *model;
    }
    return *new RegistryModel(store, client);
}

RegistryModel& RegistryModel::of(SkillsStore& store) {
    if (auto* model = store.findChild<RegistryModel*>(QLatin1String(modelName), Qt::FindDirectChildrenOnly))
        return *model;
    return *new RegistryModel(store, nullptr);
}

RegistryModel::RegistryModel(SkillsStore& store, RegistryClient* client)
    : QObject(&store)
    , m_store(store)
    , m_client(client) {
    setObjectName(QLatin1String(modelName));
    if (!m_client) {
        // The mirrors the user chose in the preferences, each under its environment variable.
        m_ownClient = std::make_unique<RegistryClient>(nullptr,
                                                       RegistryEndpoints::resolve(store.settingsStore()->mirrors()));
        m_client = m_ownClient.get();
    }
}

void RegistryModel::setLeaderboard(RegistryLeaderboard value) {
    if (m_leaderboard == value)
        return;
    m_leaderboard = value;
    emit leaderboardChanged(value);
}

void RegistryModel::setSearchText(const QString& value) {
    if (m_searchText == value)
        return;
    m_searchText = value;
    emit searchTextChanged(value);
}

void RegistryModel::setSkills(const QList<RegistrySkillItem>& value) {
    if (m_skills == value)
        return;
    m_skills = value;
    emit skillsChanged();
}

void RegistryModel::setLoading(bool value) {
    if (m_isLoading == value)
        return;
    m_isLoading = value;
    emit loadingChanged(value);
}

void RegistryModel::setErrorMessage(const std::optional<QString>& value) {
    if (m_errorMessage == value)
        return;
    m_errorMessage = value;
    emit errorMessageChanged(value);
}

void RegistryModel::setInstalling(const QString& id, bool installing) {
    if (m_installingIDs.contains(id) == installing)
        return;
    if (installing)
        m_installingIDs.insert(id);
    else
        m_installingIDs.remove(id);
    emit installingChanged(id, installing);
}

void RegistryModel::setPreviewLoading(const QString& id, bool loading) {
    if (m_loadingPreviewIDs.contains(id) == loading)
        return;
    if (loading)
        m_loadingPreviewIDs.insert(id);
    else
        m_loadingPreviewIDs.remove(id);
    emit previewLoadingChanged(id, loading);
}

void RegistryModel::stagePreviewMarkdown(const QString& id, const QString& markdown) {
    if (m_previewMarkdown.value(id) == markdown && m_previewMarkdown.contains(id))
        return;
    m_previewMarkdown.insert(id, markdown);
    emit previewLoaded(id);
}

void RegistryModel::loadSkills(bool force) {
    if (!force && m_isLoading)
        return;
    const QString query = m_searchText.trimmed();
    setLoading(true);
    setErrorMessage(std::nullopt);
    const QFuture<QList<RegistrySkillItem>> request =
        query.isEmpty() ? m_client->fetchLeaderboard(m_leaderboard, 0) : m_client->search(query, 30);
    whenFinished(this, request, [this](const QFuture<QList<RegistrySkillItem>>& future) {
        const auto outcome = settled(future);
        if (!outcome) {
            setLoading(false);
            return;
        }
        if (const auto* message = std::get_if<QString>(&*outcome)) {
            setLoading(false);
            setErrorMessage(*message);
            return;
        }
        setSkills(std::get<QList<RegistrySkillItem>>(*outcome));
        setLoading(false);
        emit skillsLoaded();
    });
}

void RegistryModel::loadPreview(const RegistrySkillItem& item) {
    if (m_previewMarkdown.contains(item.id) || m_loadingPreviewIDs.contains(item.id))
        return;
    setPreviewLoading(item.id, true);
    const QString id = item.id;
    whenFinished(this, m_client->fetchPreviewMarkdown(item), [this, id](const QFuture<std::optional<QString>>& future) {
        // Every failure reads as "no preview", so the next selection of the item tries again.
        const auto outcome = settled(future);
        const std::optional<QString> markdown = outcome && std::holds_alternative<std::optional<QString>>(*outcome)
                                                    ? std::get<std::optional<QString>>(*outcome)
                                                    : std::nullopt;
        if (markdown && !m_previewMarkdown.contains(id))
            m_previewMarkdown.insert(id, *markdown);
        setPreviewLoading(id, false);
        if (markdown)
            emit previewLoaded(id);
    });
}

bool RegistryModel::install(const RegistrySkillItem& item, const QString& group,
                            const QList<AgentTarget>& enableForTargets, InstallFinished finished,
                            const InstallConsent& consent) {
    if (m_installingIDs.contains(item.id))
        return false;
    setInstalling(item.id, true);
    const QString root = m_store.skillsRootURL();
    // The endpoints are copied so that the background work never holds the client itself.
    const RegistryEndpoints endpoints = m_client->endpoints();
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
    whenFinished(this, QtConcurrent::run(userInitiatedPool(), std::move(work)),
                 [this, item, enableForTargets, seen,
                  finished = std::move(finished)](const QFuture<Outcome<Installed>>& future) {
                     const Outcome<Installed> outcome = future.result();
                     // Remembered before anyone hears of the end, so "已入库" already leads to this folder.
                     if (const auto* installed = std::get_if<Installed>(&outcome))
                         m_installedPaths.insert(item.id, FileSystem::standardizedPath(installed->path));
                     setInstalling(item.id, false);
                     if (const auto* message = std::get_if<QString>(&outcome)) {
                         if (finished)
                             finished(ActionResult<RegistryInstall>::failure(*message), *seen);
                         return;
                     }
                     emit skillInstalled(item.id);
                     m_store.reload();
                     // The installed folder's skill, never one found by name: another group may hold a skill of the
                     // same directory name, and linking that one would be a plainly wrong result.
                     RegistryInstall result;
                     result.skill = installedSkill(item);
                     if (result.skill)
                         result.links = m_store.linkActions().enableInstalled(*result.skill, enableForTargets);
                     if (finished)
                         finished(result, *seen);
                 });
    return true;
}

void RegistryModel::review(const RegistrySkillItem& item,
                           std::function<void(const ActionResult<SkillReview>&)> finished) {
    const RegistryEndpoints endpoints = m_client->endpoints();
    auto work = [endpoints, item] {
        return capturing([&] { return SkillInstaller::fetchAndReview(endpoints, item); });
    };
    whenFinished(this, QtConcurrent::run(userInitiatedPool(), std::move(work)),
                 [finished = std::move(finished)](const QFuture<Outcome<SkillReview>>& future) {
                     const Outcome<SkillReview> outcome = future.result();
                     if (const auto* message = std::get_if<QString>(&outcome))
                         finished(ActionResult<SkillReview>::failure(*message));
                     else
                         finished(std::get<SkillReview>(outcome));
                 });
}

std::optional<SkillItem> RegistryModel::installedSkill(const RegistrySkillItem& item) const {
    const auto path = m_installedPaths.constFind(item.id);
    if (path == m_installedPaths.cend())
        return std::nullopt;
    for (const SkillItem& skill : m_store.skills()) {
        if (FileSystem::standardizedPath(skill.sourceURL) == *path)
            return skill;
    }
    return std::nullopt;
}

std::optional<SkillItem> RegistryModel::localSkill(const RegistrySkillItem& item) const {
    if (auto installed = installedSkill(item))
        return installed;
    for (const SkillItem& skill : m_store.skills()) {
        if (skill.directoryName == item.skillId || skill.name == item.name)
            return skill;
    }
    return std::nullopt;
}
