#include "core/skills/SkillFrontMatter.h"

#include <QHash>

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace SkillFrontMatter {
namespace {

bool isDelimiter(QByteArrayView line) {
    return line.trimmed() == QByteArrayView("---");
}

// The quick path.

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
        // A lone quote opens a value that never closes.
        if (value.size() < 2)
            return std::nullopt;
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

// The parser.

QString fromYaml(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The file line of a node: the front matter starts on the second line.
int lineOf(const YAML::Node& node) {
    const YAML::Mark mark = node.Mark();
    return mark.line < 0 ? 0 : mark.line + 2;
}

// yaml-cpp reads a quoted scalar that never closes as running to the end of the text; real parsers reject it.
std::optional<int> unclosedQuoteLine(QByteArrayView header) {
    int lineNumber = 0;
    qsizetype position = 0;
    while (position < header.size()) {
        qsizetype end = header.indexOf('\n', position);
        if (end < 0)
            end = header.size();
        const QByteArrayView line = header.sliced(position, end - position);
        ++lineNumber;
        const qsizetype colon = line.indexOf(": ");
        const bool topLevel = !line.isEmpty() && line.front() != ' ' && line.front() != '\t' && line.front() != '#';
        if (topLevel && colon > 0) {
            qsizetype valueStart = colon + 2;
            while (valueStart < line.size() && line[valueStart] == ' ')
                ++valueStart;
            if (valueStart < line.size() && (line[valueStart] == '"' || line[valueStart] == '\'')) {
                const char quote = line[valueStart];
                qsizetype i = position + valueStart + 1;
                bool closed = false;
                while (i < header.size()) {
                    const char c = header[i];
                    if (quote == '"' && c == '\\') {
                        i += 2;
                        continue;
                    }
                    if (c == quote) {
                        if (quote == '\'' && i + 1 < header.size() && header[i + 1] == '\'') {
                            i += 2;
                            continue;
                        }
                        closed = true;
                        break;
                    }
                    ++i;
                }
                if (!closed)
                    return lineNumber + 1;
                // Continue after the closing quote's line: a multi-line quoted value is one value.
                const qsizetype nextLine = header.indexOf('\n', i);
                if (nextLine < 0)
                    return std::nullopt;
                lineNumber += int(header.sliced(end, nextLine - end).count('\n'));
                position = nextLine + 1;
                continue;
            }
        }
        position = end + 1;
    }
    return std::nullopt;
}

// What yaml-cpp read, in the form every caller takes.
QList<FrontMatterField> fieldsOf(const YAML::Node& root) {
    QList<FrontMatterField> fields;
    fields.reserve(qsizetype(root.size()));
    for (auto it = root.begin(); it != root.end(); ++it) {
        const YAML::Node key = it->first;
        const YAML::Node value = it->second;
        FrontMatterField field;
        if (key.IsScalar())
            field.key = fromYaml(key.Scalar());
        field.keyLine = lineOf(key);
        field.valueLine = lineOf(value);
        if (value.IsScalar()) {
            field.kind = FrontMatterField::Kind::scalar;
            field.text = fromYaml(value.Scalar());
        } else if (value.IsNull()) {
            field.kind = FrontMatterField::Kind::null;
        } else if (value.IsMap()) {
            field.isTextMap = true;
            for (auto entry = value.begin(); entry != value.end(); ++entry)
                field.isTextMap =
                    field.isTextMap && entry->first.IsScalar() && (entry->second.IsScalar() || entry->second.IsNull());
        }
        fields.append(std::move(field));
    }
    return fields;
}

// The lenient reading of a header that is not a YAML mapping: what a person would take for its fields.

bool isSpaceOrTab(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QStringView trimmedSpacesAndTabs(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceOrTab(text[begin]))
        ++begin;
    while (end > begin && isSpaceOrTab(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

qsizetype indentation(QStringView line) {
    qsizetype count = 0;
    while (count < line.size() && isSpaceOrTab(line[count]))
        ++count;
    return count;
}

QString unquoted(QStringView value) {
    if (value.size() >= 2) {
        const QChar first = value.front();
        const QChar last = value.back();
        if ((first == QLatin1Char('"') && last == QLatin1Char('"')) ||
            (first == QLatin1Char('\'') && last == QLatin1Char('\'')))
            return value.sliced(1, value.size() - 2).toString();
    }
    return value.toString();
}

enum class BlockStyle { literal, folded };

// "|" or ">", then an optional chomping sign and an optional indentation digit in either order ("|-", ">+2",
// "|2-"). Chomping does not matter here because the value is trimmed anyway.
std::optional<BlockStyle> blockIndicator(QStringView value, int* indentationDigit) {
    if (value.isEmpty() || value.size() > 3)
        return std::nullopt;
    const QChar head = value.front();
    if (head != QLatin1Char('|') && head != QLatin1Char('>'))
        return std::nullopt;
    bool sawChomp = false;
    bool sawDigit = false;
    *indentationDigit = 0;
    for (QChar c : value.sliced(1)) {
        if ((c == QLatin1Char('-') || c == QLatin1Char('+')) && !sawChomp) {
            sawChomp = true;
        } else if (c >= QLatin1Char('1') && c <= QLatin1Char('9') && !sawDigit) {
            sawDigit = true;
            *indentationDigit = c.digitValue();
        } else {
            return std::nullopt;
        }
    }
    return head == QLatin1Char('|') ? BlockStyle::literal : BlockStyle::folded;
}

// Joins continuation lines the way YAML reads them: a literal block keeps its line breaks (and any indentation
// beyond the block's own), a folded block or a plain multi-line value becomes one line with single spaces, where
// each blank line stands for a line break.
QString joinedContinuation(const std::vector<QStringView>& lines, std::optional<BlockStyle> style,
                           qsizetype blockIndentation) {
    QString value;
    if (style == BlockStyle::literal) {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i > 0)
                value += QLatin1Char('\n');
            const QStringView line = lines[i];
            const qsizetype strip = std::min(indentation(line), blockIndentation);
            value += trimmedSpacesAndTabs(line).isEmpty() ? QStringView() : line.sliced(strip);
        }
        return value;
    }
    bool pendingSpace = false;
    for (const QStringView line : lines) {
        const QStringView content = trimmedSpacesAndTabs(line);
        if (content.isEmpty()) {
            value += QLatin1Char('\n');
            pendingSpace = false;
            continue;
        }
        if (pendingSpace)
            value += QLatin1Char(' ');
        value += content;
        pendingSpace = true;
    }
    return value;
}

// Every `key: value` line, comments, blank and colon-less lines skipped; an empty or block value takes the
// following deeper-indented lines, which are never keys of their own.
QList<FrontMatterField> lenientFields(const QByteArray& bytes) {
    const QString header = QString::fromUtf8(bytes);
    std::vector<QStringView> lines;
    for (qsizetype start = 0; start < header.size();) {
        qsizetype newline = header.indexOf(QLatin1Char('\n'), start);
        if (newline < 0)
            newline = header.size();
        lines.push_back(QStringView(header).sliced(start, newline - start));
        start = newline + 1;
    }

    QList<FrontMatterField> fields;
    size_t i = 0;
    while (i < lines.size()) {
        const int lineNumber = int(i) + 2;
        const QStringView rawLine = lines[i++];
        const QStringView line = trimmedSpacesAndTabs(rawLine);
        if (line.isEmpty() || line.front() == QLatin1Char('#'))
            continue;
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QStringView key = trimmedSpacesAndTabs(line.first(colon));
        const QStringView rawValue = trimmedSpacesAndTabs(line.sliced(colon + 1));

        QString value;
        int indentationDigit = 0;
        const std::optional<BlockStyle> style = blockIndicator(rawValue, &indentationDigit);
        if (rawValue.isEmpty() || style) {
            const qsizetype keyIndentation = indentation(rawLine);
            std::vector<QStringView> continuation;
            size_t next = i;
            size_t consumed = i;
            while (next < lines.size()) {
                const QStringView candidate = lines[next];
                if (trimmedSpacesAndTabs(candidate).isEmpty()) {
                    ++next;
                    continue;
                }
                if (indentation(candidate) <= keyIndentation)
                    break;
                continuation.insert(continuation.end(), lines.begin() + qsizetype(consumed),
                                    lines.begin() + qsizetype(next) + 1);
                consumed = ++next;
            }
            i = consumed;
            qsizetype blockIndentation = keyIndentation + indentationDigit;
            if (indentationDigit == 0 && !continuation.empty()) {
                for (QStringView candidate : continuation) {
                    if (!trimmedSpacesAndTabs(candidate).isEmpty()) {
                        blockIndentation = indentation(candidate);
                        break;
                    }
                }
            }
            value = joinedContinuation(continuation, style, blockIndentation).trimmed();
            // A plain value may be a quoted scalar spread over lines; block contents are literal text.
            if (!style)
                value = unquoted(value);
        } else {
            value = unquoted(rawValue);
        }

        FrontMatterField field;
        field.key = unquoted(key);
        field.keyLine = lineNumber;
        field.kind = FrontMatterField::Kind::scalar;
        field.text = std::move(value);
        field.valueLine = lineNumber;
        fields.append(std::move(field));
    }
    return fields;
}

// The value of `fields[index]` as written: what follows the key on its line and the lines under it up to the next
// key, without their common indentation or trailing blank lines.
QString sourceText(QByteArrayView header, const QList<FrontMatterField>& fields, qsizetype index) {
    const QList<QByteArrayView> lines = [&] {
        QList<QByteArrayView> result;
        for (qsizetype start = 0; start < header.size();) {
            qsizetype end = header.indexOf('\n', start);
            if (end < 0)
                end = header.size();
            result.append(header.sliced(start, end - start));
            start = end + 1;
        }
        return result;
    }();
    const qsizetype first = fields.at(index).keyLine - 2;
    if (first < 0 || first >= lines.size())
        return {};
    qsizetype last = lines.size();
    for (const FrontMatterField& field : fields) {
        if (field.keyLine - 2 > first)
            last = std::min<qsizetype>(last, field.keyLine - 2);
    }

    // What follows the key on its own line: after the first ": " (or a colon ending the line).
    const QByteArrayView keyLine = lines.at(first);
    qsizetype colon = keyLine.indexOf(": ");
    if (colon < 0 && keyLine.trimmed().endsWith(':'))
        colon = keyLine.lastIndexOf(':');
    QByteArrayView inlineValue = colon < 0 ? QByteArrayView() : keyLine.sliced(colon + 1).trimmed();
    if (inlineValue.startsWith('#'))
        inlineValue = {};

    while (last > first + 1 && lines.at(last - 1).trimmed().isEmpty())
        --last;
    qsizetype common = -1;
    for (qsizetype i = first + 1; i < last; ++i) {
        const QByteArrayView line = lines.at(i);
        if (line.trimmed().isEmpty())
            continue;
        qsizetype indent = 0;
        while (indent < line.size() && (line[indent] == ' ' || line[indent] == '\t'))
            ++indent;
        common = common < 0 ? indent : std::min(common, indent);
    }
    QStringList parts;
    if (!inlineValue.isEmpty())
        parts.append(QString::fromUtf8(inlineValue));
    for (qsizetype i = first + 1; i < last; ++i) {
        const QByteArrayView line = lines.at(i);
        parts.append(line.trimmed().isEmpty() ? QString() : QString::fromUtf8(line.sliced(common)));
    }
    return parts.join(u'\n');
}

} // namespace

Location locate(QByteArrayView bytes) {
    Location location;
    const qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const qsizetype firstEnd = bytes.indexOf('\n', start);
    if (!isDelimiter(bytes.sliced(start, (firstEnd < 0 ? bytes.size() : firstEnd) - start)))
        return location;
    location.shape = Location::Shape::unclosed;
    if (firstEnd < 0)
        return location;
    const qsizetype headerStart = firstEnd + 1;
    for (qsizetype position = headerStart; position < bytes.size();) {
        qsizetype end = bytes.indexOf('\n', position);
        if (end < 0)
            end = bytes.size();
        if (isDelimiter(bytes.sliced(position, end - position))) {
            location.shape = Location::Shape::closed;
            location.header = bytes.sliced(headerStart, position - headerStart).toByteArray();
            if (location.header.contains('\r'))
                location.header.replace("\r\n", "\n");
            location.headerStart = headerStart;
            location.bodyStart = std::min(end + 1, bytes.size());
            return location;
        }
        position = end + 1;
    }
    return location;
}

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

Reading readWithParser(const QByteArray& header) {
    Reading reading;
    if (const std::optional<int> line = unclosedQuoteLine(header)) {
        reading.status = Reading::Status::unclosedQuote;
        reading.errorLine = *line;
        reading.fields = lenientFields(header);
        return reading;
    }
    YAML::Node root;
    try {
        root = YAML::Load(header.toStdString());
    } catch (const YAML::Exception& error) {
        reading.status = Reading::Status::syntaxError;
        reading.errorLine = error.mark.line < 0 ? 1 : error.mark.line + 2;
        reading.errorColumn = error.mark.column < 0 ? -1 : error.mark.column;
        reading.errorMessage = fromYaml(error.msg);
        reading.fields = lenientFields(header);
        return reading;
    }
    if (!root.IsMap()) {
        reading.status = Reading::Status::notMapping;
        reading.fields = lenientFields(header);
        return reading;
    }
    reading.status = Reading::Status::mapping;
    reading.fields = fieldsOf(root);
    return reading;
}

Reading read(const QByteArray& header) {
    // A reload reads every skill again, and a YAML parse costs more than the rest of a skill's scan: headers seen
    // before (almost all of them) are answered from what this thread read last time.
    thread_local QHash<QByteArray, Reading> known;
    if (const auto found = known.constFind(header); found != known.constEnd())
        return *found;
    if (known.size() > 100000)
        known.clear();
    Reading reading;
    if (std::optional<QList<FrontMatterField>> fields = readPlain(header)) {
        reading.status = Reading::Status::mapping;
        reading.fields = *std::move(fields);
    } else {
        reading = readWithParser(header);
    }
    known.insert(header, reading);
    return reading;
}

std::optional<QString> text(const QList<FrontMatterField>& fields, QStringView key) {
    for (const FrontMatterField& field : fields) {
        if (field.key != key)
            continue;
        if (field.kind == FrontMatterField::Kind::scalar)
            return field.text;
        if (field.kind == FrontMatterField::Kind::null)
            return QString();
        return std::nullopt;
    }
    return std::nullopt;
}

QList<std::pair<QString, QString>> shownFields(const QByteArray& header) {
    const Reading reading = read(header);
    QList<std::pair<QString, QString>> shown;
    for (qsizetype i = 0; i < reading.fields.size(); ++i) {
        const FrontMatterField& field = reading.fields.at(i);
        if (field.key.isEmpty())
            continue;
        switch (field.kind) {
        case FrontMatterField::Kind::scalar:
            shown.append({field.key, field.text.trimmed()});
            break;
        case FrontMatterField::Kind::null:
            shown.append({field.key, QString()});
            break;
        case FrontMatterField::Kind::other:
            shown.append({field.key, sourceText(header, reading.fields, i)});
            break;
        }
    }
    return shown;
}

} // namespace SkillFrontMatter
