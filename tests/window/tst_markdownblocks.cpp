#include "tests/support/TestSupport.h"
#include "window/markdown/MarkdownBlocks.h"

#include <QDirIterator>
#include <QTest>

using Kind = MarkdownBlock::Kind;

namespace {

// One line per block, e.g. "0 heading1 Title", "1 code(js) a\nb", "2 table [a][b] / [1][2]".
QString describe(const MarkdownBlock& block) {
    const QString id = QString::number(block.id) + ' ';
    auto cells = [](const QStringList& row) {
        QString result;
        for (const QString& cell : row)
            result += '[' + cell + ']';
        return result;
    };
    switch (block.kind) {
    case Kind::heading:
        return id + "heading" + QString::number(block.level) + ' ' + block.text;
    case Kind::paragraph:
        return id + "paragraph " + block.text;
    case Kind::codeBlock:
        return id + (block.language ? "code(" + *block.language + ") " : QString("code ")) + block.code;
    case Kind::listItem:
        return id + "item " + block.marker + ' ' + block.text;
    case Kind::blockquote:
        return id + "quote " + block.text;
    case Kind::table: {
        QString result = id + "table " + cells(block.headers);
        for (const QStringList& row : block.rows)
            result += " / " + cells(row);
        return result;
    }
    case Kind::divider:
        return id + "divider";
    }
    return id + "?";
}

QStringList describe(const QList<MarkdownBlock>& blocks) {
    QStringList result;
    for (const MarkdownBlock& block : blocks)
        result << describe(block);
    return result;
}

} // namespace

class TestMarkdownBlocks : public QObject {
    Q_OBJECT

private slots:
    void parseBlocks_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("empty text") << "" << QStringList{};
        QTest::newRow("blank lines only") << "\n  \n\t\n\u3000" << QStringList{};
        QTest::newRow("heading then paragraph lines joined")
            << "# A\ntext\nmore" << QStringList{"0 heading1 A", "1 paragraph text more"};
        QTest::newRow("CRLF line ends") << "# A\r\ntext\r\nmore\r\n"
                                        << QStringList{"0 heading1 A", "1 paragraph text more"};
        QTest::newRow("lone CR stays in its line") << "a\rb\n# c" << QStringList{"0 paragraph a\rb", "1 heading1 c"};
        QTest::newRow("paragraph lines trimmed") << "  one  \n\ttwo" << QStringList{"0 paragraph one two"};
        QTest::newRow("unicode spaces trimmed")
            << "\u3000#\u00a0x\n\u3000# 标题\u3000" << QStringList{"0 paragraph #\u00a0x", "1 heading1 标题"};
        QTest::newRow("blank line splits paragraphs") << "a\n\nb" << QStringList{"0 paragraph a", "1 paragraph b"};

        QTest::newRow("no underlined headings") << "para\n---" << QStringList{"0 paragraph para", "1 divider"};
        QTest::newRow("three-character dividers")
            << "***\n___\n---" << QStringList{"0 divider", "1 divider", "2 divider"};
        QTest::newRow("four hyphens are text") << "----" << QStringList{"0 paragraph ----"};
        QTest::newRow("front matter shows as text between dividers")
            << "---\nname: demo\ndescription: A demo\n---\n# Demo"
            << QStringList{"0 divider", "1 paragraph name: demo description: A demo", "2 divider", "3 heading1 Demo"};

        QTest::newRow("heading levels") << "###### six\n### Title ###\n##  spaced  "
                                        << QStringList{"0 heading6 six", "1 heading3 Title ###", "2 heading2 spaced"};
        QTest::newRow("seven hashes are text") << "####### seven" << QStringList{"0 paragraph ####### seven"};
        QTest::newRow("hash needs a space") << "#hash\n#\n#\ttab" << QStringList{"0 paragraph #hash # #\ttab"};
        QTest::newRow("heading interrupts paragraph")
            << "a\n# h\nb" << QStringList{"0 paragraph a", "1 heading1 h", "2 paragraph b"};

