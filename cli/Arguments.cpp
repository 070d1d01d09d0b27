#include "cli/Arguments.h"

#include <optional>

namespace {

const OptionInfo* findLong(const QList<OptionInfo>& options, QStringView name) {
    for (const OptionInfo& option : options) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

const OptionInfo* findShort(const QList<OptionInfo>& options, QChar name) {
    for (const OptionInfo& option : options) {
        if (!option.shortName.isNull() && option.shortName == name)
            return &option;
    }
    return nullptr;
}

QStringList spelledOptions(const QList<OptionInfo>& options) {
    QStringList spelled;
    for (const OptionInfo& option : options)
        spelled.append(QStringLiteral("--") + option.name);
    return spelled;
}

} // namespace

Arguments Arguments::parse(const QStringList& words, const QList<OptionInfo>& options, const QString& commandName) {
    Arguments parsed;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words.at(i);
        // A lone "-" is the conventional name of standard input; treat it as a value like any other.
        if (optionsEnded || !word.startsWith(QLatin1Char('-')) || word == QStringLiteral("-")) {
            parsed.m_positionals.append(word);
            continue;
        }
        if (word == QStringLiteral("--")) {
            optionsEnded = true;
            continue;
        }

        const OptionInfo* option = nullptr;
        std::optional<QString> inlineValue;
        if (word.startsWith(QStringLiteral("--"))) {
            const qsizetype equals = word.indexOf(QLatin1Char('='));
            const QStringView name = QStringView(word).sliced(2, (equals < 0 ? word.size() : equals) - 2);
            option = findLong(options, name);
            if (equals >= 0)
                inlineValue = word.sliced(equals + 1);
        } else if (word.size() == 2) {
            option = findShort(options, word.at(1));
        }
        if (!option) {
            throw UsageError(QStringLiteral("unknown option '") + word + QStringLiteral("' for '") + commandName +
                                 QStringLiteral("'"),
                             spelledOptions(options));
        }

        const QString spelled = QStringLiteral("--") + option->name;
        if (!option->takesValue) {
            if (inlineValue)
                throw UsageError(QStringLiteral("option '") + spelled + QStringLiteral("' takes no value"));
            parsed.m_values[option->name].append(QString());
            continue;
        }
        if (!inlineValue) {
            if (i + 1 >= words.size())
                throw UsageError(QStringLiteral("option '") + spelled + QStringLiteral("' needs a value"));
            inlineValue = words.at(++i);
        }
        parsed.m_values[option->name].append(*inlineValue);
    }
    return parsed;
}

QString Arguments::value(const QString& option) const {
    const QStringList values = m_values.value(option);
    return values.isEmpty() ? QString() : values.last();
}

QStringList Arguments::listValue(const QString& option) const {
    QStringList pieces;
    for (const QString& value : m_values.value(option)) {
        for (const QString& piece : value.split(QLatin1Char(','))) {
            const QString trimmed = piece.trimmed();
            if (!trimmed.isEmpty())
                pieces.append(trimmed);
        }
    }
    return pieces;
}
