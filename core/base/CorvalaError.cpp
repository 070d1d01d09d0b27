#include "core/base/CorvalaError.h"

#include <cstring>
#include <new>

#include <QCoreApplication>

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

QString describeException(const std::exception& error) {
    if (const auto* corvala = dynamic_cast<const CorvalaError*>(&error))
        return corvala->description();
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return QCoreApplication::translate("CorvalaError", "内存不足，操作未完成");
    return QCoreApplication::translate("CorvalaError", "操作未完成：") + QString::fromLocal8Bit(error.what());
}
