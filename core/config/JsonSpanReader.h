#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A strict JSON reader (RFC 8259) that keeps where every value sits in the source bytes instead of building a
// document, so a caller can change one value and leave every other byte, every number's text and every member's
// order as they were. Nesting is limited, so a hostile file is refused instead of exhausting the stack.
struct JsonSyntaxError {
    qsizetype line = 0;   // 1-based
    qsizetype column = 0; // 1-based, in characters
    QString reason;       // Chinese, for the user
};

struct JsonSpan {
    enum class Kind { object, array, string, number, boolean, null };
    Kind kind = Kind::null;
    qsizetype begin = 0; // byte offsets: the value is bytes [begin, end)
    qsizetype end = 0;
    bool boolean = false;
};

struct JsonMember {
    QString key;            // decoded
    qsizetype keyBegin = 0; // the opening quote of the name
    qsizetype keyEnd = 0;   // just after the closing quote
    JsonSpan value;
};

namespace JsonSpanReader {

inline constexpr int maximumDepth = 512;

// Checks the whole document (UTF-8, one value, nothing but white space around it) and gives the top-level
// value. Throws JsonSyntaxError.
JsonSpan read(const QByteArray& bytes);
// The members of an object `read` accepted, in source order (a repeated name appears each time).
QList<JsonMember> members(const QByteArray& bytes, const JsonSpan& object);
// The elements of an array `read` accepted, in source order.
QList<JsonSpan> elements(const QByteArray& bytes, const JsonSpan& array);
// A name or string as JSON text: quotes, escapes for quotes, backslashes and control characters, UTF-8 otherwise.
QByteArray quoted(const QString& text);
// The spaces and tabs that open the line holding `offset`: how an editor indents what it adds beside it.
QByteArray indentAt(const QByteArray& bytes, qsizetype offset);

} // namespace JsonSpanReader
