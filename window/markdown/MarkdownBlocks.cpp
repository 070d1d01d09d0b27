#include "window/markdown/MarkdownBlocks.h"

namespace MarkdownBlocks {

namespace {

// Spaces in the Unicode sense (including no-break and ideographic spaces) and tabs, but not line ends.
bool isHorizontalSpace(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimmed(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHorizontalSpace(text[begin]))
        ++begin;
    while (end > begin && isHorizontalSpace(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

bool hasAtLeastTwoPipeSeparatedPieces(QStringView line) {
    int pieces = 0;
    qsizetype pieceLength = 0;
    for (const QChar c : line) {
        if (c == u'|') {
            if (pieceLength > 0 && ++pieces >= 2)
                return true;
            pieceLength = 0;
        } else {
            ++pieceLength;
        }
    }
    return pieceLength > 0 && pieces + 1 >= 2;
}

bool isSeparatorCell(QStringView cell) {
    bool hasHyphen = false;
    for (const QChar c : cell) {
        if (c == u'-')
            hasHyphen = true;
        else if (c != u':' && !isHorizontalSpace(c))
            return false;
    }
    return hasHyphen;
}

// A header line followed by a separator line such as "|---|:---:|".
bool startsTable(QStringView line, QStringView nextLine) {
    if (!isTableRow(line) || !nextLine.contains(u'|'))
        return false;
    const QStringList separators = parseTableCells(nextLine);
    if (separators.isEmpty())
        return false;
    for (const QString& cell : separators) {
        if (!isSeparatorCell(cell))
            return false;
    }
    return true;
}

bool isDivider(QStringView line) {
    return line == u"---" || line == u"***" || line == u"___";
}

bool isNumeric(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t codePoint = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (!QChar::isNumber(codePoint))
            return false;
    }
    return true;
}

qsizetype leadingRun(QStringView line, QChar c) {
    qsizetype length = 0;
    while (length < line.size() && line[length] == c)
        ++length;
    return length;
}

} // namespace

std::optional<Fence> openingFence(QStringView line) {
    if (line.isEmpty() || (line.front() != u'`' && line.front() != u'~'))
        return std::nullopt;
    const QChar character = line.front();
    const qsizetype length = leadingRun(line, character);
    if (length < 3)
        return std::nullopt;
    const QStringView info = trimmed(line.sliced(length));
    // A backtick in the info string makes the line an inline code span, as in "```a``` b".
    if (character == u'`' && info.contains(u'`'))
        return std::nullopt;
    return Fence{character, length, info};
}

bool closesFence(QStringView line, const Fence& fence) {
    // Only a bare run of the same character, at least as long: a shorter run or one followed by text is code,
    // which is how a Markdown example with its own fences survives inside a longer fence.
    const qsizetype length = leadingRun(line, fence.character);
    return length >= fence.length && trimmed(line.sliced(length)).isEmpty();
}

std::optional<std::pair<int, QString>> parseHeading(QStringView line) {
    qsizetype hashes = 0;
    while (hashes < line.size() && line[hashes] == u'#')
        ++hashes;
    if (hashes < 1 || hashes > 6)
        return std::nullopt;
    const QStringView rest = line.sliced(hashes);
    if (rest.isEmpty() || rest.front() != u' ')
        return std::nullopt;
    return std::pair{int(hashes), trimmed(rest).toString()};
}

std::optional<std::pair<QString, QString>> parseOrderedListItem(QStringView line) {
    const qsizetype dot = line.indexOf(u'.');
    if (dot < 0)
        return std::nullopt;
    const QStringView number = line.first(dot);
    const QStringView rest = line.sliced(dot + 1);
    if (number.isEmpty() || !isNumeric(number) || rest.isEmpty() || rest.front() != u' ')
        return std::nullopt;
    return std::pair{number.toString() + u'.', rest.sliced(1).toString()};
}

bool isTableRow(QStringView line) {
    return line.contains(u'|') && (line.startsWith(u'|') || hasAtLeastTwoPipeSeparatedPieces(line));
}

QStringList parseTableCells(QStringView line) {
    if (line.startsWith(u'|'))
        line = line.sliced(1);
    if (line.endsWith(u'|'))
        line.chop(1);

    QStringList cells;
    QString cell;
    bool escaped = false;
    for (const QChar c : line) {
        if (escaped) {
            cell += c;
            escaped = false;
        } else if (c == u'\\') {
            escaped = true;
        } else if (c == u'|') {
            cells.append(trimmed(cell).toString());
            cell.clear();
        } else {
            cell += c;
        }
    }
    cells.append(trimmed(cell).toString());
    return cells;
}

QList<MarkdownBlock> parseBlocks(const QString& markdown) {
    QString text = markdown;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // A lone "\r" is not a line break: it stays inside its line.
    const QList<QStringView> lines = QStringView(text).split(u'\n');
    const qsizetype lineCount = lines.size();

    QList<MarkdownBlock> blocks;
    int nextId = 0;
    QStringList paragraphLines;

    auto append = [&](MarkdownBlock block) {
        block.id = nextId++;
        blocks.append(std::move(block));
    };
    // Runs before every other block is appended, so a pending paragraph always gets the smaller id.
    auto flushParagraph = [&] {
        if (paragraphLines.isEmpty())
            return;
        MarkdownBlock block;
        block.kind = MarkdownBlock::Kind::paragraph;
        block.text = paragraphLines.join(u' ');
        paragraphLines.clear();
        append(std::move(block));
    };

    qsizetype index = 0;
    while (index < lineCount) {
        const QStringView line = trimmed(lines[index]);

        if (const std::optional<Fence> fence = openingFence(line)) {
            flushParagraph();
            MarkdownBlock block;
            block.kind = MarkdownBlock::Kind::codeBlock;
            if (!fence->info.isEmpty())
                block.language = fence->info.toString();
            QStringList codeLines;
            ++index;
            while (index < lineCount && !closesFence(trimmed(lines[index]), *fence))
                codeLines.append(lines[index++].toString());
            block.code = codeLines.join(u'\n');
            append(std::move(block));
            ++index;
            continue;
        }

        if (line.isEmpty()) {
            flushParagraph();
            ++index;
            continue;
        }

        if (index + 1 < lineCount && startsTable(line, trimmed(lines[index + 1]))) {
            flushParagraph();
            MarkdownBlock block;
            block.kind = MarkdownBlock::Kind::table;
            block.headers = parseTableCells(line);
            index += 2;
            while (index < lineCount) {
                const QStringView row = trimmed(lines[index]);
                if (row.isEmpty() || !isTableRow(row))
                    break;
                QStringList cells = parseTableCells(row);
                cells.resize(block.headers.size());
                block.rows.append(std::move(cells));
                ++index;
            }
            append(std::move(block));
            continue;
        }

        if (isDivider(line)) {
            flushParagraph();
            MarkdownBlock block;
            block.kind = MarkdownBlock::Kind::divider;
            append(std::move(block));
            ++index;
            continue;
        }

        if (auto heading = parseHeading(line)) {
            flushParagraph();
            MarkdownBlock block;
            block.kind = MarkdownBlock::Kind::heading;
            block.level = heading->first;
            block.text = std::move(heading->second);
            append(std::move(block));
            ++index;
            continue;
        }

        if (line.startsWith(u'>')) {
            flushParagraph();
            MarkdownBlock block;
            block.kind = MarkdownBlock::Kind::blockquote;
            block.text = trimmed(line.sliced(1)).toString();
            append(std::move(block));
            ++index;
            continue;
        }

        if (line.startsWith(u"- ") || line.startsWith(u"* ")) {
            flushParagraph();
            MarkdownBlock block;
            block.kind = MarkdownBlock::Kind::listItem;
            block.marker = QStringLiteral("•");
            block.text = line.sliced(2).toString();
            append(std::move(block));
            ++index;
            continue;
        }

        if (auto item = parseOrderedListItem(line)) {
            flushParagraph();
            MarkdownBlock block;
            block.kind = MarkdownBlock::Kind::listItem;
            block.marker = std::move(item->first);
            block.text = std::move(item->second);
            append(std::move(block));
            ++index;
            continue;
        }

        paragraphLines.append(line.toString());
        ++index;
    }
    flushParagraph();
    return blocks;
}

} // namespace MarkdownBlocks
