#include "CorvalaError.h"

#include <cstring>

const char* CorvalaError::what() const noexcept {
    if (m_what.isEmpty())
        m_what = description().toUtf8();
    return m_what.constData();
}

FileSystemError::FileSystemError(QString path, int errorNumber)
    : m_path(std::move(path))
    , m_errorNumber(errorNumber)
    , m_systemDescription(QString::fromLocal8Bit(std::strerror(errorNumber))) {}

FileSystemError::FileSystemError(QString path, QString systemDescription)
    : m_path(std::move(path))
    , m_systemDescription(std::move(systemDescription)) {}

QString FileSystemError::description() const {
    if (m_path.isEmpty())
        return m_systemDescription;
    return m_systemDescription + QStringLiteral(": ") + m_path;
}
