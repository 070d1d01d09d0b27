#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>

// The user typed something we cannot act on: an unknown command or option, a missing value, a SKILL, agent or
// project that names nothing or more than one thing. Reported with exit status 2, never half-acted on.
class UsageError final : public std::exception {
public:
    explicit UsageError(QString message, QStringList candidates = {})
        : m_message(std::move(message))
        , m_candidates(std::move(candidates)) {}

    const QString& message() const { return m_message; }
    // What the user may have meant, or every valid choice when there are few.
    const QStringList& candidates() const { return m_candidates; }
    const char* what() const noexcept override { return "usage error"; }

private:
    QString m_message;
    QStringList m_candidates;
};

// The command cannot go on with what the repository holds (a project list that cannot be read, say). Reported
// like a failed action: the message, exit status 1.
class CommandRefused final : public std::exception {
public:
    explicit CommandRefused(QString message)
        : m_message(std::move(message)) {}

    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return "command refused"; }

private:
    QString m_message;
};

// One option a command accepts: "--name VALUE" / "--name=VALUE" when it takes a value, "--name" otherwise, and
// optionally a one-letter form ("-m VALUE").
struct OptionInfo {
    QString name;
    bool takesValue = false;
    QChar shortName;
    QString valueName; // for the help text: "ID", "DIR"…
    QString help;
};

// The words after the command, split into options and positional arguments. Options may appear anywhere; "--"
// makes everything after it positional, so a skill called "--all" can still be named.
class Arguments {
public:
    // Throws UsageError for an option not in `options` or one that lacks its value.
    static Arguments parse(const QStringList& words, const QList<OptionInfo>& options, const QString& commandName);

    const QStringList& positionals() const { return m_positionals; }
    bool has(const QString& option) const { return m_values.contains(option); }
    // The last value given, or an empty string.
    QString value(const QString& option) const;
    // Every value in order, each split at commas with blanks trimmed and empty pieces dropped:
    // "--agent a,b --agent c" gives a, b, c.
    QStringList listValue(const QString& option) const;

private:
    QStringList m_positionals;
    QHash<QString, QStringList> m_values; // flags hold one empty value per occurrence
};
