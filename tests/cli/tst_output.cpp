// What the command line's escaping lets through to a terminal: the characters that move the cursor, end a line
// or turn the reading order of a line show as their escapes; every other character stays as written.

#include "cli/Output.h"

#include <QTest>

namespace {

QString units(std::initializer_list<char16_t> codes) {
    QString text;
    for (const char16_t code : codes)
        text.append(QChar(code));
    return text;
}

} // namespace

class TestOutput final : public QObject {
    Q_OBJECT

private slots:
    void visibleEscapesWhatMovesTheTerminal_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("oneLine");
        QTest::addColumn<QString>("shown");

        QTest::newRow("plain text and CJK stay") << QString("技能 skill") << true << QString("技能 skill");
        QTest::newRow("escape sequence, one line") << QString("a\x1b[2Jb") << true << QString("a\\x1b[2Jb");
        QTest::newRow("line feed and tab, one line") << QString("a\nb\tc") << true << QString("a\\x0ab\\x09c");
        QTest::newRow("line feed and tab, lines") << QString("a\nb\tc") << false << QString("a\nb\tc");
        QTest::newRow("C1 control NEL, lines") << units({u'a', 0x85, u'b'}) << false << QString("a\\x85b");
        QTest::newRow("U+2028 LINE SEPARATOR and U+2029 PARAGRAPH SEPARATOR, one line")
            << units({u'a', 0x2028, u'b', 0x2029, u'c'}) << true << QString("a\\u2028b\\u2029c");
        QTest::newRow("U+2028 and U+2029 stay in a document of lines")
            << units({u'a', 0x2028, u'b', 0x2029}) << false << units({u'a', 0x2028, u'b', 0x2029});
        QTest::newRow("right-to-left override U+202E, one line")
            << units({u'x', 0x202E, u'f', u'd', u'p'}) << true << QString("x\\u202efdp");
        QTest::newRow("embeddings and pop U+202A..U+202C, lines")
            << units({0x202A, 0x202B, u'a', 0x202C}) << false << QString("\\u202a\\u202ba\\u202c");
        QTest::newRow("left-to-right override U+202D") << units({0x202D, u'a'}) << true << QString("\\u202da");
        QTest::newRow("isolates U+2066..U+2069")
            << units({0x2066, 0x2067, 0x2068, u'a', 0x2069}) << true << QString("\\u2066\\u2067\\u2068a\\u2069");
        QTest::newRow("marks U+200E, U+200F and U+061C")
            << units({0x200E, 0x200F, 0x061C}) << false << QString("\\u200e\\u200f\\u061c");
        QTest::newRow("zero-width joiner in an emoji stays") << units({0xD83D, 0xDC69, 0x200D, 0xD83D, 0xDCBB}) << true
                                                             << units({0xD83D, 0xDC69, 0x200D, 0xD83D, 0xDCBB});
    }
    void visibleEscapesWhatMovesTheTerminal() {
        QFETCH(QString, text);
        QFETCH(bool, oneLine);
        QFETCH(QString, shown);
        QCOMPARE(Output::visible(text, oneLine ? Output::Layout::oneLine : Output::Layout::lines), shown);
    }
};

QTEST_GUILESS_MAIN(TestOutput)
#include "tst_output.moc"
