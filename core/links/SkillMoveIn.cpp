#include "core/links/SkillMoveIn.h"

#include "core/base/CorvalaError.h"
#include "core/fs/FileSystem.h"
#include "core/registry/SkillInstaller.h"
#include "core/skills/SkillContentHash.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QSet>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using FileSystem::FileType;

const QString journalFolder = u".corvala"_s;
const QString journalName = u"move-in-journal.json"_s;

bool holdsSkillFile(const QString& folder) {
    return FileSystem::isRegularFile(folder + u"/SKILL.md"_s);
}

bool isInside(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder + u'/');
}

// Moves a folder or link without ever replacing what is at `to`. Returns false with errno set when the file
// system cannot (EXDEV: another file system).
bool renameNoReplace(const QString& from, const QString& to) {
    const QByteArray a = FileSystem::encodedPath(from);
    const QByteArray b = FileSystem::encodedPath(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: the check and the rename are two steps, which only a concurrent writer
    // at the same new name could come between.
    if (FileSystem::entryType(to) != FileType::notFound) {
        errno = EEXIST;
        return false;
    }
    return ::rename(a.constData(), b.constData()) == 0;
}

void renameOrThrow(const QString& from, const QString& to) {
    if (!renameNoReplace(from, to))
        throw FileSystemError(from, errno);
}

// A link to `target` at `place`: created when nothing is there, put over an old link by renaming a new one onto
// it, so the place never stands empty. Whatever else is at the place stays (rename refuses to replace a folder).
void putLink(const QString& target, const QString& place, const QString& name) {
    if (FileSystem::entryType(place) == FileType::notFound) {
        FileSystem::createSymlink(target, place);
        return;
    }
    const QString temporary = FileSystem::parentPath(place) + u"/.corvala-link-"_s + name;
    if (FileSystem::entryType(temporary) == FileType::symlink)
        FileSystem::removeSymlink(temporary);
    FileSystem::createSymlink(target, temporary);
    if (FileSystem::entryType(place) != FileType::symlink ||
        ::rename(FileSystem::encodedPath(temporary).constData(), FileSystem::encodedPath(place).constData()) != 0) {
        const int error = errno;
        FileSystem::removeSymlink(temporary);
        throw FileSystemError(place, error ? error : EEXIST);
    }
}

// A free name beside the agent folder holding `place`: <parent>/.corvala-set-aside/<agent folder name>/<name>.
QString setAsidePath(const QString& place) {
    const QString agentFolder = FileSystem::parentPath(place);
    const QString folder =
        FileSystem::parentPath(agentFolder) + u"/.corvala-set-aside/"_s + FileSystem::lastPathComponent(agentFolder);
    const QString name = FileSystem::lastPathComponent(place);
    QString candidate = folder + u'/' + name;
    for (int number = 2; FileSystem::entryType(candidate) != FileType::notFound; ++number)
        candidate = folder + u'/' + name + u'-' + QString::number(number);
    return candidate;
}

// Copies `source` in under a dot name beside `destination`, checks the copy's content against the source and
// only then renames it into place. A leftover copy from an interrupted run is ours and is made again.
void copyIn(const QString& source, const QString& destination, const SkillMoveIn::StepObserver& step) {
    const QString staging =
        FileSystem::parentPath(destination) + u"/.corvala-incoming-"_s + FileSystem::lastPathComponent(destination);
    if (FileSystem::entryType(staging) != FileType::notFound)
        FileSystem::removeTree(staging);
    SkillInstaller::FetchedSkill folder;
    folder.directory = source;
    SkillInstaller::copySkill(folder, staging);
    step(0);
    if (SkillContentHash::compute(staging) != SkillContentHash::compute(source)) {
        FileSystem::removeTree(staging);
        throw FileSystemError(
            source, QCoreApplication::translate(
                        "SkillMoveIn", "复制后的内容与原处不一致（含指向技能外的链接或特殊文件？），原处未改动"));
    }
    renameOrThrow(staging, destination);
    step(0);
}

void runItem(const MoveInItem& item, MoveInOutcome& outcome, const SkillMoveIn::StepObserver& step) {
    const QString& destination = item.destination;
    if (item.action == MoveInItem::Action::move || item.action == MoveInItem::Action::copy) {
        const FileType there = FileSystem::entryType(destination);
        if (there == FileType::notFound) {
            if (FileSystem::entryType(item.source) == FileType::notFound)
                throw FileSystemError(item.source, ENOENT);
            FileSystem::createDirectories(FileSystem::parentPath(destination));
            bool moved = false;
            if (item.action == MoveInItem::Action::move) {
                moved = renameNoReplace(item.source, destination);
                if (!moved && errno != EXDEV)
                    throw FileSystemError(item.source, errno);
                if (moved)
                    step(0);
            }
            if (!moved)
                copyIn(item.source, destination, step);
        } else if (there != FileType::directory) {
            throw FileSystemError(destination, EEXIST);
        }
    }
    if (FileSystem::entryType(destination) != FileType::directory)
        throw FileSystemError(destination, ENOENT);

    const QString destinationReal = FileSystem::resolvingSymlinks(destination);
    QString destinationHash;
    bool complete = true;
    for (const MoveInPlace& place : item.places) {
        const QString& path = place.path;
        switch (FileSystem::entryType(path)) {
        case FileType::symlink:
            if (FileSystem::resolvingSymlinks(path) == destinationReal)
                break;
            putLink(destination, path, item.name);
            step(0);
            break;
        case FileType::notFound:
            FileSystem::createSymlink(destination, path);
            step(0);
            break;
        case FileType::directory: {
            if (destinationHash.isEmpty())
                destinationHash = SkillContentHash::compute(destination);
            if (SkillContentHash::compute(path) != destinationHash) {
                outcome.notes.append(QCoreApplication::translate("SkillMoveIn", "内容与仓库中的不同，未改动：") + path);
                complete = false;
                break;
            }
            const QString aside = setAsidePath(path);
            FileSystem::createDirectories(FileSystem::parentPath(aside));
            renameOrThrow(path, aside);
            step(0);
            FileSystem::createSymlink(destination, path);
            step(0);
            // The original of a move across file systems goes once its copy is known to be whole; an identical
            // copy of a skill already in the repository is kept aside, since the user never asked to lose it.
            if (item.action == MoveInItem::Action::move && path == item.source &&
                SkillContentHash::compute(aside) == destinationHash) {
                FileSystem::removeTree(aside);
                step(0);
            } else {
                outcome.notes.append(QCoreApplication::translate("SkillMoveIn", "原目录已移到：") + aside);
            }
            break;
        }
        case FileType::regular:
        case FileType::other:
            outcome.notes.append(QCoreApplication::translate("SkillMoveIn", "不是目录或链接，未改动：") + path);
            complete = false;
            break;
        }
    }
    outcome.done = complete;
}

QJsonObject placeJson(const MoveInPlace& place) {
    const char* kind = place.kind == MoveInPlace::Kind::folder ? "folder"
                       : place.kind == MoveInPlace::Kind::link ? "link"
                                                               : "danglingLink";
    QJsonObject object{{u"agent"_s, place.agentID}, {u"path"_s, place.path}, {u"kind"_s, QString::fromLatin1(kind)}};
    if (!place.linkTarget.isEmpty())
        object.insert(u"linkTarget"_s, place.linkTarget);
    return object;
}

struct Candidate {
    MoveInPlace place;
    QString source;
    QString hash;
};

} // namespace

