#include "store/MachineActions.h"

#include "core/base/CorvalaError.h"
#include "core/fs/FileSystem.h"
#include "store/SkillsStore.h"

#include <QCoreApplication>
#include <QHostInfo>

#include <cerrno>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Every component below `root` on the way to `path` must be a real folder (or the file itself absent or real).
std::optional<QString> linkOnTheWay(const QString& root, const QString& path) {
    if (!path.startsWith(root + u'/'))
        return std::nullopt;
    QString current = root;
    for (const QString& component : path.mid(root.size() + 1).split(u'/')) {
        current += u'/' + component;
        if (FileSystem::entryType(current) == FileSystem::FileType::symlink)
            return QCoreApplication::translate("MachineActions", "拒绝写入：仓库中的这个位置是符号链接：") + current;
    }
    return std::nullopt;
}

} // namespace

MachineActions::MachineActions(SkillsStore& store)
    : m_store(store) {}

QString MachineActions::machinesFolder(const QString& root) {
    return root + u"/.corvala/machines"_s;
}

QString MachineActions::profilesFolder(const QString& root) {
    return root + u"/.corvala/profiles"_s;
}

QString MachineActions::hostName() {
    QString name = QHostInfo::localHostName().section(u'.', 0, 0);
    return MachineManifest::isValidName(name) ? name : u"machine"_s;
}

MachineManifest MachineActions::capture(const QString& name) const {
    return MachineManifest::capture(name, m_store.allAgentTargets(), m_store.settingsStore()->disabledAgentIDs(),
                                    m_store.skills(), m_store.projects());
}

ActionResult<> MachineActions::write(const MachineManifest& manifest, const QString& file) const {
    const QString root = m_store.skillsRootURL();
    try {
        if (auto refused = linkOnTheWay(root, FileSystem::parentPath(file)))
            return ActionResult<>::failure(*refused);
        FileSystem::createDirectories(FileSystem::parentPath(file));
        if (auto refused = linkOnTheWay(root, file))
            return ActionResult<>::failure(*refused);
        FileSystem::writeFileAtomically(file, manifest.encode(m_store.settingsStore()->homeDirectory()));
    } catch (const CorvalaError& error) {
        return ActionResult<>::failure(error.description());
    }
    return ActionDone{};
}

ActionResult<MachineManifest> MachineActions::read(const QString& file) const {
    try {
        return MachineManifest::decode(FileSystem::readFile(file), m_store.settingsStore()->homeDirectory(), file);
    } catch (const CorvalaError& error) {
        return ActionResult<MachineManifest>::failure(error.description());
    }
}

QList<ManifestChange> MachineActions::plan(const MachineManifest& manifest, bool exact) const {
    return ManifestApplier::plan(manifest, m_store.allAgentTargets(), m_store.skills(), exact);
}

void MachineActions::apply(QList<ManifestChange>& changes) {
    ManifestApplier::apply(changes, m_store.skills());
    m_store.reload();
}

ActionResult<QList<LockImportResult>> MachineActions::importLock(const QString& file, bool dryRun) {
    std::optional<ActionResult<QList<LockImportResult>>> imported;
    try {
        const QList<LockFileEntry> entries = LockFileImport::decode(FileSystem::readFile(file), file);
        imported = LockFileImport::import(m_store.skillsRootURL(), m_store.skills(), entries, dryRun);
    } catch (const CorvalaError& error) {
        imported = ActionResult<QList<LockImportResult>>::failure(error.description());
    }
    if (!dryRun)
        m_store.reload();
    return *imported;
}

QStringList MachineActions::profileNames() const {
    QStringList names;
    try {
        for (const FileSystem::DirectoryEntry& entry :
             FileSystem::listDirectory(profilesFolder(m_store.skillsRootURL()))) {
            if (entry.type == FileSystem::FileType::regular && entry.name.endsWith(u".json"))
                names.append(entry.name.chopped(5));
        }
    } catch (const CorvalaError&) {
    }
    std::sort(names.begin(), names.end());
    return names;
}

QString MachineActions::profilePath(const QString& name) const {
    return profilesFolder(m_store.skillsRootURL()) + u'/' + name + u".json"_s;
}

ActionResult<> MachineActions::deleteProfile(const QString& name) const {
    const QString path = profilePath(name);
    if (FileSystem::entryType(path) != FileSystem::FileType::regular)
        return ActionResult<>::failure(QCoreApplication::translate("MachineActions", "没有这个配置：") + name);
    if (auto refused = linkOnTheWay(m_store.skillsRootURL(), path))
        return ActionResult<>::failure(*refused);
    if (::unlink(FileSystem::encodedPath(path).constData()) != 0)
        return ActionResult<>::failure(FileSystemError(path, errno).description());
    return ActionDone{};
}
