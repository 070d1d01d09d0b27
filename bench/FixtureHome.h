#pragma once

#include <QString>
#include <QStringList>

// Writes a realistic home directory for the benchmarks: a repository of `skillCount` skills in groups of 10 to
// 50, the nine built-in agent directories plus two custom agents (registered in the preferences file the
// application reads under this home), about 40 % of the skill/agent pairs linked, a few foreign links, dangling
// links and real directories in the way, five projects with mounts, and small plugin configuration files.
// The same count and seed always give the same tree, so runs compare.
class FixtureHome {
public:
    struct Summary {
        int skills = 0;
        int groups = 0;
        int links = 0;         // links to the skill's own directory, agents and projects together
        int relativeLinks = 0; // of those, links with a relative text
        int foreignLinks = 0;
        int danglingLinks = 0;
        int conflicts = 0; // real directories or files at a link's place
        qint64 skillFileBytes = 0;
        QStringList agentDirectories;   // every agent's skills directory, built-in first
        QStringList projectDirectories; // each project's root
    };

    // `home` must be an empty or missing directory.
    static Summary generate(const QString& home, int skillCount, unsigned seed = 20240611);

    // The fixture for `skillCount` under `parent`, generated on first use and kept for later runs (a marker file
    // tells a complete tree from one a killed run left behind).
    static QString cachedHome(const QString& parent, int skillCount);

    // A SKILL.md of about `lineCount` lines with every block kind the previewer knows.
    static QString longSkillMarkdown(int lineCount);
    // A config.toml with `sectionCount` plugin sections among other tables and comments.
    static QByteArray codexConfig(int sectionCount);
    // The output of `git status --porcelain` with `lineCount` lines of every kind.
    static QString porcelainStatus(int lineCount);
};