QString MoveInItem::actionName(Action action) {
    switch (action) {
    case Action::move:
        return u"move"_s;
    case Action::copy:
        return u"copy"_s;
    case Action::skip:
        return u"skip"_s;
    case Action::ask:
        return u"ask"_s;
    }
    return {};
}

QString MoveInItem::actionText(Action action) {
    switch (action) {
    case Action::move:
        return QCoreApplication::translate("MoveInItem", "移入");
    case Action::copy:
        return QCoreApplication::translate("MoveInItem", "复制");
    case Action::skip:
        return QCoreApplication::translate("MoveInItem", "跳过");
    case Action::ask:
        return QCoreApplication::translate("MoveInItem", "询问");
    }
    return {};
}

QJsonObject MoveInItem::toJson() const {
    QJsonArray placeList;
    for (const MoveInPlace& place : places)
        placeList.append(placeJson(place));
    return QJsonObject{{u"name"_s, name},
                       {u"action"_s, actionName(action)},
                       {u"source"_s, source},
                       {u"destination"_s, destination},
                       {u"contentHash"_s, contentHash},
                       {u"places"_s, placeList},
                       {u"reason"_s, reason}};
}

std::optional<MoveInItem> MoveInItem::fromJson(const QJsonObject& object) {
    MoveInItem item;
    item.name = object.value(u"name"_s).toString();
    const QString action = object.value(u"action"_s).toString();
    bool known = false;
    for (const Action candidate : {Action::move, Action::copy, Action::skip, Action::ask}) {
        if (actionName(candidate) == action) {
            item.action = candidate;
            known = true;
        }
    }
    item.source = object.value(u"source"_s).toString();
    item.destination = object.value(u"destination"_s).toString();
    item.contentHash = object.value(u"contentHash"_s).toString();
    item.reason = object.value(u"reason"_s).toString();
    if (!known || item.name.isEmpty() || item.name.contains(u'/') || !object.value(u"places"_s).isArray())
        return std::nullopt;
    for (const QJsonValue& value : object.value(u"places"_s).toArray()) {
        const QJsonObject entry = value.toObject();
        MoveInPlace place;
        place.agentID = entry.value(u"agent"_s).toString();
        place.path = entry.value(u"path"_s).toString();
        place.linkTarget = entry.value(u"linkTarget"_s).toString();
        const QString kind = entry.value(u"kind"_s).toString();
        place.kind = kind == u"folder" ? MoveInPlace::Kind::folder
                     : kind == u"link" ? MoveInPlace::Kind::link
                                       : MoveInPlace::Kind::danglingLink;
        // Only places named by name inside some folder; a journal edited by hand never reaches further.
        if (!place.path.startsWith(u'/') || FileSystem::lastPathComponent(place.path) != item.name)
            return std::nullopt;
        item.places.append(place);
    }
    if (item.action != Action::ask &&
        (!item.destination.startsWith(u'/') || FileSystem::lastPathComponent(item.destination) != item.name))
        return std::nullopt;
    return item;
}

