#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <utility>

// One block of a SKILL.md as the previewer lays it out. Only the fields of its kind are meaningful.
struct MarkdownBlock {
    enum class Kind { heading, paragraph, codeBlock, listItem, blockquote, table, divider };

    int id = 0; // append order within one parse; keys the rendered list, nothing else
    Kind kind = Kind::paragraph;
    int level = 0;                   // heading: 1 to 6
    QString text;                    // heading, paragraph, listItem, blockquote
    std::optional<QString> language; // codeBlock: absent when the fence names none
    QString code;                    // codeBlock
    QString marker;                  // listItem: "•" or the number with its full stop
    QStringList headers;             // table
    QList<QStringList> rows;         // table: each row exactly as long as headers

    friend bool operator==(const MarkdownBlock&, const MarkdownBlock&) = default;
};

// A deliberately small line-based block grammar: headings, fences (closed as CommonMark closes them), list items,
// one-line quotes, pipe tables, dividers and paragraphs. Every line is trimmed first, so indentation only matters
// inside code fences. All functions are pure and never fail; parseBlocks is linear in the length of the text.
namespace MarkdownBlocks {

QList<MarkdownBlock> parseBlocks(const QString& markdown);

// The opening line of a fenced code block: a run of three or more backticks or tildes, then the info string.
struct Fence {
    QChar character;
    qsizetype length = 0;
    QStringView info; // trimmed; a view into the line
};

// "````md" -> ('`', 4, "md"). A backtick run followed by text containing a backtick is no fence.
std::optional<Fence> openingFence(QStringView line);

// A trimmed line closes the fence only when it is a run of the same character at least as long, and nothing else.
bool closesFence(QStringView line, const Fence& fence);

// "## Title" -> (2, "Title"); one to six hashes followed by a space.
std::optional<std::pair<int, QString>> parseHeading(QStringView line);

// "12. Text" -> ("12.", "Text"); digits, a full stop, then a space.
std::optional<std::pair<QString, QString>> parseOrderedListItem(QStringView line);

bool isTableRow(QStringView line);

// Cells between pipes, trimmed; "\|" is a literal pipe.
QStringList parseTableCells(QStringView line);

} // namespace MarkdownBlocks
