#include "core/links/MachineManifest.h"

#include "core/base/CorvalaError.h"
#include "core/fs/Paths.h"
#include "core/links/SymlinkManager.h"
#include "core/registry/RegistrySkillItem.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString homeRelative(const QString& path, const QString& home) {
    if (path == home)
        return u"~"_s;
    if (path.startsWith(home + u'/'))
        return u"~/"_s + path.mid(home.size() + 1);
    return path;
}

QString expanded(const QString& path, const QString& home) {
    if (path == u"~")
        return home;
    if (path.startsWith(u"~/"))
        return FileSystem::appendingPath(home, path.mid(2));
    return FileSystem::standardizedPath(path);
}

QStringList linkedSkills(const QList<SkillItem>& skills, const AgentTarget& target) {
    SymlinkManager links;
    QStringList ids;
    for (const SkillItem& skill : skills) {
        if (links.status(skill, target).kind == SymlinkStatus::Kind::linked)
            ids.append(skill.id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

QStringList stringList(const QJsonValue& value, bool* ok) {
    QStringList list;
    if (!value.isUndefined() && !value.isArray())
        *ok = false;
    for (const QJsonValue& entry : value.toArray()) {
        if (!entry.isString())
            *ok = false;
        list.append(entry.toString());
    }
    return list;
}

bool isSkillID(const QString& id) {
    const QStringList parts = id.split(u'/');
    return parts.size() == 2 && RegistrySkillItem::isValidSkillId(parts[0]) &&
           RegistrySkillItem::isValidSkillId(parts[1]);
}

// Where links for one place of the manifest go here, and what Corvala may touch there.
void planPlace(QList<ManifestChange>& changes, const AgentTarget& target, const QString& place, bool isProject,
               const QStringList& wanted, const QHash<QString, const SkillItem*>& byID,
               const QHash<QString, const SkillItem*>& byRealPath, bool exact) {
    const SymlinkManager links;
    const auto change = [&](ManifestChange::Kind kind, const QString& skill, const QString& path,
                            const QString& message = {}) {
        ManifestChange entry;
        entry.kind = kind;
        entry.place = place;
        entry.isProject = isProject;
        entry.skill = skill;
        entry.path = path;
        entry.message = message;
        changes.append(entry);
    };
    QSet<QString> wantedNames;
    for (const QString& id : wanted) {
        const SkillItem* skill = byID.value(id);
        const QString path = target.skillsDirectoryURL + u'/' + id.section(u'/', 1);
        if (!skill) {
            change(ManifestChange::Kind::missingSkill, id, path,
                   QCoreApplication::translate("MachineManifest", "仓库中没有这个技能"));
            continue;
        }
        wantedNames.insert(skill->directoryName);
        const SymlinkStatus status = links.status(*skill, target);
        switch (status.kind) {
        case SymlinkStatus::Kind::linked:
            break;
        case SymlinkStatus::Kind::notLinked:
            change(ManifestChange::Kind::link, id, path);
            break;
        case SymlinkStatus::Kind::conflictEntity:
            change(ManifestChange::Kind::conflict, id, path,
                   QCoreApplication::translate("MachineManifest", "实体目录冲突：这里有真实的文件或目录，未改动"));
            break;
        case SymlinkStatus::Kind::linkedElsewhere:
            if (byRealPath.contains(FileSystem::resolvingSymlinks(path)))
                change(ManifestChange::Kind::relink, id, path,
                       QCoreApplication::translate("MachineManifest", "原链接指向仓库中的另一个同名技能"));
            else
                change(ManifestChange::Kind::conflict, id, path,
                       QCoreApplication::translate("MachineManifest", "指向其他源：") + status.path +
                           QCoreApplication::translate("MachineManifest", "，这是用户自己的链接，未改动"));
            break;
        case SymlinkStatus::Kind::danglingLink:
            // A link that leads nowhere is still the user's: reported, removed only on its own confirmation.
            change(ManifestChange::Kind::conflict, id, path,
                   QCoreApplication::translate("MachineManifest", "链接失效：") + status.path +
                       QCoreApplication::translate("MachineManifest", "，未改动"));
            break;
        }
    }
    if (!exact || !FileSystem::isDirectory(target.skillsDirectoryURL))
        return;
    std::vector<FileSystem::DirectoryEntry> entries;
    try {
        entries = FileSystem::listDirectory(target.skillsDirectoryURL);
    } catch (const FileSystemError&) {
        return;
    }
    for (const FileSystem::DirectoryEntry& entry : entries) {
        const QString path = target.skillsDirectoryURL + u'/' + entry.name;
        if (wantedNames.contains(entry.name) || target.ignoredEntryNames.contains(entry.name) ||
            FileSystem::entryType(path) != FileSystem::FileType::symlink)
            continue;
        if (const SkillItem* skill = byRealPath.value(FileSystem::resolvingSymlinks(path)))
            change(ManifestChange::Kind::unlink, skill->id, path);
    }
}

} // namespace

MachineManifest MachineManifest::capture(const QString& name, const QList<AgentTarget>& targets,
                                         const QSet<QString>& hiddenIDs, const QList<SkillItem>& skills,
                                         const QList<ProjectItem>& projects) {
    MachineManifest manifest;
    manifest.name = name;
    for (const AgentTarget& target : targets) {
        ManifestAgent agent;
        agent.id = target.id;
        agent.folder = target.skillsDirectoryURL;
        agent.hidden = hiddenIDs.contains(target.id);
        if (target.isCustom)
            agent.custom = target;
        agent.skills = linkedSkills(skills, target);
        manifest.agents.append(agent);
    }
    const SymlinkManager links;
    for (const ProjectItem& project : projects) {
        ManifestProject entry;
        entry.path = project.path;
        entry.skills = linkedSkills(skills, links.projectAgentTarget(project));
        manifest.projects.append(entry);
    }
    std::sort(manifest.projects.begin(), manifest.projects.end(),
              [](const ManifestProject& a, const ManifestProject& b) { return a.path < b.path; });
    return manifest;
}

QByteArray MachineManifest::encode(const QString& home) const {
    QJsonArray agentList;
    for (const ManifestAgent& agent : agents) {
        QJsonObject object{{u"id"_s, agent.id},
                           {u"folder"_s, homeRelative(agent.folder, home)},
                           {u"hidden"_s, agent.hidden},
                           {u"skills"_s, QJsonArray::fromStringList(agent.skills)},
                           {u"switches"_s, agent.switches}};
        if (agent.custom) {
            QStringList reads;
            for (const QString& folder : agent.custom->extraReadDirectoryURLs)
                reads.append(homeRelative(folder, home));
            QStringList ignored(agent.custom->ignoredEntryNames.begin(), agent.custom->ignoredEntryNames.end());
            std::sort(ignored.begin(), ignored.end());
            object.insert(u"custom"_s, QJsonObject{{u"displayName"_s, agent.custom->displayName},
                                                   {u"shortLabel"_s, agent.custom->shortLabel},
                                                   {u"ignoredEntryNames"_s, QJsonArray::fromStringList(ignored)},
                                                   {u"reads"_s, QJsonArray::fromStringList(reads)}});
        }
        agentList.append(object);
    }
    QJsonArray projectList;
    for (const ManifestProject& project : projects) {
        projectList.append(QJsonObject{{u"path"_s, homeRelative(project.path, home)},
                                       {u"skills"_s, QJsonArray::fromStringList(project.skills)}});
    }
    const QJsonObject document{{u"format"_s, u"corvala-machine"_s},
                               {u"version"_s, formatVersion},
                               {u"name"_s, name},
                               {u"agents"_s, agentList},
                               {u"projects"_s, projectList}};
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

MachineManifest MachineManifest::decode(const QByteArray& bytes, const QString& home, const QString& path) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw FileSystemError(path,
                              QCoreApplication::translate("MachineManifest", "不是 JSON 对象：") + error.errorString());
    const QJsonObject object = document.object();
    if (object.value(u"format"_s) != u"corvala-machine"_s || object.value(u"version"_s).toInt() != formatVersion)
        throw FileSystemError(path, QCoreApplication::translate("MachineManifest", "不是这个版本能读的机器清单"));
    bool ok = object.value(u"agents"_s).isArray() && object.value(u"projects"_s).isArray();
    MachineManifest manifest;
    manifest.name = object.value(u"name"_s).toString();
    for (const QJsonValue& value : object.value(u"agents"_s).toArray()) {
        const QJsonObject entry = value.toObject();
        ManifestAgent agent;
        agent.id = entry.value(u"id"_s).toString();
        agent.folder = expanded(entry.value(u"folder"_s).toString(), home);
        agent.hidden = entry.value(u"hidden"_s).toBool();
        agent.skills = stringList(entry.value(u"skills"_s), &ok);
        agent.switches = entry.value(u"switches"_s).toObject();
        if (entry.value(u"custom"_s).isObject()) {
            const QJsonObject custom = entry.value(u"custom"_s).toObject();
            AgentTarget target;
            target.id = agent.id;
            target.isCustom = true;
            target.skillsDirectoryURL = agent.folder;
            target.displayName = custom.value(u"displayName"_s).toString();
            target.shortLabel = custom.value(u"shortLabel"_s).toString();
            const QStringList ignored = stringList(custom.value(u"ignoredEntryNames"_s), &ok);
            target.ignoredEntryNames = QSet<QString>(ignored.begin(), ignored.end());
            for (const QString& folder : stringList(custom.value(u"reads"_s), &ok))
                target.extraReadDirectoryURLs.append(expanded(folder, home));
            agent.custom = target;
        }
        ok = ok && !agent.id.isEmpty() && agent.folder.startsWith(u'/') &&
             std::all_of(agent.skills.begin(), agent.skills.end(), isSkillID);
        manifest.agents.append(agent);
    }
    for (const QJsonValue& value : object.value(u"projects"_s).toArray()) {
        const QJsonObject entry = value.toObject();
        ManifestProject project;
        project.path = expanded(entry.value(u"path"_s).toString(), home);
        project.skills = stringList(entry.value(u"skills"_s), &ok);
        ok =
            ok && project.path.startsWith(u'/') && std::all_of(project.skills.begin(), project.skills.end(), isSkillID);
        manifest.projects.append(project);
    }
    if (!ok)
        throw FileSystemError(path, QCoreApplication::translate("MachineManifest", "机器清单中有无法识别的条目"));
    return manifest;
}

bool MachineManifest::isValidName(const QString& name) {
    return RegistrySkillItem::isValidSkillId(name) && name.trimmed() == name;
}

QString ManifestChange::kindName(Kind kind) {
    switch (kind) {
    case Kind::link:
        return u"link"_s;
    case Kind::relink:
        return u"relink"_s;
    case Kind::unlink:
        return u"unlink"_s;
    case Kind::conflict:
        return u"conflict"_s;
    case Kind::missingSkill:
        return u"missingSkill"_s;
    case Kind::missingPlace:
        return u"missingPlace"_s;
    }
    return {};
}

QList<ManifestChange> ManifestApplier::plan(const MachineManifest& manifest, const QList<AgentTarget>& targets,
                                            const QList<SkillItem>& skills, bool exact) {
    QHash<QString, const SkillItem*> byID;
    QHash<QString, const SkillItem*> byRealPath;
    for (const SkillItem& skill : skills) {
        byID.insert(skill.id, &skill);
        byRealPath.insert(FileSystem::resolvingSymlinks(skill.sourceURL), &skill);
    }
    QList<ManifestChange> changes;
    for (const ManifestAgent& agent : manifest.agents) {
        auto found =
            std::find_if(targets.begin(), targets.end(), [&](const AgentTarget& t) { return t.id == agent.id; });
        std::optional<AgentTarget> target;
        if (found != targets.end())
            target = *found;
        else if (agent.custom)
            target = *agent.custom;
        if (!target) {
            if (!agent.skills.isEmpty()) {
                ManifestChange missing;
                missing.kind = ManifestChange::Kind::missingPlace;
                missing.place = agent.id;
                missing.path = agent.folder;
                missing.message = QCoreApplication::translate("ManifestApplier", "这台电脑上没有这个智能体");
                changes.append(missing);
            }
            continue;
        }
        planPlace(changes, *target, agent.id, false, agent.skills, byID, byRealPath, exact);
    }
    const SymlinkManager links;
    for (const ManifestProject& project : manifest.projects) {
        if (!FileSystem::isDirectory(project.path)) {
            if (!project.skills.isEmpty()) {
                ManifestChange missing;
                missing.kind = ManifestChange::Kind::missingPlace;
                missing.place = project.path;
                missing.isProject = true;
                missing.path = project.path;
                missing.message = QCoreApplication::translate("ManifestApplier", "项目目录不存在");
                changes.append(missing);
            }
            continue;
        }
        planPlace(changes, links.projectAgentTarget(ProjectItem(project.path)), project.path, true, project.skills,
                  byID, byRealPath, exact);
    }
    return changes;
}

void ManifestApplier::apply(QList<ManifestChange>& changes, const QList<SkillItem>& skills) {
    QHash<QString, const SkillItem*> byID;
    for (const SkillItem& skill : skills)
        byID.insert(skill.id, &skill);
    SymlinkManager links;
    for (ManifestChange& change : changes) {
        if (change.isProblem())
            continue;
        try {
            if (change.kind == ManifestChange::Kind::unlink) {
                links.safelyRemoveSymlink(change.path);
            } else {
                const SkillItem* skill = byID.value(change.skill);
                if (!skill)
                    continue;
                // Only a link into the repository is replaced: the plan made a foreign link a conflict, and
                // enable refuses anything that is not a link.
                AgentTarget target;
                target.skillsDirectoryURL = FileSystem::parentPath(change.path);
                links.enable(*skill, target, change.kind == ManifestChange::Kind::relink);
                if (change.isProject)
                    links.ensureClaudeCompatibilitySymlink(ProjectItem(change.place));
            }
            change.done = true;
        } catch (const CorvalaError& error) {
            change.failure = error.description();
        }
    }
}
