#include "cli/Output.h"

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

void appendEscape(QString& out, char32_t c) {
    static const char digits[] = "0123456789abcdef";
    if (c < 0x100) {
        out += QLatin1String("\\x");
    } else {
        out += QLatin1String("\\u");
        out += QLatin1Char(digits[(c >> 12) & 0xF]);
        out += QLatin1Char(digits[(c >> 8) & 0xF]);
    }
    out += QLatin1Char(digits[(c >> 4) & 0xF]);
    out += QLatin1Char(digits[c & 0xF]);
}

} // namespace

QString Output::visible(const QString& text, Layout layout) {
    // A file name's byte that is not UTF-8 travels as a lone U+DC00+byte; it shows as that byte, escaped.
    const auto isEscapedByte = [&](qsizetype i) {
        const char16_t c = text.at(i).unicode();
        return c >= 0xDC80 && c <= 0xDCFF && (i == 0 || !text.at(i - 1).isHighSurrogate());
    };
    const auto isControl = [](char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); };
    // The explicit direction marks, embeddings, overrides and isolates: a name holding one can make the rest of
    // its line read in another order than the bytes say, so it shows as its escape wherever it stands.
    const auto isBidiControl = [](char16_t c) {
        return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
               (c >= 0x2066 && c <= 0x2069);
    };
    const bool oneLine = layout == Layout::oneLine;
    const auto needsEscape = [&](qsizetype i) {
        if (isEscapedByte(i))
            return true;
        const char16_t c = text.at(i).unicode();
        if (isBidiControl(c))
            return true;
        if (oneLine)
            return isControl(c) || c == 0x2028 || c == 0x2029;
        if (c == u'\n' || c == u'\t')
            return false;
        if (c == u'\r')
            return i + 1 >= text.size() || text.at(i + 1) != QLatin1Char('\n');
        return isControl(c);
    };
    // Nearly every text is clean: hand it back without a copy.
    qsizetype first = 0;
    while (first < text.size() && !needsEscape(first))
        ++first;
    if (first == text.size())
        return text;
    QString out = text.first(first);
    out.reserve(text.size() + 8);
    for (qsizetype i = first; i < text.size(); ++i) {
        if (needsEscape(i))
            appendEscape(out, isEscapedByte(i) ? char16_t(text.at(i).unicode() - 0xDC00) : text.at(i).unicode());
        else
            out += text.at(i);
    }
    return out;
}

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
    put(stdout, visible(text, Layout::lines));
    flush();
}

void Output::line(const QString& text, Tone tone) {
    put(stdout, paint(text, tone) + QLatin1Char('\n'));
}

void Output::line(const QList<Span>& spans) {
    QString text;
    for (const Span& span : spans)
        text += paint(span.text, span.tone);
    put(stdout, text + QLatin1Char('\n'));
}

void Output::error(const QString& text) {
    if (m_colorErr)
        put(stderr, QStringLiteral("\x1b[31m") + visible(text, Layout::lines) + QStringLiteral("\x1b[0m\n"));
    else
        put(stderr, visible(text, Layout::lines) + QLatin1Char('\n'));
}

void Output::note(const QString& text) {
    put(stderr, visible(text, Layout::lines) + QLatin1Char('\n'));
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
        return visible(text);
    return QString::fromLatin1(escapeFor(tone)) + visible(text) + QStringLiteral("\x1b[0m");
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
    // Cells are made visible before they are measured: an escaped control character takes four columns.
    QList<QList<Cell>> rows;
    if (!m_header.isEmpty()) {
        QList<Cell> header;
        for (const QString& text : m_header)
            header.append({Output::visible(text), Output::Tone::heading});
        rows.append(header);
    }
    for (const auto& row : m_rows) {
        QList<Cell> visibleRow;
        visibleRow.reserve(row.size());
        for (const Cell& cell : row)
            visibleRow.append({Output::visible(cell.text), cell.tone});
        rows.append(visibleRow);
    }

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
        QList<Output::Span> spans{Output::Span{margin}};
        for (qsizetype column = 0; column < row.size(); ++column) {
            const Cell& cell = row.at(column);
            spans.append(cell);
            if (column + 1 < row.size())
                spans.append({QString(widths.at(column) - Output::displayWidth(cell.text) + 2, QLatin1Char(' '))});
        }
        // Trailing blanks of empty last cells help nobody.
        while (!spans.isEmpty()) {
            Output::Span& last = spans.last();
            if (last.tone == Output::Tone::plain) {
                while (last.text.endsWith(QLatin1Char(' ')))
                    last.text.chop(1);
            }
            if (!last.text.isEmpty())
                break;
            spans.removeLast();
        }
        output.line(spans);
    }
}
