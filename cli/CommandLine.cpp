#include "cli/CommandLine.h"

#include "cli/CommandContext.h"
#include "cli/CommandTable.h"
#include "cli/Interrupts.h"
#include "cli/JsonForms.h"
#include "core/base/CorvalaError.h"
#include "store/SkillsStore.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

namespace CommandLine {

namespace {

constexpr int usageStatus = 2;
constexpr int shownCandidates = 20;

QString programName() {
    return QStringLiteral("corvala");
}

// "corvala enable SKILL… --agent ID" for each form of the command.
QStringList usageLines(const CommandInfo& entry) {
    QStringList lines;
    for (const QString& synopsis : entry.synopses) {
        QString line = programName() + QLatin1Char(' ') + entry.name;
        if (!synopsis.isEmpty())
            line += QLatin1Char(' ') + synopsis;
        lines.append(line);
    }
    return lines;
}

void printOptions(Output& output, const QList<OptionInfo>& options) {
    TextTable table;
    for (const OptionInfo& option : options) {
        QString spelled;
        if (!option.shortName.isNull())
            spelled = QLatin1Char('-') + option.shortName + QStringLiteral(", ");
        spelled += QStringLiteral("--") + option.name;
        if (option.takesValue)
            spelled += QLatin1Char(' ') + option.valueName;
        table.addRow({spelled, option.help});
    }
    table.print(output, 2);
}

void printOverview(Output& output) {
    output.line(QStringLiteral("corvala — keep the skills of your AI coding agents in one repository and link them "
                               "where each agent looks."));
    output.line();
    output.line(QStringLiteral("Usage: corvala [--json] <command> [arguments]"));
    output.line(QStringLiteral("       corvala                 (no arguments: start the desktop app)"));
    QString section;
    TextTable table;
    const auto flush = [&] {
        if (!table.isEmpty())
            table.print(output, 2);
        table = TextTable();
    };
    for (const CommandInfo& entry : CommandTable::commands()) {
        if (entry.section != section) {
            flush();
            section = entry.section;
            output.line();
            output.line(section + QLatin1Char(':'), Output::Tone::heading);
        }
        const QString synopsis = entry.synopses.first();
        table.addRow({entry.name + (synopsis.isEmpty() ? QString() : QLatin1Char(' ') + synopsis), entry.summary});
    }
    flush();
    output.line();
    output.line(QStringLiteral("Every command takes:"), Output::Tone::heading);
    printOptions(
        output, CommandTable::globalOptions() +
                    QList<OptionInfo>{{QStringLiteral("version"), false, {}, {}, QStringLiteral("print the version")}});
    output.line();
    output.line(QStringLiteral("SKILL is a skill's id (group/directory), or its directory name or name when only one "
                               "skill has it."));
    output.line(QStringLiteral("Exit status: 0 done, 1 the action failed or found problems, 2 the command line was "
                               "wrong. Colour only on a terminal, never with NO_COLOR."));
    output.line(QStringLiteral("Run 'corvala <command> --help' for the details of one command."));
}

void printCommandHelp(Output& output, const CommandInfo& entry) {
    const QStringList lines = usageLines(entry);
    for (qsizetype i = 0; i < lines.size(); ++i)
        output.line((i == 0 ? QStringLiteral("Usage: ") : QStringLiteral("       ")) + lines.at(i));
    output.line();
    QString summary = entry.summary;
    summary[0] = summary.at(0).toUpper();
    output.line(summary + QLatin1Char('.'));
    if (!entry.details.isEmpty())
        output.line(entry.details);
    output.line();
    output.line(QStringLiteral("Options:"), Output::Tone::heading);
    printOptions(output, entry.options + CommandTable::globalOptions());
}

void printFamilyHelp(Output& output, const QString& word) {
    output.line(QStringLiteral("Usage: corvala ") + word + QStringLiteral(" <subcommand> [arguments]"));
    output.line();
    TextTable table;
    for (const CommandInfo* entry : CommandTable::family(word)) {
        const QString synopsis = entry->synopses.first();
        table.addRow({entry->name + (synopsis.isEmpty() ? QString() : QLatin1Char(' ') + synopsis), entry->summary});
    }
    table.print(output, 2);
    output.line();
    output.line(QStringLiteral("Run 'corvala ") + word + QStringLiteral(" <subcommand> --help' for the details."));
}

// Usage errors always explain themselves on standard error; with --json a script also gets a document.
int reportUsageError(Output& output, bool json, const UsageError& error, const QString& helpWords) {
    output.error(programName() + QStringLiteral(": ") + error.message());
    const QStringList& candidates = error.candidates();
    if (!candidates.isEmpty()) {
        output.note(QStringLiteral("Candidates:"));
        for (qsizetype i = 0; i < candidates.size() && i < shownCandidates; ++i)
            output.note(QStringLiteral("  ") + candidates.at(i));
        if (candidates.size() > shownCandidates)
            output.note(QStringLiteral("  … and ") + QString::number(candidates.size() - shownCandidates) +
                        QStringLiteral(" more"));
    }
    output.note(QStringLiteral("Run 'corvala ") + (helpWords.isEmpty() ? QString() : helpWords + QLatin1Char(' ')) +
                QStringLiteral("--help' for usage."));
    if (json) {
        QJsonObject document = JsonForms::action(false, {error.message()});
        document.insert(QStringLiteral("usageError"), true);
        document.insert(QStringLiteral("candidates"), QJsonArray::fromStringList(candidates));
        output.json(QJsonDocument(document));
    }
    return usageStatus;
}

bool isGlobalFlag(const QString& word) {
    return word == QStringLiteral("--json") || word == QStringLiteral("--help") || word == QStringLiteral("-h") ||
           word == QStringLiteral("--version");
}

// The command named by the leading words, with those words (and any global flags among them) taken off `words`.
// Throws UsageError for an unknown command or subcommand. Returns nothing when only help was asked for.
const CommandInfo* takeCommand(QStringList& words, bool& json, bool& help, QString& helpWords, Output& output) {
    bool version = false;
    const auto takeGlobals = [&] {
        while (!words.isEmpty() && isGlobalFlag(words.first())) {
            const QString word = words.takeFirst();
            if (word == QStringLiteral("--json"))
                json = true;
            else if (word == QStringLiteral("--version"))
                version = true;
            else
                help = true;
        }
    };
    takeGlobals();
    if (version) {
        output.line(programName() + QLatin1Char(' ') + QStringLiteral(CORVALA_VERSION));
        return nullptr;
    }
    if (words.isEmpty()) {
        if (help) {
            printOverview(output);
            return nullptr;
        }
        throw UsageError(QStringLiteral("no command given"), CommandTable::firstWords());
    }

    const QString first = words.takeFirst();
    if (first == QStringLiteral("help")) {
        help = true;
        if (words.isEmpty()) {
            printOverview(output);
            return nullptr;
        }
        return takeCommand(words, json, help, helpWords, output);
    }
    if (!CommandTable::isFamily(first)) {
        if (const CommandInfo* entry = CommandTable::find(first))
            return entry;
        throw UsageError(QStringLiteral("unknown command '") + first + QStringLiteral("'"), CommandTable::firstWords());
    }

    takeGlobals();
    helpWords = first;
    QStringList subcommands;
    for (const CommandInfo* entry : CommandTable::family(first)) {
        if (entry->name != first)
            subcommands.append(entry->name.section(QLatin1Char(' '), 1));
    }
    if (words.isEmpty() || words.first().startsWith(QLatin1Char('-'))) {
        // "root" alone is a command of its own; the other families need their subcommand.
        if (const CommandInfo* bare = CommandTable::find(first); bare && !help)
            return bare;
        if (help) {
            printFamilyHelp(output, first);
            return nullptr;
        }
        throw UsageError(QStringLiteral("'") + first + QStringLiteral("' needs a subcommand"), subcommands);
    }
    const QString second = words.takeFirst();
    if (const CommandInfo* entry = CommandTable::find(first + QLatin1Char(' ') + second))
        return entry;
    throw UsageError(QStringLiteral("unknown subcommand '") + second + QStringLiteral("' of '") + first +
                         QStringLiteral("'"),
                     subcommands);
}

int execute(const CommandInfo& entry, const Arguments& arguments, Output& output, bool json) {
    CommandContext context(output, json);
    try {
        // A watching store keeps the bodies too: an edit of a body alone is a change it must notice.
        context.open(entry.watches, {entry.readsGit, entry.showsBodies || entry.watches});
        if (entry.needsScan) {
            // The first reload could not read the repository: acting on an empty list would mislead.
            if (const auto& message = context.store().scanError())
                return context.finishAction({*message});
        }
        return entry.run(context, arguments);
    } catch (const UsageError& error) {
        return reportUsageError(output, json, error, entry.name);
    } catch (const CommandRefused& refused) {
        return context.finishAction({refused.message()});
    } catch (const std::exception& error) {
        // The actions catch their own errors; whatever still arrives here (memory ran out) ends the command
        // with its reason, never with an abort.
        return context.finishAction({describeException(error)});
    }
}

} // namespace

bool wantsCommandLine(int argc, char** argv) {
    if (argc < 2 || !argv[1])
        return false;
    const char* first = argv[1];
    const bool qtWindowOption = first[0] == '-' && first[1] != '-' && std::strlen(first) > 2;
    return !qtWindowOption;
}

int run(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvala"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvala"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVALA_VERSION));

    Output output;
    QStringList words = QCoreApplication::arguments().mid(1);

    bool json = false;
    bool help = false;
    const CommandInfo* entry = nullptr;
    QString helpWords;
    try {
        entry = takeCommand(words, json, help, helpWords, output);
    } catch (const UsageError& error) {
        return reportUsageError(output, json || words.contains(QStringLiteral("--json")), error, helpWords);
    }
    if (!entry)
        return 0;

    Arguments arguments;
    try {
        arguments = Arguments::parse(words, entry->options + CommandTable::globalOptions(), entry->name);
        json = json || arguments.has(QStringLiteral("json"));
        if (help || arguments.has(QStringLiteral("help"))) {
            printCommandHelp(output, *entry);
            return 0;
        }
        const qsizetype count = arguments.positionals().size();
        if (count < entry->minimumPositionals)
            throw UsageError(QStringLiteral("'") + entry->name + QStringLiteral("' needs more arguments"),
                             usageLines(*entry));
        if (entry->maximumPositionals >= 0 && count > entry->maximumPositionals)
            throw UsageError(QStringLiteral("too many arguments for '") + entry->name + QStringLiteral("': ") +
                                 arguments.positionals().mid(entry->maximumPositionals).join(QLatin1Char(' ')),
                             usageLines(*entry));
    } catch (const UsageError& error) {
        return reportUsageError(output, json || words.contains(QStringLiteral("--json")), error, entry->name);
    }
    Interrupts::install();
    const int status = execute(*entry, arguments, output, json);
    if (const int signal = Interrupts::received())
        return 128 + signal;
    return status;
}

} // namespace CommandLine
