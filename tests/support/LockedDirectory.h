#pragma once

#include <QString>

// Makes a real directory refuse every change to its entries (creating, removing, renaming) while this lives.
// Root ignores permission bits, so as root the directory is marked immutable instead; when neither works on
// this file system `isLocked()` is false and the test should skip.
class LockedDirectory {
public:
    explicit LockedDirectory(QString path);
    ~LockedDirectory();
    LockedDirectory(const LockedDirectory&) = delete;
    LockedDirectory& operator=(const LockedDirectory&) = delete;

    bool isLocked() const { return m_locked; }

private:
    bool setImmutable(bool on) const;

    QString m_path;
    bool m_locked = false;
    bool m_usedImmutableFlag = false;
    unsigned m_oldMode = 0;
};