QString SkillMoveIn::journalPath(const QString& root) {
    return root + u'/' + journalFolder + u'/' + journalName;
}

bool SkillMoveIn::isValidGroupName(const QString& group) {
    return !group.isEmpty() && !group.startsWith(u'.') && !group.contains(u'/') && group.trimmed() == group &&
           RegistrySkillItem::isValidSkillId(group);
}

QList<MoveInItem> SkillMoveIn::plan(const QString& root, const QList<AgentTarget>& targets,
                                    const QList<SkillItem>& repositorySkills, const QString& group) {
    const QString rootReal = FileSystem::resolvingSymlinks(root);
    QHash<QString, QString> hashes; // real folder -> content hash
    const auto hashOf = [&hashes](const QString& folder) {
        auto found = hashes.constFind(folder);
        if (found != hashes.constEnd())
            return *found;
        const QString hash = SkillContentHash::compute(folder);
        hashes.insert(folder, hash);
        return hash;
    };

    QMap<QString, QList<Candidate>> candidates;
    QMap<QString, QList<MoveInItem>> asks;
    QSet<QString> listedFolders;
    for (const AgentTarget& target : targets) {
        const QString folder = target.skillsDirectoryURL;
        const QString folderReal = FileSystem::resolvingSymlinks(folder);
        if (!FileSystem::isDirectory(folder) || listedFolders.contains(folderReal) || isInside(folderReal, rootReal))
            continue;
        listedFolders.insert(folderReal);
        std::vector<FileSystem::DirectoryEntry> entries;
        try {
            entries = FileSystem::listDirectory(folder);
        } catch (const FileSystemError&) {
            continue;
        }
        for (const FileSystem::DirectoryEntry& entry : entries) {
            if (target.ignoredEntryNames.contains(entry.name))
                continue;
            const QString path = folder + u'/' + entry.name;
            const FileType type = entry.type == FileType::notFound || entry.type == FileType::other
                                      ? FileSystem::entryType(path)
                                      : entry.type;
            Candidate candidate;
            candidate.place.agentID = target.id;
            candidate.place.path = path;
            if (type == FileType::symlink) {
                const QString resolved = FileSystem::resolvingSymlinks(path);
                if (isInside(resolved, rootReal))
                    continue;
                if (!FileSystem::exists(path)) {
                    MoveInItem item;
                    item.name = entry.name;
                    item.action = MoveInItem::Action::ask;
                    candidate.place.kind = MoveInPlace::Kind::danglingLink;
                    candidate.place.linkTarget = FileSystem::symlinkTarget(path);
                    item.places = {candidate.place};
                    item.reason = QCoreApplication::translate(
                        "SkillMoveIn", "链接指向的位置不存在；它不会被删除，确认不再需要后请自行移除");
                    asks[entry.name].append(item);
                    continue;
                }
                if (!FileSystem::isDirectory(path) || !holdsSkillFile(path))
                    continue;
                candidate.place.kind = MoveInPlace::Kind::link;
                candidate.place.linkTarget = resolved;
                candidate.source = resolved;
            } else if (type == FileType::directory) {
                if (!holdsSkillFile(path))
                    continue;
                candidate.place.kind = MoveInPlace::Kind::folder;
                candidate.source = FileSystem::resolvingSymlinks(path);
            } else {
                continue;
            }
            try {
                candidate.hash = hashOf(candidate.source);
            } catch (const CorvalaError& error) {
                MoveInItem item;
                item.name = entry.name;
                item.places = {candidate.place};
                item.reason = error.description();
                asks[entry.name].append(item);
                continue;
            }
            candidates[entry.name].append(candidate);
        }
    }

    QList<MoveInItem> items;
    QStringList names = candidates.keys();
    for (const QString& name : asks.keys()) {
        if (!names.contains(name))
            names.append(name);
    }
    std::sort(names.begin(), names.end());
    for (const QString& name : std::as_const(names)) {
        QList<const SkillItem*> existing;
        for (const SkillItem& skill : repositorySkills) {
            if (skill.directoryName == name)
                existing.append(&skill);
        }
        // One item per distinct content, in the order the agents were listed.
        QList<QList<Candidate>> clusters;
        for (const Candidate& candidate : candidates.value(name)) {
            auto cluster = std::find_if(clusters.begin(), clusters.end(),
                                        [&](const QList<Candidate>& c) { return c.first().hash == candidate.hash; });
            if (cluster == clusters.end())
                clusters.append({candidate});
            else
                cluster->append(candidate);
        }
        bool nameTaken = false;
        for (const QList<Candidate>& cluster : std::as_const(clusters)) {
            MoveInItem item;
            item.name = name;
            item.contentHash = cluster.first().hash;
            for (const Candidate& candidate : cluster)
                item.places.append(candidate.place);
            const SkillItem* same = nullptr;
            QStringList existingIDs;
            for (const SkillItem* skill : std::as_const(existing)) {
                existingIDs.append(skill->id);
                try {
                    if (!same && hashOf(FileSystem::resolvingSymlinks(skill->sourceURL)) == item.contentHash)
                        same = skill;
                } catch (const CorvalaError&) {
                }
            }
            const QString destination = FileSystem::appendingPath(root, group + u'/' + name);
            if (same) {
                item.action = MoveInItem::Action::skip;
                item.source = same->sourceURL;
                item.destination = same->sourceURL;
                item.reason = QCoreApplication::translate("SkillMoveIn", "仓库中的 ") + same->id +
                              QCoreApplication::translate("SkillMoveIn", " 内容相同");
            } else if (!existing.isEmpty()) {
                item.reason = QCoreApplication::translate("SkillMoveIn", "名称已被仓库中内容不同的技能占用：") +
                              existingIDs.join(u", "_s);
            } else if (nameTaken) {
                item.reason = QCoreApplication::translate("SkillMoveIn", "另一个内容不同的同名副本已按此名移入");
            } else if (FileSystem::entryType(destination) != FileType::notFound) {
                item.reason = QCoreApplication::translate("SkillMoveIn", "目标位置已被占用：") + destination;
            } else {
                nameTaken = true;
                item.destination = destination;
                const auto folder = std::find_if(cluster.begin(), cluster.end(), [](const Candidate& c) {
                    return c.place.kind == MoveInPlace::Kind::folder;
                });
                item.action = folder != cluster.end() ? MoveInItem::Action::move : MoveInItem::Action::copy;
                item.source = folder != cluster.end() ? folder->place.path : cluster.first().source;
            }
            items.append(item);
        }
        items.append(asks.value(name));
    }
    return items;
}

