#pragma once

#include "core/agents/AgentTarget.h"
#include "core/config/ProjectItem.h"
#include "core/skills/SkillItem.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// What one agent has enabled on a machine.
struct ManifestAgent {
    QString id;
    QString folder; // absolute
    bool hidden = false;
    // Set for a custom agent: its whole definition, so another machine can add it.
    std::optional<AgentTarget> custom;
    QStringList skills; // "group/directory", sorted
    // The agent's own switches Corvala set. Reserved: nothing writes them yet, and apply leaves them alone.
    QJsonObject switches;

    friend bool operator==(const ManifestAgent&, const ManifestAgent&) = default;
};

struct ManifestProject {
    QString path; // absolute
    QStringList skills;

    friend bool operator==(const ManifestProject&, const ManifestProject&) = default;
};

// What is enabled where on one machine: the links in every agent folder and the project mounts that lead into the
// repository. Written as JSON with paths under the home as "~/…", so it reads the same on a machine where the
// home has another name.
struct MachineManifest {
    QString name;
    QList<ManifestAgent> agents;
    QList<ManifestProject> projects;

    static constexpr int formatVersion = 1;

    // Every target (shown or hidden) and every saved project, with the skills linked there.
    static MachineManifest capture(const QString& name, const QList<AgentTarget>& targets,
                                   const QSet<QString>& hiddenIDs, const QList<SkillItem>& skills,
                                   const QList<ProjectItem>& projects);

    QByteArray encode(const QString& home) const;
    // Throws FileSystemError naming `path` when the bytes are not a manifest of a version this reads.
    static MachineManifest decode(const QByteArray& bytes, const QString& home, const QString& path);

    // A plain visible file name, as a skill id is: what a machine or profile may be called.
    static bool isValidName(const QString& name);

    friend bool operator==(const MachineManifest&, const MachineManifest&) = default;
};

// One thing applying a manifest does, or cannot do.
struct ManifestChange {
    enum class Kind {
        link,         // a link to make
        relink,       // a link to another repository skill of the same folder name, replaced
        unlink,       // a link into the repository the manifest does not name (--exact only)
        conflict,     // a real folder or a link the user made is in the way: left alone
        missingSkill, // the repository has no such skill
        missingPlace, // the project folder or the agent is not on this machine
    };

    Kind kind = Kind::link;
    QString place; // the agent id, or the project path
    bool isProject = false;
    QString skill; // "group/directory"
    QString path;  // the link place
    QString message;
    bool done = false;
    QString failure;

    static QString kindName(Kind kind);
    bool isProblem() const {
        return kind == Kind::conflict || kind == Kind::missingSkill || kind == Kind::missingPlace;
    }
};

// Makes the links and mounts match a manifest. Only links are made or removed; a link is removed only when it
// leads to a repository skill (Corvala's own kind) and only when asked for exactness.
class ManifestApplier {
public:
    static QList<ManifestChange> plan(const MachineManifest& manifest, const QList<AgentTarget>& targets,
                                      const QList<SkillItem>& skills, bool exact);
    // Carries out the link, relink and unlink changes; marks each done or gives its failure.
    static void apply(QList<ManifestChange>& changes, const QList<SkillItem>& skills);
};
