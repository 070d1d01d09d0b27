#pragma once

#include "core/fs/Paths.h"

#include <QHash>
#include <QString>

#include <deque>
#include <optional>
#include <utility>
#include <vector>

// What one pass of link statuses over many skills may learn once and reuse: each agent or project directory is
// listed once, so a name it does not hold costs no system call and the type of a name it holds comes from the
// listing; and every directory on the way to a link's target is resolved once. The answers are the ones the
// individual lstat and realpath calls would give during the pass. A pass must build a fresh context: it never
// looks again, so it goes stale as soon as anything changes on disk.
//
// With caching off every question goes straight to the kernel; a single status check uses that form, since
// listing a directory to answer one name would cost more than it saves.
class SymlinkStatusContext {
public:
    enum class Caching { on, off };

    explicit SymlinkStatusContext(Caching caching = Caching::on);
    ~SymlinkStatusContext();
    SymlinkStatusContext(const SymlinkStatusContext&) = delete;
    SymlinkStatusContext& operator=(const SymlinkStatusContext&) = delete;

    // The type of `directory`/`name` itself (a final link not followed); notFound when nothing is there or the
    // place cannot be examined.
    FileSystem::FileType entryType(const QString& directory, const QString& name);
    // The text of the link `directory`/`name`, as FileSystem::symlinkTarget reads it; read inside the listed
    // directory where there is one, so thousands of links cost no walk along their whole paths.
    QString linkText(const QString& directory, const QString& name);

    // Where a path really leads: the kernel's resolution when the whole path exists, otherwise the lexical form
    // with its longest existing prefix resolved.
    QString resolvedPath(const QString& path);

    // resolvedPath without any reuse.
    static QString freshlyResolvedPath(const QString& path);

private:
    struct Listing {
        bool trusted = false; // false: ask lstat about each name
        int folder = -1;      // the directory, kept open while the pass runs when `trusted`
        QHash<QString, FileSystem::FileType> types;
    };

    const Listing& listing(const QString& directory);
    // Whether `name` can be looked up in a listing: the last name asked about is remembered.
    bool isListable(const QString& name);
    static Listing readListing(const QString& directory);
    std::optional<QString> realPath(const QString& path);
    QString resolvedThroughParent(const QString& path);
    QString resolvedLexically(const QString& path, bool pathFails);

    Caching m_caching;
    std::deque<Listing> m_listingStorage; // never moves an element, so the pointers below stay valid
    QHash<QString, const Listing*> m_listings;
    std::vector<std::pair<QString, const Listing*>> m_recentDirectories;
    QString m_lastName;
    bool m_lastNameIsPlain = false;
    QHash<QString, std::optional<QString>> m_realPaths; // realpath(3), absent when it failed
    QHash<QString, QString> m_paths;
};
