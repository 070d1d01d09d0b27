#pragma once

#include "core/agents/AgentTarget.h"
#include "core/links/SymlinkManager.h"
#include "core/skills/SkillItem.h"

#include <QHash>
#include <QList>
#include <QString>

#include <utility>
#include <vector>

class SymlinkStatusContext;

// One folder an agent reads in which an entry carries a skill's directory name.
struct LoadPlace {
    QString directory;
    // linked: the entry leads to this very skill. linkedElsewhere (with its path) or conflictEntity: something
    // else of the same name, another copy, a foreign link or a real folder.
    SymlinkStatus status;
    bool isOwn = false; // the agent's own folder, the one Corvala links into

    bool loadsSkill() const { return status.isLinkedToSource(); }

    friend bool operator==(const LoadPlace&, const LoadPlace&) = default;
};

// Where one agent will find one skill: every folder it reads that holds the skill's name, in reading order.
struct AgentLoads {
    QList<LoadPlace> places;
    // The agent keeps one skill per real SKILL.md path, so links from several folders to one skill load it once.
    bool byRealPath = false;

    // The places leading to the skill itself.
    qsizetype loadCount() const;
    QStringList loadDirectories() const;
    bool loadsFromOwnFolder() const;
    // Loaded, but only through folders other than the agent's own.
    bool loadsThroughOtherFolder() const { return loadCount() > 0 && !loadsFromOwnFolder(); }
    // Loaded from two folders or more: the agent sees the skill twice. An agent that tells skills apart by their
    // real path loads every link leading to this one folder once, but a different entry of the same name in
    // another folder it reads is a second skill it loads beside this one.
    bool isDuplicate() const;
    // Loaded, while a different entry of the same name sits in another folder the agent reads: which of the two
    // it takes is the agent's choice. Never so for an agent that keeps skills by real path: it takes both.
    bool isShadowed() const;
    // The folders of what the agent loads twice: those leading to the skill, and for an agent keeping skills by
    // real path the other entries of its name too. Empty when it loads the skill once.
    QStringList twiceDirectories() const;
    bool hasWarning() const { return isDuplicate() || isShadowed(); }
    // The first folder other than its own that leads to the skill; empty when there is none.
    QString sharedDirectory() const;

    // The loads of an agent that reads nothing but its own folder, from that folder's status.
    static AgentLoads fromOwnStatus(const AgentTarget& agent, const SymlinkStatus& status);

    friend bool operator==(const AgentLoads&, const AgentLoads&) = default;
};

// The loads of one skill by agent id. Only agents whose other folders hold the skill's name have an entry; the
// others follow from the link status alone (AgentLoads::fromOwnStatus).
using EffectiveRow = QList<std::pair<QString, AgentLoads>>;
// By skill id; skills no agent sees through another folder have no row.
using EffectiveMap = QHash<QString, EffectiveRow>;

// Works out, alongside a pass of link statuses, where each agent finds each skill. A folder several agents read
// is looked at once per skill, and a folder that is some shown agent's own is not looked at again at all: its
// status is the one the pass already has. So with the built-in agents all shown, the whole view costs no system
// call beyond the statuses'.
class EffectiveLoadPass {
public:
    explicit EffectiveLoadPass(const QList<AgentTarget>& agents);

    // `ownStatuses` holds the pass's status of `skill` for each agent, in the agents' order.
    void add(const SkillItem& skill, const QList<SymlinkStatus>& ownStatuses, SymlinkStatusContext& context);

    const EffectiveMap& result() const { return m_result; }
    EffectiveMap takeResult() { return std::move(m_result); }

    // One skill's row without a pass (after a single link changed): every other folder is asked directly.
    // `ownStatuses` as for add.
    static EffectiveRow row(const SkillItem& skill, const QList<AgentTarget>& agents,
                            const QList<SymlinkStatus>& ownStatuses);

private:
    struct Folder {
        AgentTarget target;        // a stand-in target for the folder, for the link status
        qsizetype ownerIndex = -1; // the shown agent whose own folder it is, if any
    };
    struct Reader {
        qsizetype agentIndex;
        std::vector<qsizetype> folders; // indexes into m_folders, own first
        bool byRealPath = false;
    };

    QList<AgentTarget> m_agents;
    std::vector<Folder> m_folders;
    std::vector<Reader> m_readers; // agents that read more than their own folder
    std::vector<SymlinkStatus> m_folderStatuses;
    std::vector<bool> m_folderKnown;
    SymlinkManager m_links;
    EffectiveMap m_result;
};

// The effective loads of `agent` for `skill` from a row (or from the status when the row has none for it).
AgentLoads effectiveLoads(const EffectiveRow* row, const AgentTarget& agent, const SymlinkStatus& ownStatus);

// What enabling `skill` for `agent` would add to `loads`: the agent already finds it through another folder, and
// a link in its own would make it load the skill twice. Empty when that is not so.
QString enablingTwiceNotice(const AgentTarget& agent, const SkillItem& skill, const AgentLoads& loads);

// The shown agents that see each skill mounted into a project twice: those reading both .claude/skills and
// .agents/skills in a project, where the first is a link to the second.
QStringList agentsSeeingMountsTwice(const QList<AgentTarget>& agents);
