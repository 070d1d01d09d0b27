#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Small helpers for tests that work on real files in a temporary directory.
namespace TestSupport {

// The checkout's sibling folder with real-world inputs; empty when it is absent (tests then QSKIP).
QString sharedDirectory();
QString realworldDirectory();

// Creates parent directories as needed. Returns false on failure.
bool writeFile(const QString& path, const QByteArray& content);
QByteArray readFile(const QString& path);
bool makeDirectory(const QString& path);
bool makeSymlink(const QString& target, const QString& linkPath);

// A directory tree summarised as "relative-path -> kind:content/target" lines, links not followed:
// two snapshots compare equal only when nothing in the tree changed.
QStringList snapshotTree(const QString& root);

// Removes `path` and everything below it, links not followed, working on the names' bytes: a name that is not
// UTF-8 cannot be spelled in a QString, so QDir::removeRecursively leaves it and every folder above it behind.
// Folders a test made unreadable are opened up first. Nothing at `path` is success.
bool removeTreeByBytes(const QByteArray& path);

// A QTemporaryDir whose removal goes by bytes, for tests that make names which are not UTF-8.
class TemporaryDir : public QTemporaryDir {
public:
    using QTemporaryDir::QTemporaryDir;
    ~TemporaryDir();
};

} // namespace TestSupport

// A throw-away home directory: HOME, XDG_CONFIG_HOME and XDG_DATA_HOME point into it while it lives.
class FakeHome {
public:
    FakeHome();
    ~FakeHome();
    FakeHome(const FakeHome&) = delete;
    FakeHome& operator=(const FakeHome&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_path; }
    QString filePath(const QString& relative) const { return m_path + QLatin1Char('/') + relative; }

private:
    TestSupport::TemporaryDir m_dir;
    QString m_path;
    QByteArray m_oldHome, m_oldConfig, m_oldData;
};
