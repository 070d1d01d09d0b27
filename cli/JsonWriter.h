#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <QStringList>
#include <QStringView>

#include <initializer_list>

// Writes JSON text byte for byte as QJsonDocument would write the same document, so a command can stream ten
// thousand skills without building a tree of QJsonObjects first. A form that stands for a QJsonObject writes its
// members in the order QJsonObject keeps them (sorted by UTF-16 code unit) and each name once.
class JsonWriter {
public:
    enum class Format { compact, indented };

    explicit JsonWriter(Format format = Format::compact);

    Format format() const { return m_format; }
    // What was written since the start or the last `clear`; valid until the next write.
    QByteArrayView text() const { return QByteArrayView(m_buffer.constData(), m_size); }
    // Forgets the text written so far (a piece already sent on), keeping the room it took.
    void clear() { m_size = 0; }

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // A member's name, written in the source: plain ASCII that needs no escape. The next value written is that
    // member's value.
    JsonWriter& key(QLatin1StringView name);
    // Any other name, as `quoted` made it: names from disk are written again and again, so they are quoted once.
    JsonWriter& quotedKey(QByteArrayView quotedName);

    void string(QStringView text);
    // Plain ASCII written in the source, like the names above.
    void string(QLatin1StringView text);
    // A string given as `quoted` made it.
    void quotedString(QByteArrayView quotedText);
    void boolean(bool value);
    void integer(qint64 value);
    void null();
    void strings(const QStringList& texts);
    // A value already written as compact JSON text (a constant, for instance); only for the compact format.
    void compactValue(QByteArrayView json);

    // The text as a JSON string, quotes included: control characters, the quote and the backslash escaped, a
    // UTF-16 unit that is not part of a valid pair as "\uXXXX", everything else as UTF-8.
    static QByteArray quoted(QStringView text);

private:
    // What goes before a value or a name: the comma, and in the indented format the line break and indentation.
    QByteArrayView separator();
    // The comma and line break (their last `skip` bytes) and the indentation of a line at `depth`.
    QByteArrayView lineStart(qsizetype skip, int depth);
    QByteArrayView nameEnd() const;
    // Room for `size` more bytes at the end of the text, not yet counted in it.
    char* room(qsizetype size);
    // Appends the pieces: most values are a separator and a few bytes.
    void put(std::initializer_list<QByteArrayView> pieces);
    // Writes `text` quoted at `cursor`, which has room for 6 bytes a unit and the two quotes; returns the end.
    static char* writeQuoted(char* cursor, QStringView text);
    void open(char bracket);
    void close(char bracket);

    QByteArray m_buffer;
    qsizetype m_size = 0;
    Format m_format;
    int m_depth = 0;
    bool m_empty = true;
    bool m_afterKey = false;
    // ",\n" and spaces enough for the deepest line so far, sliced for each line of the indented format.
    QByteArray m_lineStarts;
};
