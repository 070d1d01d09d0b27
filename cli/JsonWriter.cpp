#include "cli/JsonWriter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

namespace {

char hexDigit(char16_t value) {
    return "0123456789abcdef"[value & 0xf];
}

// Writes eight units as eight bytes when all of them are ASCII that JSON takes as it is (no control character,
// quote or backslash): paths, ids and most names, so nearly all of a large listing goes this way.
bool copyPlainBlock(const char16_t* source, char* cursor) {
#if defined(__SSE2__)
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    const __m128i ascii =
        _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xff80))), _mm_setzero_si128());
    // Signed comparisons are right here: every unit they matter for is below 0x80.
    const __m128i special = _mm_or_si128(
        _mm_cmplt_epi16(units, _mm_set1_epi16(0x20)),
        _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16(u'"')), _mm_cmpeq_epi16(units, _mm_set1_epi16(u'\\'))));
    if (_mm_movemask_epi8(_mm_andnot_si128(special, ascii)) != 0xffff)
        return false;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cursor), _mm_packus_epi16(units, units));
    return true;
#else
    Q_UNUSED(source);
    Q_UNUSED(cursor);
    return false;
#endif
}

} // namespace

JsonWriter::JsonWriter(Format format)
    : m_format(format) {}

QByteArrayView JsonWriter::separator() {
    if (m_afterKey) {
        m_afterKey = false;
        return {};
    }
    if (m_depth == 0)
        return {};
    const bool first = m_empty;
    m_empty = false;
    if (m_format == Format::compact)
        return first ? QByteArrayView() : QByteArrayView(",");
    return lineStart(first ? 0 : 2, m_depth);
}

QByteArrayView JsonWriter::lineStart(qsizetype skip, int depth) {
    const qsizetype indentation = 4 * qsizetype(depth);
    if (m_lineStarts.size() < 2 + indentation)
        m_lineStarts = ",\n" + QByteArray(indentation + 32, ' ');
    return QByteArrayView(m_lineStarts).sliced(2 - skip, skip + indentation);
}

char* JsonWriter::room(qsizetype size) {
    if (m_size + size > m_buffer.size())
        m_buffer.resize(std::max(2 * m_buffer.size(), m_size + size + 4096));
    return m_buffer.data() + m_size;
}

void JsonWriter::put(std::initializer_list<QByteArrayView> pieces) {
    qsizetype size = 0;
    for (const QByteArrayView piece : pieces)
        size += piece.size();
    char* cursor = room(size);
    for (const QByteArrayView piece : pieces) {
        if (piece.isEmpty())
            continue;
        std::memcpy(cursor, piece.data(), static_cast<size_t>(piece.size()));
        cursor += piece.size();
    }
    m_size += size;
}

void JsonWriter::open(char bracket) {
    const QByteArrayView before = separator();
    put({before, QByteArrayView(&bracket, 1), m_format == Format::indented ? QByteArrayView("\n") : QByteArrayView()});
    ++m_depth;
    m_empty = true;
}

void JsonWriter::close(char bracket) {
    --m_depth;
    const QByteArrayView before = m_format == Format::indented ? lineStart(m_empty ? 0 : 1, m_depth) : QByteArrayView();
    put({before, QByteArrayView(&bracket, 1)});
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

QByteArrayView JsonWriter::nameEnd() const {
    return m_format == Format::indented ? QByteArrayView(": ") : QByteArrayView(":");
}

JsonWriter& JsonWriter::key(QLatin1StringView name) {
    const QByteArrayView before = separator();
    put({before, "\"", QByteArrayView(name.data(), name.size()), "\"", nameEnd()});
    m_afterKey = true;
    return *this;
}

JsonWriter& JsonWriter::quotedKey(QByteArrayView quotedName) {
    const QByteArrayView before = separator();
    put({before, quotedName, nameEnd()});
    m_afterKey = true;
    return *this;
}

void JsonWriter::string(QStringView text) {
    const QByteArrayView before = separator();
    put({before});
    m_size = writeQuoted(room(6 * text.size() + 2), text) - m_buffer.constData();
}

void JsonWriter::quotedString(QByteArrayView quotedText) {
    const QByteArrayView before = separator();
    put({before, quotedText});
}

void JsonWriter::string(QLatin1StringView text) {
    const QByteArrayView before = separator();
    put({before, "\"", QByteArrayView(text.data(), text.size()), "\""});
}

void JsonWriter::boolean(bool value) {
    const QByteArrayView before = separator();
    put({before, value ? QByteArrayView("true") : QByteArrayView("false")});
}

void JsonWriter::integer(qint64 value) {
    const QByteArrayView before = separator();
    put({before, QByteArray::number(value)});
}

void JsonWriter::null() {
    const QByteArrayView before = separator();
    put({before, "null"});
}

void JsonWriter::strings(const QStringList& texts) {
    beginArray();
    for (const QString& text : texts)
        string(text);
    endArray();
}

void JsonWriter::compactValue(QByteArrayView json) {
    Q_ASSERT(m_format == Format::compact);
    const QByteArrayView before = separator();
    put({before, json});
}

char* JsonWriter::writeQuoted(char* cursor, QStringView text) {
    *cursor++ = '"';
    const char16_t* source = text.utf16();
    const char16_t* const end = source + text.size();
    while (source != end) {
        if (end - source >= 8 && copyPlainBlock(source, cursor)) {
            source += 8;
            cursor += 8;
            continue;
        }
        // One block unit by unit (a pair may take one unit more) before the quick way is tried again.
        const char16_t* const blockEnd = std::min(end, source + 8);
        while (source < blockEnd) {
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
    }
    *cursor++ = '"';
    return cursor;
}

QByteArray JsonWriter::quoted(QStringView text) {
    QByteArray out(6 * text.size() + 2, Qt::Uninitialized);
    out.truncate(writeQuoted(out.data(), text) - out.constData());
    return out;
}