        QTest::newRow("fence with language keeps indentation")
            << "```js\n  const a = 1;\n    return a;\n```" << QStringList{"0 code(js)   const a = 1;\n    return a;"};
        QTest::newRow("fence without language") << "```\nx\n```" << QStringList{"0 code x"};
        QTest::newRow("empty fence") << "```\n```\nafter" << QStringList{"0 code ", "1 paragraph after"};
        QTest::newRow("indented fence, language trimmed")
            << "   ```  sh  \necho hi\n  ```" << QStringList{"0 code(sh) echo hi"};
        QTest::newRow("fence line with text after the run is code")
            << "```\na\n```python\n```\nafter" << QStringList{"0 code a\n```python", "1 paragraph after"};
        QTest::newRow("four backticks hold a three-backtick example")
            << "````md\n```sh\nls\n```\n````\n# after" << QStringList{"0 code(md) ```sh\nls\n```", "1 heading1 after"};
        QTest::newRow("longer closing run closes") << "```\na\n`````\nb" << QStringList{"0 code a", "1 paragraph b"};
        QTest::newRow("shorter closing run is code") << "`````\n````\n```\n`````" << QStringList{"0 code ````\n```"};
        QTest::newRow("tilde fence closed only by tildes")
            << "~~~ python\n```\nx\n~~~\nafter" << QStringList{"0 code(python) ```\nx", "1 paragraph after"};
        QTest::newRow("backtick fence not closed by tildes") << "```\n~~~\n```" << QStringList{"0 code ~~~"};
        QTest::newRow("info string is all after the run")
            << "```` js  title=\"a b\"\nx\n````" << QStringList{"0 code(js  title=\"a b\") x"};
        QTest::newRow("closing run may be indented and trailed by spaces")
            << "```\nx\n   ```   \nafter" << QStringList{"0 code x", "1 paragraph after"};
        QTest::newRow("two backticks or tildes are text") << "``\n~~" << QStringList{"0 paragraph `` ~~"};
        QTest::newRow("backtick in a backtick info string is inline code")
            << "```a``` b\nc" << QStringList{"0 paragraph ```a``` b c"};
        QTest::newRow("backtick in a tilde info string is allowed")
            << "~~~ a`b\nx\n~~~" << QStringList{"0 code(a`b) x"};
        QTest::newRow("unclosed fence swallows the rest")
            << "text\n```\n# not a heading\n\n- not an item\n| a | b |"
            << QStringList{"0 paragraph text", "1 code # not a heading\n\n- not an item\n| a | b |"};
        QTest::newRow("code keeps CR-free lines and blank lines")
            << "```\r\na\r\n\r\nb\r\n```" << QStringList{"0 code a\n\nb"};

        QTest::newRow("table rows padded and cut")
            << "| a | b |\n|---|:---:|\n| 1 |\n| 1 | 2 | 3 |" << QStringList{"0 table [a][b] / [1][] / [1][2]"};
        QTest::newRow("table without outer pipes") << "a | b\n--- | ---" << QStringList{"0 table [a][b]"};
        QTest::newRow("no separator, no table") << "a | b\nx | y" << QStringList{"0 paragraph a | b x | y"};
        QTest::newRow("separator cells need a hyphen") << "| a |\n| : |" << QStringList{"0 paragraph | a | | : |"};
        QTest::newRow("separator cells only hyphens and colons")
            << "| a | b |\n|---|-x-|" << QStringList{"0 paragraph | a | b | |---|-x-|"};
        QTest::newRow("separator cell count not compared")
            << "| a | b | c |\n|---|\n| 1 | 2 | 3 |" << QStringList{"0 table [a][b][c] / [1][2][3]"};
        QTest::newRow("single pipe-less piece is no header")
            << "a |\n---|---" << QStringList{"0 paragraph a | ---|---"};
        QTest::newRow("body ends at blank line")
            << "|a|\n|-|\n|1|\n\n|2|" << QStringList{"0 table [a] / [1]", "1 paragraph |2|"};
        QTest::newRow("body ends at line without pipe")
            << "|a|\n|-|\n|1|\n# next" << QStringList{"0 table [a] / [1]", "1 heading1 next"};
        QTest::newRow("body line that is no row ends the table") << "|a|b|\n|-|-|\nx|\n"
                                                                 << QStringList{"0 table [a][b]", "1 paragraph x|"};
        QTest::newRow("escaped pipe in header") << "| a \\| b |\n|---|" << QStringList{"0 table [a | b]"};
        QTest::newRow("table flushes paragraph first")
            << "intro\n|a|\n|-|" << QStringList{"0 paragraph intro", "1 table [a]"};

