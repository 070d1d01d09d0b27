#pragma once

#include <QJsonDocument>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdio>

// Where the command line writes: results to standard output, errors to standard error, as UTF-8. Colour is used
// only when the stream is a terminal and NO_COLOR is not set, so pipes and scripts always get plain text.
class Output {
public:
    enum class Tone { plain, good, warning, bad, dim, heading };

    Output();

    bool colorsStandardOutput() const { return m_colorOut; }
    bool standardOutputIsTerminal() const { return m_outIsTerminal; }

    // Writes exactly the text given, then flushes, so a reader on the other end of a pipe sees each line as it
    // happens (`watch`).
    void write(const QString& text);
    // One line of results; buffered until `flush()`, a `write`, a message on standard error or the exit.
    void line(const QString& text = {});
    void flush();
    void error(const QString& text);
    // A remark on standard error that is not a failure (what `watch` is watching), never coloured as one.
    void note(const QString& text);
    void json(const QJsonDocument& document, QJsonDocument::JsonFormat format = QJsonDocument::Indented);
    // Part of one JSON document written as it is built, so a large answer never sits in memory twice. The caller
    // keeps the pieces well-formed; the last one ends the line and flushes.
    void jsonPart(const QByteArray& bytes);
    void jsonEnd(const QByteArray& bytes);

    // The text wrapped in the escape codes of its tone when standard output takes colour.
    QString paint(const QString& text, Tone tone) const;

    // Terminal columns the text takes: East Asian wide characters count two, combining marks none.
    static int displayWidth(const QString& text);

private:
    static void put(std::FILE* stream, const QString& text);

    bool m_outIsTerminal = false;
    bool m_colorOut = false;
    bool m_colorErr = false;
};

// Rows of cells printed in aligned columns, two spaces apart; the last column is never padded. Widths count
// terminal columns, so Chinese status texts line up with Latin ones.
class TextTable {
public:
    struct Cell {
        QString text;
        Output::Tone tone = Output::Tone::plain;
    };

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
