#include "tests/support/LockedDirectory.h"

#include <QFile>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

LockedDirectory::LockedDirectory(QString path)
    : m_path(std::move(path)) {
    const QByteArray native = QFile::encodeName(m_path);
    if (::geteuid() == 0) {
        m_usedImmutableFlag = setImmutable(true);
        m_locked = m_usedImmutableFlag;
        return;
    }
    struct stat info;
    if (::stat(native.constData(), &info) != 0)
        return;
    m_oldMode = info.st_mode & 07777;
    m_locked = ::chmod(native.constData(), 0555) == 0;
}

LockedDirectory::~LockedDirectory() {
    if (!m_locked)
        return;
    if (m_usedImmutableFlag)
        setImmutable(false);
    else
        ::chmod(QFile::encodeName(m_path).constData(), m_oldMode);
}

bool LockedDirectory::setImmutable(bool on) const {
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}
