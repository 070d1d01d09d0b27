#pragma once

#include "cli/Arguments.h"

#include <QList>
#include <QString>
#include <QStringList>

class CommandContext;

// One command of the command line: its words, what it accepts, its help, and the function that runs it.
struct CommandInfo {
    QString name;         // "status", or "family sub" such as "project add"
    QString section;      // the heading it is listed under in the overview
    QStringList synopses; // what follows the command's words, one line per form
    QString summary;      // one line for the overview
    QString details;      // a paragraph for the command's own help; may be empty
    QList<OptionInfo> options;
    int minimumPositionals = 0;
    int maximumPositionals = 0; // -1: any number
    bool needsScan = false;     // acts on the skills, so a repository that could not be read is a failure
    bool watches = false;       // the store is built with its directory watcher running
    bool readsGit = false;      // shows or changes the git state: every reload inspects the repository
    bool showsBodies = false;   // prints SKILL.md bodies: the store keeps them
    int (*run)(CommandContext&, const Arguments&) = nullptr;
};

namespace CommandTable {

const QList<CommandInfo>& commands();
// The options every command accepts: --json and --help.
const QList<OptionInfo>& globalOptions();

const CommandInfo* find(const QString& name);
// "project", "agent"…: words that only lead to subcommands (and "root", which is also a command itself).
bool isFamily(const QString& word);
QList<const CommandInfo*> family(const QString& word);
// Every first word, in the overview's order.
QStringList firstWords();

} // namespace CommandTable
