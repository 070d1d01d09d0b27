#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

// One top-level key of a front matter and what the callers need of its value, whichever path read it.
struct FrontMatterField {
    enum class Kind { scalar, null, other };

    QString key;     // empty when the key is not a scalar
    int keyLine = 0; // 1-based line of SKILL.md
    Kind kind = Kind::other;
    QString text; // the scalar's text
    int valueLine = 0;
    bool isTextMap = false; // a map whose keys are scalars and whose values are scalars or empty

    friend bool operator==(const FrontMatterField&, const FrontMatterField&) = default;
};

// The one reader of a SKILL.md front matter: the scanner, the checks, the agents' verdicts and the registry
// preview all read it here, so a header means the same thing on every screen and in every command.
//
// Agents read the header with real YAML parsers, so YAML decides: the fields are what a YAML parser reads from
// the lines between the two "---" lines. Most headers are a few `key: plain text` lines, which read the same
// without the parser and cost a fraction of it; those take the quick path. A header that is not a YAML mapping
// keeps its syntax error for the checks, and its fields are then read leniently (`key: value` lines, block and
// continued values), only so that a name and a description can still be shown beside the error.
namespace SkillFrontMatter {

// Where the header lies in a file.
struct Location {
    enum class Shape { missing, unclosed, closed };
    Shape shape = Shape::missing;
    // The lines between the delimiters, each ending in "\n" ("\r\n" folded); empty unless closed.
    QByteArray header;
    // Offsets into the bytes given (the byte-order mark included): the header's first line and the line after
    // the closing delimiter (the end of the text when nothing follows it). Zero unless closed.
    qsizetype headerStart = 0;
    qsizetype bodyStart = 0;
};

// A leading byte-order mark is skipped. The first line and the closing one must read "---" once white space
// (carriage returns included) is trimmed from both ends.
Location locate(QByteArrayView bytes);

struct Reading {
    enum class Status {
        mapping,       // a YAML mapping: `fields` is what YAML reads
        unclosedQuote, // a quoted value never closes (the parser behind this one would run it to the end)
        syntaxError,   // not YAML at all
        notMapping,    // YAML, but not `key: value` pairs (an empty header among them)
    };
    Status status = Status::notMapping;
    // For a mapping, the top-level pairs in order as YAML reads them; otherwise the `key: value` lines the
    // lenient reading finds, every value a scalar.
    QList<FrontMatterField> fields;
    int errorLine = 0;    // 1-based line of SKILL.md, for the two errors
    int errorColumn = -1; // 0-based, when the parser says
    QString errorMessage; // the parser's own words

    friend bool operator==(const Reading&, const Reading&) = default;
};

// Reads a header as `locate` cuts it. Answers are kept per thread, so a reload reads only headers it has not seen.
Reading read(const QByteArray& header);

// The quick path alone: the fields when every line is `key: value` at the first column, a key of ASCII letters,
// digits, "_" and "-", and a value YAML takes literally (plain text, or quoted text without escapes); absent for
// anything else, which only the parser reads right. Open to tests, which hold it to the parser's reading.
std::optional<QList<FrontMatterField>> readPlain(QByteArrayView header);
// The parser alone, uncached.
Reading readWithParser(const QByteArray& header);

// The scalar text of the first field named `key` ("" for an empty value); absent when there is none or its value
// is a list or a mapping.
std::optional<QString> text(const QList<FrontMatterField>& fields, QStringView key);

// The header's top-level fields as a person reads them, in order: text trimmed, an empty value empty, a list or a
// mapping as written under its key (without the common indentation). Fields without a text key are left out.
QList<std::pair<QString, QString>> shownFields(const QByteArray& header);

} // namespace SkillFrontMatter
