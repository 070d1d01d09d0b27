#pragma once

#include <QJsonDocument>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdio>

// Where the command line writes: results to standard output, errors to standard error, as UTF-8. Colour is used
// only when the stream is a terminal and NO_COLOR is not set, so pipes and scripts always get plain text.
//
// Names, descriptions, paths and documents come from disk and the network, so every text passes `visible` on its
// way out: a control character in a skill's name must not clear the screen, retitle the window or move the
// cursor. Only the escape codes of the tones are written as they are.
class Output {
public:
    enum class Tone { plain, good, warning, bad, dim, heading };

    // A piece of one line and its tone.
    struct Span {
        QString text;
        Tone tone = Tone::plain;
    };

    enum class Layout {
        // A field or a line: every control character is escaped, line breaks and tabs too.
        oneLine,
        // A document or a message of several lines: line breaks (LF, CR LF) and tabs stay.
        lines
    };

    Output();

    bool colorsStandardOutput() const { return m_colorOut; }
    bool standardOutputIsTerminal() const { return m_outIsTerminal; }

    // The text with C0 controls, DEL, C1 controls and the bidirectional controls (and, in one line, the Unicode
    // line separators) written as visible escapes such as "\x1b" or "\u202e"; everything else as it is.
    static QString visible(const QString& text, Layout layout = Layout::oneLine);

    // Writes the document given, then flushes, so a reader on the other end of a pipe sees each line as it
    // happens (`watch`).
    void write(const QString& text);
    // One line of results; buffered until `flush()`, a `write`, a message on standard error or the exit.
    void line(const QString& text = {}, Tone tone = Tone::plain);
    void line(const QList<Span>& spans);
    void flush();
    // A message of one or more lines.
    void error(const QString& text);
    // A remark on standard error that is not a failure (what `watch` is watching), never coloured as one.
    void note(const QString& text);
    void json(const QJsonDocument& document, QJsonDocument::JsonFormat format = QJsonDocument::Indented);
    // Part of one JSON document written as it is built, so a large answer never sits in memory twice. The caller
    // keeps the pieces well-formed; the last one ends the line and flushes.
    void jsonPart(const QByteArray& bytes);
    void jsonEnd(const QByteArray& bytes);

    // Terminal columns the text takes: East Asian wide characters count two, combining marks none.
    static int displayWidth(const QString& text);

private:
    static void put(std::FILE* stream, const QString& text);
    // The visible text wrapped in the escape codes of its tone when standard output takes colour.
    QString paint(const QString& text, Tone tone) const;

    bool m_outIsTerminal = false;
    bool m_colorOut = false;
    bool m_colorErr = false;
};

class TextTable {
public:
    using Cell = Output::Span;

    void setHeader(const QStringList& header) { m_header = header; }
    void addRow(const QList<Cell>& cells) { m_rows.append(cells); }
    void addRow(const QStringList& cells);
    bool isEmpty() const { return m_rows.isEmpty(); }

    // `indent` spaces before every line.
    void print(Output& output, int indent = 0) const;

private:
    QStringList m_header;
    QList<QList<Cell>> m_rows;
};
