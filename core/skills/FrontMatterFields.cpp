#include "core/skills/FrontMatterFields.h"

#include <algorithm>

namespace FrontMatterFields {
namespace {

// Longer keys stay with the parser: YAML bounds how long an implicit key may be.
constexpr qsizetype longestPlainKey = 128;

bool isKeyCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The characters that give the start of a plain value a meaning of its own (sequence, mapping, flow, comment,
// anchor, alias, tag, block, quote, directive, reserved).
bool isIndicator(char c) {
    switch (c) {
    case '-':
    case '?':
    case ':':
    case ',':
    case '[':
    case ']':
    case '{':
    case '}':
    case '#':
    case '&':
    case '*':
    case '!':
    case '|':
    case '>':
    case '\'':
    case '"':
    case '%':
    case '@':
    case '`':
        return true;
    default:
        return false;
    }
}

bool isNullWord(QByteArrayView text) {
    return text == "~" || text == "null" || text == "Null" || text == "NULL";
}

// Whether every character of `text` is one YAML reads as itself on one line: no controls, tabs or line breaks,
// valid UTF-8; with `plain`, nothing that would end a plain value early (": " or " #").
bool isLiteralText(QByteArrayView text, bool plain) {
    bool ascii = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F)
            return false;
        if (plain && c == ' ' && i + 1 < text.size() && text[i + 1] == '#')
            return false;
        if (plain && c == ':' && i + 1 < text.size() && text[i + 1] == ' ')
            return false;
        if (c < 0x80)
            continue;
        ascii = false;
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        const auto third = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
        // C1 controls (NEL is a line break to YAML), the line and paragraph separators, and a byte-order mark.
        if (c == 0xC2 && next >= 0x80 && next <= 0x9F)
            return false;
        if (c == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9))
            return false;
        if (c == 0xEF && next == 0xBB && third == 0xBF)
            return false;
    }
    return ascii || text.isValidUtf8();
}

// The text YAML reads from `value` (no leading or trailing spaces) when it is that text literally: a plain
// scalar, or one quoted without escapes; absent otherwise.
std::optional<QByteArrayView> literalScalar(QByteArrayView value) {
    if (value.isEmpty())
        return std::nullopt;
    const char quote = value.front();
    if (quote == '"' || quote == '\'') {
        // A backslash escapes in double quotes and a doubled quote stands for one: leave both to the parser.
        const QByteArrayView inside = value.sliced(1);
        const qsizetype close = inside.indexOf(quote);
        if (close != inside.size() - 1 || (quote == '"' && inside.contains('\\')))
            return std::nullopt;
        const QByteArrayView text = inside.first(close);
        return isLiteralText(text, false) ? std::optional(text) : std::nullopt;
    }
    if (isIndicator(quote) || value.back() == ':' || isNullWord(value) || !isLiteralText(value, true))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<QList<FrontMatterField>> readPlain(QByteArrayView header) {
    QList<FrontMatterField> fields;
    int lineNumber = 1;
    for (qsizetype position = 0; position < header.size();) {
        qsizetype end = header.indexOf('\n', position);
        if (end < 0)
            end = header.size();
        const QByteArrayView line = header.sliced(position, end - position);
        position = end + 1;
        ++lineNumber;

        qsizetype keyEnd = 0;
        while (keyEnd < line.size() && isKeyCharacter(line[keyEnd]))
            ++keyEnd;
        if (keyEnd == 0) {
            if (line.size() == qsizetype(std::count(line.begin(), line.end(), ' ')))
                continue; // blank
            return std::nullopt;
        }
        const QByteArrayView key = line.first(keyEnd);
        if (keyEnd > longestPlainKey || key.front() == '-' || isNullWord(key))
            return std::nullopt;
        if (keyEnd + 1 >= line.size() || line[keyEnd] != ':' || line[keyEnd + 1] != ' ')
            return std::nullopt;
        qsizetype valueStart = keyEnd + 2;
        qsizetype valueEnd = line.size();
        while (valueStart < valueEnd && line[valueStart] == ' ')
            ++valueStart;
        while (valueEnd > valueStart && line[valueEnd - 1] == ' ')
            --valueEnd;
        const std::optional<QByteArrayView> value = literalScalar(line.sliced(valueStart, valueEnd - valueStart));
        if (!value)
            return std::nullopt;

        FrontMatterField field;
        field.key = QString::fromLatin1(key);
        field.keyLine = lineNumber;
        field.kind = FrontMatterField::Kind::scalar;
        field.text = QString::fromUtf8(*value);
        field.valueLine = lineNumber;
        fields.append(std::move(field));
    }
    if (fields.isEmpty())
        return std::nullopt;
    return fields;
}

} // namespace FrontMatterFields
