#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// Every failure that reaches a user derives from CorvalaError. Typed errors (SymlinkError, GitCommandError, …)
// return the message their owner defines; platform failures keep the operating system's own words.
class CorvalaError : public std::exception {
public:
    ~CorvalaError() override = default;
    virtual QString description() const = 0;
    const char* what() const noexcept override;

private:
    mutable QByteArray m_what;
};

// A failed file-system call. `description()` is the system's text followed by the path it concerned.
class FileSystemError final : public CorvalaError {
public:
    FileSystemError(QString path, int errorNumber);
    FileSystemError(QString path, QString systemDescription);

    const QString& path() const { return m_path; }
    int errorNumber() const { return m_errorNumber; }
    const QString& systemDescription() const { return m_systemDescription; }
    QString description() const override;

private:
    QString m_path;
    int m_errorNumber = 0;
    QString m_systemDescription;
};

// Anything else the platform reports with its own text (JSON writer, process start, …).
class PlatformError final : public CorvalaError {
public:
    explicit PlatformError(QString text)
        : m_text(std::move(text)) {}
    QString description() const override { return m_text; }

private:
    QString m_text;
};

// The text a user sees for anything thrown at the boundary of an action or a worker: a CorvalaError's own
// description, a plain sentence for running out of memory, the library's text for the rest.
QString describeException(const std::exception& error);
