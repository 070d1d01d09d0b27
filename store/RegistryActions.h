#pragma once

#include "core/agents/AgentTarget.h"
#include "core/registry/RegistryClient.h"
#include "core/skills/SkillItem.h"
#include "core/skills/SkillReview.h"
#include "store/LinkActions.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class SkillsStore;

// How one install ended: its error, or the skill it put into the repository and the links made for the chosen
// agents.
struct InstallResult {
    std::optional<QString> error;
    // The review of what was fetched, when the fetch got that far (also when the review refused the install).
    std::optional<SkillReview> review;
    // The skill in the folder the installer made, when the reload after it lists that folder.
    std::optional<SkillItem> skill;
    LinkReport links;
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

// The skills market: listing, previews and installing into the repository.
class RegistryActions {
public:
    explicit RegistryActions(SkillsStore& store)
        : m_store(store) {}

    void loadRegistrySkills(bool force);
    void loadRegistryPreview(const RegistrySkillItem& item);
    // Installs in the background into `group`, then links exactly the installed folder's skill for
    // `enableForTargets` (replacing nothing) and calls `finished` on the main thread. Failures also reach
    // `lastErrorMessage`. False, and nothing happens, while the same item is being installed.
    // The fetched skill is reviewed before it is copied, and `consent` decides whether it goes on.
    bool installRegistrySkill(const RegistrySkillItem& item, const QString& group,
                              const QList<AgentTarget>& enableForTargets,
                              std::function<void(const InstallResult&)> finished = {},
                              const InstallConsent& consent = {});
    // Fetches the item into a temporary folder and reviews it there, in the background; `finished` gets the
    // review or the error text on the main thread (never after the store is gone). Nothing is installed.
    void reviewRegistrySkill(const RegistrySkillItem& item,
                             std::function<void(const std::optional<SkillReview>&, const QString& error)> finished);
    // Only the skill this run installed for the item (by the folder the installer returned), if still listed.
    std::optional<SkillItem> installedRegistrySkill(const RegistrySkillItem& item) const;
    // What "已入库" leads to: the skill this run installed for the item, else the first skill whose directory name
    // or name matches the item's. For showing and selecting only; nothing is linked through this guess.
    std::optional<SkillItem> localSkill(const RegistrySkillItem& item) const;

private:
    SkillsStore& m_store;
    QHash<QString, QString> m_installedPaths; // registry item id -> folder installed this run
};
