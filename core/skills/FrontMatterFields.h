#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

// One top-level key of a front matter and what the format checks need of its value, whichever reader found it.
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

namespace FrontMatterFields {

// The fields of a header (the lines between the delimiters, each ending in "\n", starting on the file's second
// line) when every line YAML would read differently from its plain text is absent: each non-blank line is
// `key: value` at the first column, a key of ASCII letters, digits, "_" and "-", and a value that a YAML parser
// takes literally: plain text, or text in quotes without escapes. Absent for anything else, which only a YAML
// parser reads right.
std::optional<QList<FrontMatterField>> readPlain(QByteArrayView header);

} // namespace FrontMatterFields
