#include "core/config/JsonSpanReader.h"

#include <QCoreApplication>
#include <QStringDecoder>

namespace {

class Reader {
public:
    Reader(const QByteArray& bytes, qsizetype start)
        : m_bytes(bytes)
        , m_pos(start) {}

    const QByteArray& m_bytes;
    qsizetype m_pos;

    [[noreturn]] void fail(const QString& reason) const {
        const qsizetype at = std::min(m_pos, m_bytes.size());
        qsizetype line = 1;
        qsizetype lineStart = 0;
        for (qsizetype i = 0; i < at; ++i) {
            if (m_bytes.at(i) == '\n') {
                ++line;
                lineStart = i + 1;
            }
        }
        qsizetype column = 1;
        for (qsizetype i = lineStart; i < at; ++i) {
            if ((static_cast<unsigned char>(m_bytes.at(i)) & 0xC0) != 0x80)
                ++column;
        }
        throw JsonSyntaxError{line, column, reason};
    }
    char peek() const { return m_pos < m_bytes.size() ? m_bytes.at(m_pos) : '\0'; }
    bool atEnd() const { return m_pos >= m_bytes.size(); }
    void skipWhiteSpace() {
        while (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')
            ++m_pos;
    }
    void expectValueStart() {
        if (peek() == '/')
            fail(QCoreApplication::translate("Reader", "JSON 不允许注释"));
        if (atEnd())
            fail(QCoreApplication::translate("Reader", "缺少值"));
    }

    JsonSpan value(int depth, QList<JsonMember>* members);
    void container(JsonSpan& span, int depth, QList<JsonMember>* members, QList<JsonSpan>* elements = nullptr);
    QString string(bool decode);
    void number();
    void literal(const char* word);
};

JsonSpan Reader::value(int depth, QList<JsonMember>* members) {
    expectValueStart();
    JsonSpan span;
    span.begin = m_pos;
    switch (peek()) {
    case '{':
        span.kind = JsonSpan::Kind::object;
        container(span, depth, members);
        break;
    case '[':
        span.kind = JsonSpan::Kind::array;
        container(span, depth, nullptr);
        break;
    case '"':
        span.kind = JsonSpan::Kind::string;
        string(false);
        break;
    case 't':
        span.kind = JsonSpan::Kind::boolean;
        span.boolean = true;
        literal("true");
        break;
    case 'f':
        span.kind = JsonSpan::Kind::boolean;
        literal("false");
        break;
    case 'n':
        span.kind = JsonSpan::Kind::null;
        literal("null");
        break;
    default:
        span.kind = JsonSpan::Kind::number;
        number();
    }
    span.end = m_pos;
    return span;
}

void Reader::container(JsonSpan& span, int depth, QList<JsonMember>* members, QList<JsonSpan>* elements) {
    if (depth >= JsonSpanReader::maximumDepth)
        fail(QCoreApplication::translate("Reader", "嵌套超过 %1 层").arg(JsonSpanReader::maximumDepth));
    const bool object = span.kind == JsonSpan::Kind::object;
    const char closing = object ? '}' : ']';
    ++m_pos;
    skipWhiteSpace();
    if (peek() == closing) {
        ++m_pos;
        return;
    }
    while (true) {
        skipWhiteSpace();
        if (object) {
            if (peek() == '/')
                fail(QCoreApplication::translate("Reader", "JSON 不允许注释"));
            if (peek() != '"')
                fail(peek() == '}' ? QCoreApplication::translate("Reader", "最后一个成员后多了逗号")
                                   : QCoreApplication::translate("Reader", "成员名必须是字符串"));
            JsonMember member;
            member.keyBegin = m_pos;
            member.key = string(members != nullptr);
            member.keyEnd = m_pos;
            skipWhiteSpace();
            if (peek() != ':')
                fail(QCoreApplication::translate("Reader", "成员名后缺少冒号"));
            ++m_pos;
            skipWhiteSpace();
            member.value = value(depth + 1, nullptr);
            if (members)
                members->append(std::move(member));
        } else {
            if (peek() == ']')
                fail(QStringLiteral("最后一个元素后多了逗号"));
            const JsonSpan element = value(depth + 1, nullptr);
            if (elements)
                elements->append(element);
        }
        skipWhiteSpace();
        if (peek() == ',') {
            ++m_pos;
            continue;
        }
        if (peek() == closing) {
            ++m_pos;
            return;
        }
        if (peek() == '/')
            fail(QCoreApplication::translate("Reader", "JSON 不允许注释"));
        fail(object ? QCoreApplication::translate("Reader", "成员之间缺少逗号或缺少“}”")
                    : QCoreApplication::translate("Reader", "元素之间缺少逗号或缺少“]”"));
    }
}

QString Reader::string(bool decode) {
    ++m_pos;
    QByteArray utf8;
    qsizetype runStart = m_pos;
    auto hex4 = [this]() {
        char32_t code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = peek();
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                fail(QCoreApplication::translate("Reader", "字符串中的 Unicode 转义无效"));
            code = code * 16 + static_cast<char32_t>(digit);
            ++m_pos;
        }
        return code;
    };
    while (true) {
        if (atEnd())
            fail(QCoreApplication::translate("Reader", "字符串没有结束"));
        const char c = peek();
        if (c == '"') {
            if (decode)
                utf8 += m_bytes.mid(runStart, m_pos - runStart);
            ++m_pos;
            return decode ? QString::fromUtf8(utf8) : QString();
        }
        if (static_cast<unsigned char>(c) < 0x20)
            fail(QCoreApplication::translate("Reader", "字符串中有未转义的控制字符"));
        if (c != '\\') {
            ++m_pos;
            continue;
        }
        if (decode)
            utf8 += m_bytes.mid(runStart, m_pos - runStart);
        const qsizetype escapeStart = m_pos;
        auto failAtEscape = [&](const QString& reason) {
            m_pos = escapeStart;
            fail(reason);
        };
        ++m_pos;
        const char escape = peek();
        ++m_pos;
        char32_t code = 0;
        switch (escape) {
        case '"':
        case '\\':
        case '/':
            code = static_cast<char32_t>(escape);
            break;
        case 'b':
            code = '\b';
            break;
        case 'f':
            code = '\f';
            break;
        case 'n':
            code = '\n';
            break;
        case 'r':
            code = '\r';
            break;
        case 't':
            code = '\t';
            break;
        case 'u':
            code = hex4();
            if (code >= 0xDC00 && code <= 0xDFFF)
                failAtEscape(QCoreApplication::translate("Reader", "字符串中有不成对的代理项"));
            if (code >= 0xD800 && code <= 0xDBFF) {
                if (peek() != '\\' || m_pos + 1 >= m_bytes.size() || m_bytes.at(m_pos + 1) != 'u')
                    failAtEscape(QCoreApplication::translate("Reader", "字符串中有不成对的代理项"));
                m_pos += 2;
                const char32_t low = hex4();
                if (low < 0xDC00 || low > 0xDFFF)
                    failAtEscape(QCoreApplication::translate("Reader", "字符串中有不成对的代理项"));
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            break;
        default:
            failAtEscape(QCoreApplication::translate("Reader", "字符串中的转义无效"));
        }
        if (decode)
            utf8 += QString::fromUcs4(&code, 1).toUtf8();
        runStart = m_pos;
    }
}

void Reader::number() {
    auto digits = [this] {
        const qsizetype start = m_pos;
        while (peek() >= '0' && peek() <= '9')
            ++m_pos;
        return m_pos - start;
    };
    if (peek() == '-')
        ++m_pos;
    if (peek() == '0')
        ++m_pos;
    else if (digits() == 0)
        fail(QCoreApplication::translate("Reader", "不是有效的 JSON 值"));
    if (peek() == '.') {
        ++m_pos;
        if (digits() == 0)
            fail(QCoreApplication::translate("Reader", "数字的小数点后缺少数字"));
    }
    if (peek() == 'e' || peek() == 'E') {
        ++m_pos;
        if (peek() == '+' || peek() == '-')
            ++m_pos;
        if (digits() == 0)
            fail(QCoreApplication::translate("Reader", "数字的指数缺少数字"));
    }
}

void Reader::literal(const char* word) {
    for (const char* c = word; *c; ++c) {
        if (peek() != *c)
            fail(QCoreApplication::translate("Reader", "不是有效的 JSON 值"));
        ++m_pos;
    }
}

} // namespace

namespace JsonSpanReader {

JsonSpan read(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw JsonSyntaxError{0, 0, QCoreApplication::translate("JsonSpanReader", "不是有效的 UTF-8 文本")};
    // A byte-order mark is tolerated and kept, as lenient readers do.
    Reader reader(bytes, bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0);
    reader.skipWhiteSpace();
    const JsonSpan root = reader.value(0, nullptr);
    reader.skipWhiteSpace();
    if (!reader.atEnd()) {
        if (reader.peek() == '/')
            reader.fail(QCoreApplication::translate("JsonSpanReader", "JSON 不允许注释"));
        reader.fail(QCoreApplication::translate("JsonSpanReader", "值之后还有多余的内容"));
    }
    return root;
}

QList<JsonMember> members(const QByteArray& bytes, const JsonSpan& object) {
    QList<JsonMember> result;
    Reader reader(bytes, object.begin);
    JsonSpan span = object;
    reader.container(span, 0, &result);
    return result;
}

QList<JsonSpan> elements(const QByteArray& bytes, const JsonSpan& array) {
    QList<JsonSpan> result;
    Reader reader(bytes, array.begin);
    JsonSpan span = array;
    reader.container(span, 0, nullptr, &result);
    return result;
}

QByteArray indentAt(const QByteArray& bytes, qsizetype offset) {
    qsizetype start = offset;
    while (start > 0 && bytes.at(start - 1) != '\n')
        --start;
    qsizetype end = start;
    while (end < bytes.size() && (bytes.at(end) == ' ' || bytes.at(end) == '\t'))
        ++end;
    return bytes.mid(start, end - start);
}

QByteArray quoted(const QString& text) {
    QByteArray result("\"");
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"':
            result += "\\\"";
            break;
        case '\\':
            result += "\\\\";
            break;
        case '\n':
            result += "\\n";
            break;
        case '\r':
            result += "\\r";
            break;
        case '\t':
            result += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                result += "\\u00" + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
            else
                result += c;
        }
    }
    return result + '"';
}

} // namespace JsonSpanReader
