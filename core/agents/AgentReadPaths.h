#pragma once

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Where Claude Code, Codex and GitHub Copilot CLI keep their own files. Each lets the user move them with a
// variable of its own (CLAUDE_CONFIG_DIR, CODEX_HOME, COPILOT_HOME); unset or empty, the folder under the home is
// meant. Everything that names one of their skills folders or configuration files starts from here, so links,
// statuses, plugins and the command line never disagree about where that is.
struct AgentHomes {
    QString home;                  // absolute, standardised
    QString claudeConfigDirectory; // $CLAUDE_CONFIG_DIR, else <home>/.claude
    QString codexHome;             // $CODEX_HOME, else <home>/.codex
    QString copilotHome;           // $COPILOT_HOME, else <home>/.copilot

    // A home named by a variable. Corvala never creates it: a folder the user named and that is not there is a
    // typo or an unmounted disk, and making it would hide that.
    struct Variable {
        QString name;      // "CODEX_HOME"
        QString value;     // as set
        QString directory; // where it leads, as the agent reads it
        bool exists = false;

        friend bool operator==(const Variable&, const Variable&) = default;
    };
    // The variables that are set and not empty, in a fixed order.
    QList<Variable> variables;

    // `environment` is read as a value so tests can set the variables without touching the process's own. A
    // value is taken as the agents take it: relative from the current directory, "~" not expanded (no shell is
    // in between), and CODEX_HOME canonicalised when it exists.
    static AgentHomes resolve(const QString& homeDirectory, const QProcessEnvironment& environment = {});
    // The variable that names `directory` or a folder it lies in, if any.
    const Variable* variableHolding(const QString& directory) const;
    // The one place that reads this process's environment for them.
    static AgentHomes fromProcess(const QString& homeDirectory);

    QString claudeSkillsDirectory() const;
    QString claudeSettingsFile() const;
    QString codexSkillsDirectory() const;
    QString codexConfigFile() const;

    friend bool operator==(const AgentHomes&, const AgentHomes&) = default;
};

// The folders each built-in agent reads skills from, as the agents document them (the table in
// AgentReadPaths.cpp, one row per agent with where the fact comes from).
namespace AgentReadPaths {

// Absolute folders in the order the agent reads them, the one Corvala links into first. Empty for an id the
// table does not know.
QStringList globalDirectories(const QString& agentID, const AgentHomes& homes);

// Folders inside a project, relative to its root; empty when the agent reads none or the id is unknown.
QStringList projectDirectories(const QString& agentID);

} // namespace AgentReadPaths