QList<MoveInOutcome> SkillMoveIn::execute(const QString& root, const QList<MoveInItem>& items,
                                          const StepObserver& observer) {
    int stepNumber = 0;
    const StepObserver step = [&](int) {
        ++stepNumber;
        if (observer)
            observer(stepNumber);
    };
    QList<MoveInOutcome> outcomes;
    QJsonArray journalItems;
    for (const MoveInItem& item : items) {
        outcomes.append(MoveInOutcome{item, false, {}, {}});
        if (item.action != MoveInItem::Action::ask)
            journalItems.append(item.toJson());
    }
    if (journalItems.isEmpty())
        return outcomes;
    const QString journal = journalPath(root);
    FileSystem::createDirectories(FileSystem::parentPath(journal));
    // The journal stays inside the repository: a link on its way would carry the write elsewhere.
    for (const QString& path : {FileSystem::parentPath(journal), journal}) {
        if (FileSystem::entryType(path) == FileType::symlink)
            throw FileSystemError(path, QCoreApplication::translate("SkillMoveIn", "是符号链接，拒绝写入"));
    }
    FileSystem::writeFileAtomically(journal, QJsonDocument(QJsonObject{{u"items"_s, journalItems}}).toJson());
    step(0);
    for (MoveInOutcome& outcome : outcomes) {
        if (outcome.item.action == MoveInItem::Action::ask)
            continue;
        try {
            runItem(outcome.item, outcome, step);
        } catch (const CorvalaError& error) {
            outcome.failure = error.description();
        }
    }
    if (::unlink(FileSystem::encodedPath(journal).constData()) != 0 && errno != ENOENT)
        throw FileSystemError(journal, errno);
    return outcomes;
}

QList<MoveInItem> SkillMoveIn::pendingJournal(const QString& root) {
    const QString journal = journalPath(root);
    if (FileSystem::entryType(journal) == FileType::notFound)
        return {};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(FileSystem::readFile(journal), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw FileSystemError(journal, QCoreApplication::translate("SkillMoveIn", "无法解析"));
    QList<MoveInItem> items;
    for (const QJsonValue& value : document.object().value(u"items"_s).toArray()) {
        const std::optional<MoveInItem> item = MoveInItem::fromJson(value.toObject());
        if (!item)
            throw FileSystemError(journal, QCoreApplication::translate("SkillMoveIn", "无法解析"));
        items.append(*item);
    }
    return items;
}

QList<MoveInOutcome> SkillMoveIn::resume(const QString& root, const StepObserver& observer) {
    const QList<MoveInItem> items = pendingJournal(root);
    if (items.isEmpty())
        return {};
    return execute(root, items, observer);
}