        QTest::newRow("bullets and numbers")
            << "- item\n* item\n1. item\n  - nested"
            << QStringList{"0 item • item", "1 item • item", "2 item 1. item", "3 item • nested"};
        QTest::newRow("plus is no bullet") << "+ item" << QStringList{"0 paragraph + item"};
        QTest::newRow("spaced asterisks are a bullet") << "* * *\n***" << QStringList{"0 item • * *", "1 divider"};
        QTest::newRow("bullet needs a space, not a tab")
            << "-\titem\n-item" << QStringList{"0 paragraph -\titem -item"};
        QTest::newRow("bullet text not trimmed further") << "-  two" << QStringList{"0 item •  two"};
        QTest::newRow("numbered items") << "10. Ten\n١٢. Arabic-Indic\n3.  spaced"
                                        << QStringList{"0 item 10. Ten", "1 item ١٢. Arabic-Indic",
                                                       "2 item 3.  spaced"};
        QTest::newRow("numbers that are text")
            << "1.5 kg\n2.\n1) x\na. b\n.5 x" << QStringList{"0 paragraph 1.5 kg 2. 1) x a. b .5 x"};
        QTest::newRow("item between paragraphs")
            << "a\n- b\nc" << QStringList{"0 paragraph a", "1 item • b", "2 paragraph c"};

