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
    QTemporaryDir m_dir;
    QString m_path;
    QByteArray m_oldHome, m_oldConfig, m_oldData;
};
