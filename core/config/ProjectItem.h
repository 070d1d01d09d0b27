#pragma once

#include <QHash>
#include <QMetaType>
#include <QString>

// One saved local project directory. `id` and `path` are the same absolute, lexically standardised path.
struct ProjectItem {
    QString id;
    QString name;
    QString path;

    ProjectItem() = default;
    // From a directory path: standardised; no check that it exists.
    explicit ProjectItem(const QString& url);
    ProjectItem(QString id, QString name, QString path);

    QString url() const { return path; }
    QString agentsSkillsURL() const;
    QString claudeSkillsURL() const;
    QString gitExcludeURL() const;
    // Something exists at <path>/.git: a directory, or a file as in a linked work tree (links followed).
    bool hasGitRepository() const;

    friend bool operator==(const ProjectItem&, const ProjectItem&) = default;
};

size_t qHash(const ProjectItem& project, size_t seed = 0) noexcept;

Q_DECLARE_METATYPE(ProjectItem)
