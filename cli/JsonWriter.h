#pragma once

#include <QByteArray>
#include <QLatin1StringView>
#include <QStringList>
#include <QStringView>

// Writes JSON text straight into a byte array, byte for byte as QJsonDocument would write the same document, so a
// command can stream ten thousand skills without building a tree of QJsonObjects first. The caller writes an
// object's members in the order QJsonObject keeps them (sorted by UTF-16 code unit) and each name once.
class JsonWriter {
public:
    enum class Format { compact, indented };

    explicit JsonWriter(QByteArray& out, Format format = Format::compact);

    Format format() const { return m_format; }

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // A member's name; the next value written is that member's value.
    JsonWriter& key(QLatin1StringView name);
    JsonWriter& key(QStringView name);

    void string(QStringView text);
    void string(QLatin1StringView text);
    void boolean(bool value);
    void integer(qint64 value);
    void null();
    void strings(const QStringList& texts);
    // A value already written as compact JSON text (a constant, for instance); only for the compact format.
    void compactValue(QByteArrayView json);

    // The text as a JSON string, quotes included: control characters, the quote and the backslash escaped, a
    // UTF-16 unit that is not part of a valid pair as "\uXXXX", everything else as UTF-8.
    static void appendQuoted(QByteArray& out, QStringView text);

private:
    // What goes before a value or a name: the comma, and in the indented format the line break and indentation.
    void separate();
    void open(char bracket);
    void close(char bracket);

    QByteArray& m_out;
    Format m_format;
    int m_depth = 0;
    bool m_empty = true;
    bool m_afterKey = false;
};
