#pragma once

#include "core/links/MachineManifest.h"
#include "core/registry/LockFileImport.h"
#include "store/ActionResult.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class SkillsStore;

// Carrying what is enabled from one machine to another, and named sets of it (profiles): manifests kept in the
// repository under `.corvala/machines/` and `.corvala/profiles/`, so git carries them. Works on the calling
// thread, reloads the store after a change and answers with an `ActionResult`.
class MachineActions final {
public:
    explicit MachineActions(SkillsStore& store);

    static QString machinesFolder(const QString& root);
    static QString profilesFolder(const QString& root);
    // This computer's host name, made into a valid manifest name.
    static QString hostName();

    MachineManifest capture(const QString& name) const;
    // Writes atomically. Inside the repository, a link on the way to the file is refused, so the manifest never
    // lands outside it.
    ActionResult<> write(const MachineManifest& manifest, const QString& file) const;
    ActionResult<MachineManifest> read(const QString& file) const;

    QList<ManifestChange> plan(const MachineManifest& manifest, bool exact) const;
    void apply(QList<ManifestChange>& changes);

    // Records the sources another installer's lock file names for the skills already in the repository: what
    // became of each entry, or why the file could not be used.
    ActionResult<QList<LockImportResult>> importLock(const QString& file, bool dryRun);

    QStringList profileNames() const;
    QString profilePath(const QString& name) const;
    ActionResult<> deleteProfile(const QString& name) const;

private:
    SkillsStore& m_store;
};
