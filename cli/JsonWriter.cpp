#include "JsonWriter.h"

namespace {

char hexDigit(char16_t value) {
    return "0123456789abcdef"[value & 0xf];
}

} // namespace

JsonWriter::JsonWriter(QByteArray& out, Format format)
    : m_out(out)
    , m_format(format) {}

void JsonWriter::separate() {
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_depth == 0)
        return;
    if (!m_empty)
        m_out.append(',');
    if (m_format == Format::indented) {
        if (!m_empty)
            m_out.append('\n');
        m_out.append(4 * m_depth, ' ');
    }
    m_empty = false;
}

void JsonWriter::open(char bracket) {
    separate();
    m_out.append(bracket);
    if (m_format == Format::indented)
        m_out.append('\n');
    ++m_depth;
    m_empty = true;
}

void JsonWriter::close(char bracket) {
    --m_depth;
    if (m_format == Format::indented) {
        if (!m_empty)
            m_out.append('\n');
        m_out.append(4 * m_depth, ' ');
    }
    m_out.append(bracket);
    m_empty = false;
}

void JsonWriter::beginObject() {
    open('{');
}

void JsonWriter::endObject() {
    close('}');
}

void JsonWriter::beginArray() {
    open('[');
}

void JsonWriter::endArray() {
    close(']');
}

JsonWriter& JsonWriter::key(QLatin1StringView name) {
    separate();
    m_out.append('"').append(name.data(), name.size());
    m_out.append(m_format == Format::indented ? QByteArrayView("\": ") : QByteArrayView("\":"));
    m_afterKey = true;
    return *this;
}

JsonWriter& JsonWriter::key(QStringView name) {
    separate();
    appendQuoted(m_out, name);
    m_out.append(m_format == Format::indented ? QByteArrayView(": ") : QByteArrayView(":"));
    m_afterKey = true;
    return *this;
}

void JsonWriter::string(QStringView text) {
    separate();
    appendQuoted(m_out, text);
}

void JsonWriter::string(QLatin1StringView text) {
    separate();
    m_out.append('"').append(text.data(), text.size()).append('"');
}

void JsonWriter::boolean(bool value) {
    separate();
    m_out.append(value ? QByteArrayView("true") : QByteArrayView("false"));
}

void JsonWriter::integer(qint64 value) {
    separate();
    m_out.append(QByteArray::number(value));
}

void JsonWriter::null() {
    separate();
    m_out.append(QByteArrayView("null"));
}

void JsonWriter::strings(const QStringList& texts) {
    beginArray();
    for (const QString& text : texts)
        string(text);
    endArray();
}

void JsonWriter::compactValue(QByteArrayView json) {
    Q_ASSERT(m_format == Format::compact);
    separate();
    m_out.append(json);
}

void JsonWriter::appendQuoted(QByteArray& out, QStringView text) {
    // Room for the worst case (every unit as "\uXXXX"), written through a pointer and cut back afterwards: the
    // array grows geometrically, so most strings cost no allocation at all.
    const qsizetype start = out.size();
    out.resize(start + 6 * text.size() + 2);
    char* cursor = out.data() + start;
    *cursor++ = '"';
    const char16_t* source = text.utf16();
    const char16_t* const end = source + text.size();
    while (source != end) {
        const char16_t unit = *source++;
        if (unit < 0x80) {
            if (unit >= 0x20 && unit != u'"' && unit != u'\\') {
                *cursor++ = static_cast<char>(unit);
                continue;
            }
            *cursor++ = '\\';
            switch (unit) {
            case u'"':
                *cursor++ = '"';
                break;
            case u'\\':
                *cursor++ = '\\';
                break;
            case u'\b':
                *cursor++ = 'b';
                break;
            case u'\f':
                *cursor++ = 'f';
                break;
            case u'\n':
                *cursor++ = 'n';
                break;
            case u'\r':
                *cursor++ = 'r';
                break;
            case u'\t':
                *cursor++ = 't';
                break;
            default:
                *cursor++ = 'u';
                *cursor++ = '0';
                *cursor++ = '0';
                *cursor++ = hexDigit(unit >> 4);
                *cursor++ = hexDigit(unit);
            }
        } else if (unit < 0x800) {
            *cursor++ = static_cast<char>(0xc0 | (unit >> 6));
            *cursor++ = static_cast<char>(0x80 | (unit & 0x3f));
        } else if (unit < 0xd800 || unit > 0xdfff) {
            *cursor++ = static_cast<char>(0xe0 | (unit >> 12));
            *cursor++ = static_cast<char>(0x80 | ((unit >> 6) & 0x3f));
            *cursor++ = static_cast<char>(0x80 | (unit & 0x3f));
        } else if (unit < 0xdc00 && source != end && *source >= 0xdc00 && *source <= 0xdfff) {
            const char32_t point = 0x10000 + ((char32_t(unit) - 0xd800) << 10) + (char32_t(*source++) - 0xdc00);
            *cursor++ = static_cast<char>(0xf0 | (point >> 18));
            *cursor++ = static_cast<char>(0x80 | ((point >> 12) & 0x3f));
            *cursor++ = static_cast<char>(0x80 | ((point >> 6) & 0x3f));
            *cursor++ = static_cast<char>(0x80 | (point & 0x3f));
        } else {
            // A unit outside a pair, as in a name that was not UTF-8: JSON can carry it only as an escape.
            *cursor++ = '\\';
            *cursor++ = 'u';
            *cursor++ = hexDigit(unit >> 12);
            *cursor++ = hexDigit(unit >> 8);
            *cursor++ = hexDigit(unit >> 4);
            *cursor++ = hexDigit(unit);
        }
    }
    *cursor++ = '"';
    out.resize(cursor - out.constData());
}