        QTest::newRow("each quote line is a block")
            << "> quote\n> quote" << QStringList{"0 quote quote", "1 quote quote"};
        QTest::newRow("quote text trimmed")
            << ">tight\n>   loose  \n>" << QStringList{"0 quote tight", "1 quote loose", "2 quote "};
        QTest::newRow("quote marker inside paragraph line") << "a > b" << QStringList{"0 paragraph a > b"};
    }
    void parseBlocks() {
        QFETCH(QString, markdown);
        QFETCH(QStringList, expected);
        QCOMPARE(describe(MarkdownBlocks::parseBlocks(markdown)), expected);
    }

    void parseHeading_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("level"); // 0: not a heading
        QTest::addColumn<QString>("text");
        QTest::newRow("level 1") << "# A" << 1 << "A";
        QTest::newRow("level 6, text trimmed") << "######   six \t" << 6 << "six";
        QTest::newRow("closing hashes kept") << "## A ##" << 2 << "A ##";
        QTest::newRow("seven") << "####### x" << 0 << "";
        QTest::newRow("no space") << "#tag" << 0 << "";
        QTest::newRow("tab") << "#\tx" << 0 << "";
        QTest::newRow("lone hash") << "#" << 0 << "";
        QTest::newRow("hashes with one space") << "## " << 2 << "";
        QTest::newRow("no hash") << "A" << 0 << "";
    }
    void parseHeading() {
        QFETCH(QString, line);
        QFETCH(int, level);
        QFETCH(QString, text);
        const auto heading = MarkdownBlocks::parseHeading(line);
        QCOMPARE(heading ? heading->first : 0, level);
        if (heading)
            QCOMPARE(heading->second, text);
    }

    void parseOrderedListItem_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("marker"); // empty: not an item
        QTest::addColumn<QString>("text");
        QTest::newRow("ten") << "10. Ten"
                             << "10."
                             << "Ten";
        QTest::newRow("text after one space kept") << "1.  x "
                                                   << "1."
                                                   << " x ";
        QTest::newRow("unicode digits") << "٣. three"
                                        << "٣."
                                        << "three";
        QTest::newRow("superscript digits are numeric") << "². two"
                                                        << "²."
                                                        << "two";
        QTest::newRow("decimal number") << "1.5 kg"
                                        << ""
                                        << "";
        QTest::newRow("nothing after full stop") << "2."
                                                 << ""
                                                 << "";
        QTest::newRow("tab after full stop") << "2.\tx"
                                             << ""
                                             << "";
        QTest::newRow("parenthesis") << "1) x"
                                     << ""
                                     << "";
        QTest::newRow("letters") << "a. x"
                                 << ""
                                 << "";
        QTest::newRow("no number") << ". x"
                                   << ""
                                   << "";
        QTest::newRow("first full stop decides") << "1 2. x"
                                                 << ""
                                                 << "";
    }
    void parseOrderedListItem() {
        QFETCH(QString, line);
        QFETCH(QString, marker);
        QFETCH(QString, text);
        const auto item = MarkdownBlocks::parseOrderedListItem(line);
        QCOMPARE(item ? item->first : QString(), marker);
        if (item)
            QCOMPARE(item->second, text);
    }

    void tableLines_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("isRow");
        QTest::addColumn<QStringList>("cells");
        QTest::newRow("outer pipes") << "| a | b |" << true << QStringList{"a", "b"};
        QTest::newRow("empty middle cell") << "a||b" << true << QStringList{"a", "", "b"};
        QTest::newRow("lone pipe") << "|" << true << QStringList{""};
        QTest::newRow("two pipes") << "||" << true << QStringList{""};
        QTest::newRow("trailing pipe only") << "a|" << false << QStringList{"a"};
        QTest::newRow("blank second piece counts") << "a | " << true << QStringList{"a", ""};
        QTest::newRow("no pipe") << "abc" << false << QStringList{"abc"};
        QTest::newRow("escaped pipe") << "| a \\| b | c |" << true << QStringList{"a | b", "c"};
        QTest::newRow("escaped backslash") << "a \\\\| b" << true << QStringList{"a \\", "b"};
        QTest::newRow("cells trimmed of tabs") << "|\ta\t|  b|" << true << QStringList{"a", "b"};
    }
    void tableLines() {
        QFETCH(QString, line);
        QFETCH(bool, isRow);
        QFETCH(QStringList, cells);
        QCOMPARE(MarkdownBlocks::isTableRow(line), isRow);
        QCOMPARE(MarkdownBlocks::parseTableCells(line), cells);
    }

    // Real SKILL.md files: ids run 0, 1, 2, … and every table row is exactly as wide as its header.
    void realWorldFilesKeepTheBlockInvariants() {
        const QString root = TestSupport::realworldDirectory();
        if (root.isEmpty())
            QSKIP("no real-world samples on this machine");
        int files = 0;
        QDirIterator it(root, {"*.md"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString text = QString::fromUtf8(TestSupport::readFile(path));
            const QList<MarkdownBlock> blocks = MarkdownBlocks::parseBlocks(text);
            for (int i = 0; i < blocks.size(); ++i) {
                QVERIFY2(blocks[i].id == i, qPrintable(path));
                for (const QStringList& row : blocks[i].rows)
                    QVERIFY2(row.size() == blocks[i].headers.size(), qPrintable(path));
            }
            QString crlf = text;
            crlf.replace("\n", "\r\n");
            QVERIFY2(MarkdownBlocks::parseBlocks(crlf) == blocks, qPrintable(path));
            ++files;
        }
        QVERIFY(files > 0);
    }
};

QTEST_GUILESS_MAIN(TestMarkdownBlocks)
#include "tst_markdownblocks.moc"
