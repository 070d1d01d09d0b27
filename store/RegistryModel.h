#pragma once

#include "core/agents/AgentTarget.h"
#include "core/registry/RegistryClient.h"
#include "core/registry/RegistrySkillItem.h"
#include "core/skills/SkillItem.h"
#include "core/skills/SkillReview.h"
#include "store/ActionResult.h"
#include "store/LinkActions.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class SkillsStore;

// What an install put into the repository: the skill in the folder the installer made (when the reload after it
// lists that folder) and the links made for the chosen agents.
struct RegistryInstall {
    std::optional<SkillItem> skill;
    LinkReport links;

    // The agents that refused the installed skill's link, one per line; nothing when every link was made.
    std::optional<QString> alertText() const { return links.alertText(); }
};

// What the user agreed to about an install's review. The default refuses a skill with any high finding.
struct InstallConsent {
    enum class Kind {
        refuseHigh,     // install only when the review finds nothing high
        acceptAll,      // the user accepted the risk without seeing this fetch's review (`--accept-risk`)
        acceptReviewed, // the user saw a review: install exactly that content, whatever it holds
    };
    Kind kind = Kind::refuseHigh;
    QString reviewedContentHash; // for acceptReviewed
};

// The skills market: what it listed for the chosen board or search, the previews fetched so far, the installs
// running, and the actions that list, preview, review and install. One per store, a child of it
// (`RegistryModel::of`), holding the HTTP client it talks through; the window's views and the command line share it.
class RegistryModel final : public QObject {
    Q_OBJECT

public:
    // Makes the store's model over `client` (borrowed; it must outlive the store), or points the existing one at it.
    static RegistryModel& attach(SkillsStore& store, RegistryClient* client);
    // The store's model; made on first use over a client of its own when none was attached.
    static RegistryModel& of(SkillsStore& store);
    static const RegistryModel& of(const SkillsStore& store) { return of(const_cast<SkillsStore&>(store)); }

    RegistryClient* registryClient() const { return m_client; }

    RegistryLeaderboard leaderboard() const { return m_leaderboard; }
    const QString& searchText() const { return m_searchText; }
    const QList<RegistrySkillItem>& skills() const { return m_skills; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const QSet<QString>& installingIDs() const { return m_installingIDs; }
    // item id -> its SKILL.md as fetched.
    const QHash<QString, QString>& previewMarkdown() const { return m_previewMarkdown; }
    const QSet<QString>& loadingPreviewIDs() const { return m_loadingPreviewIDs; }

    void setLeaderboard(RegistryLeaderboard value);
    void setSearchText(const QString& value);

    // Lists the search's answers, or the board's when the search is blank; `skills` and `errorMessage` take the
    // answer. Nothing happens while a list is loading unless `force`.
    void loadSkills(bool force);
    // Fetches the item's SKILL.md once; every failure reads as "no preview", so a later call tries again.
    void loadPreview(const RegistrySkillItem& item);
    using InstallFinished =
        std::function<void(const ActionResult<RegistryInstall>& result, const std::optional<SkillReview>& review)>;
    // Installs in the background into `group`, then links exactly the installed folder's skill for
    // `enableForTargets` (replacing nothing) and calls `finished` on the main thread with the result and the review
    // of what was fetched, when the fetch got that far (also when the review refused the install). The fetched
    // skill is reviewed before it is copied, and `consent` decides whether it goes on. False, and nothing happens,
    // while the same item is being installed.
    bool install(const RegistrySkillItem& item, const QString& group, const QList<AgentTarget>& enableForTargets,
                 InstallFinished finished = {}, const InstallConsent& consent = {});
    // Fetches the item into a temporary folder and reviews it there, in the background; `finished` gets the
    // review or the error text on the main thread (never after the store is gone). Nothing is installed.
    void review(const RegistrySkillItem& item, std::function<void(const ActionResult<SkillReview>&)> finished);
    // Only the skill this run installed for the item (by the folder the installer returned), if still listed.
    std::optional<SkillItem> installedSkill(const RegistrySkillItem& item) const;
    // What "已入库" leads to: the skill this run installed for the item, else the first skill whose directory name
    // or name matches the item's. For showing and selecting only; nothing is linked through this guess.
    std::optional<SkillItem> localSkill(const RegistrySkillItem& item) const;

    // The market's answers set without a network, for the screenshot tool and the window tests.
    void stageSkills(const QList<RegistrySkillItem>& items) { setSkills(items); }
    void stageErrorMessage(const std::optional<QString>& message) { setErrorMessage(message); }
    void stagePreviewMarkdown(const QString& id, const QString& markdown);
    void stageInstalling(const QString& id, bool installing) { setInstalling(id, installing); }

signals:
    void leaderboardChanged(RegistryLeaderboard leaderboard);
    void searchTextChanged(const QString& text);
    // The whole list was replaced.
    void skillsChanged();
    // After every answer that arrived, also one equal to the list shown.
    void skillsLoaded();
    void loadingChanged(bool loading);
    void errorMessageChanged(const std::optional<QString>& message);
    void installingChanged(const QString& id, bool installing);
    // An install of this entry put its skill into the repository.
    void skillInstalled(const QString& id);
    void previewLoadingChanged(const QString& id, bool loading);
    void previewLoaded(const QString& id);

private:
    RegistryModel(SkillsStore& store, RegistryClient* client);

    void setSkills(const QList<RegistrySkillItem>& value);
    void setLoading(bool value);
    void setErrorMessage(const std::optional<QString>& value);
    void setInstalling(const QString& id, bool installing);
    void setPreviewLoading(const QString& id, bool loading);

    SkillsStore& m_store;
    std::unique_ptr<RegistryClient> m_ownClient; // only when none was attached
    RegistryClient* m_client;
    RegistryLeaderboard m_leaderboard = RegistryLeaderboard::allTime;
    QString m_searchText;
    QList<RegistrySkillItem> m_skills;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    QSet<QString> m_installingIDs;
    QHash<QString, QString> m_previewMarkdown;
    QSet<QString> m_loadingPreviewIDs;
    QHash<QString, QString> m_installedPaths; // registry item id -> folder installed this run
};
