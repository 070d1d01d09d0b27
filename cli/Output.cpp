#include "Output.h"

#include <QByteArray>

#include <algorithm>

#include <unistd.h>

namespace {

bool colourAllowed(int descriptor) {
    // Any value, even "0", turns colour off; only an empty variable counts as unset.
    if (!qEnvironmentVariableIsEmpty("NO_COLOR"))
        return false;
    if (qEnvironmentVariable("TERM") == QStringLiteral("dumb"))
        return false;
    return ::isatty(descriptor) == 1;
}

// Wide and full-width ranges of East Asian text and the common emoji blocks; enough for the names, statuses and
// messages we print, without depending on the locale's tables.
bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

const char* escapeFor(Output::Tone tone) {
    switch (tone) {
    case Output::Tone::good:
        return "\x1b[32m";
    case Output::Tone::warning:
        return "\x1b[33m";
    case Output::Tone::bad:
        return "\x1b[31m";
    case Output::Tone::dim:
        return "\x1b[2m";
    case Output::Tone::heading:
        return "\x1b[1m";
    case Output::Tone::plain:
        break;
    }
    return "";
}

} // namespace

Output::Output()
    : m_outIsTerminal(::isatty(STDOUT_FILENO) == 1)
    , m_colorOut(colourAllowed(STDOUT_FILENO))
    , m_colorErr(colourAllowed(STDERR_FILENO)) {}

void Output::put(std::FILE* stream, const QString& text) {
    // Results stay buffered (a flush per line made a large `status` spend most of its time in write calls);
    // anything for standard error first pushes out what came before it, so the two keep their order.
    if (stream == stderr)
        std::fflush(stdout);
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    if (stream == stderr)
        std::fflush(stream);
}

void Output::flush() {
    std::fflush(stdout);
}

void Output::write(const QString& text) {
    put(stdout, text);
    flush();
}

void Output::line(const QString& text) {
    put(stdout, text + QLatin1Char('\n'));
}

void Output::error(const QString& text) {
    if (m_colorErr)
        put(stderr, QStringLiteral("\x1b[31m") + text + QStringLiteral("\x1b[0m\n"));
    else
        put(stderr, text + QLatin1Char('\n'));
}

void Output::note(const QString& text) {
    put(stderr, text + QLatin1Char('\n'));
}

void Output::json(const QJsonDocument& document, QJsonDocument::JsonFormat format) {
    QByteArray bytes = document.toJson(format);
    if (!bytes.endsWith('\n'))
        bytes.append('\n');
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void Output::jsonPart(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

void Output::jsonEnd(const QByteArray& bytes) {
    jsonPart(bytes);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString Output::paint(const QString& text, Tone tone) const {
    if (!m_colorOut || tone == Tone::plain || text.isEmpty())
        return text;
    return QString::fromLatin1(escapeFor(tone)) + text + QStringLiteral("\x1b[0m");
}

int Output::displayWidth(const QString& text) {
    int width = 0;
    for (const char32_t c : text.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing ||
            category == QChar::Other_Format || (c >= 0xFE00 && c <= 0xFE0F))
            continue;
        width += isWide(c) ? 2 : 1;
    }
    return width;
}

void TextTable::addRow(const QStringList& cells) {
    QList<Cell> row;
    row.reserve(cells.size());
    for (const QString& text : cells)
        row.append({text, Output::Tone::plain});
    m_rows.append(row);
}

void TextTable::print(Output& output, int indent) const {
    QList<QList<Cell>> rows;
    if (!m_header.isEmpty()) {
        QList<Cell> header;
        for (const QString& text : m_header)
            header.append({text, Output::Tone::heading});
        rows.append(header);
    }
    rows.append(m_rows);

    QList<int> widths;
    for (const auto& row : std::as_const(rows)) {
        for (qsizetype column = 0; column < row.size(); ++column) {
            if (widths.size() <= column)
                widths.append(0);
            widths[column] = std::max(widths[column], Output::displayWidth(row.at(column).text));
        }
    }

    const QString margin(indent, QLatin1Char(' '));
    for (const auto& row : std::as_const(rows)) {
        QString text = margin;
        for (qsizetype column = 0; column < row.size(); ++column) {
            const Cell& cell = row.at(column);
            text += output.paint(cell.text, cell.tone);
            if (column + 1 < row.size()) {
                text += QString(widths.at(column) - Output::displayWidth(cell.text) + 2, QLatin1Char(' '));
            }
        }
        // Trailing blanks of empty last cells help nobody.
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        output.line(text);
    }
}
