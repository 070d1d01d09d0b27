#include "core/base/LineDiff.h"

#include <QTest>

namespace {

QList<QByteArray> lines(const QString& letters) {
    QList<QByteArray> result;
    for (const QChar letter : letters)
        result.append(QByteArray(1, char(letter.toLatin1())));
    return result;
}

} // namespace

class TestLineDiff : public QObject {
    Q_OBJECT

private slots:
    // Each text a line per letter; the hunks as `diff -u` writes them, with three lines of context.
    void unifiedHunks_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("expected");
        QTest::newRow("equal") << "ab"
                               << "ab"
                               << "";
        QTest::newRow("both empty") << ""
                                    << ""
                                    << "";
        QTest::newRow("a line added at the end") << "ab"
                                                 << "abc"
                                                 << "@@ -1,2 +1,3 @@\n a\n b\n+c\n";
        QTest::newRow("the first line removed") << "abc"
                                                << "bc"
                                                << "@@ -1,3 +1,2 @@\n-a\n b\n c\n";
        QTest::newRow("from nothing") << ""
                                      << "x"
                                      << "@@ -0,0 +1 @@\n+x\n";
        QTest::newRow("to nothing") << "x"
                                    << ""
                                    << "@@ -1 +0,0 @@\n-x\n";
        QTest::newRow("one line changed in the middle") << "abcdefghijklmnopqrst"
                                                        << "abcdefghiJklmnopqrst"
                                                        << "@@ -7,7 +7,7 @@\n g\n h\n i\n-j\n+J\n k\n l\n m\n";
        QTest::newRow("changes far apart: two hunks")
            << "abcdefghijklmnopqrst"
            << "Abcdefghijklmnopqrs"
            << "@@ -1,4 +1,4 @@\n-a\n+A\n b\n c\n d\n@@ -17,4 +17,3 @@\n q\n r\n s\n-t\n";
        QTest::newRow("the first line changed") << "abcdefghij"
                                                << "Abcdefghij"
                                                << "@@ -1,4 +1,4 @@\n-a\n+A\n b\n c\n d\n";
        QTest::newRow("a block replaced") << "abcdef"
                                          << "abXYef"
                                          << "@@ -1,6 +1,6 @@\n a\n b\n-c\n-d\n+X\n+Y\n e\n f\n";
        QTest::newRow("gap of exactly six keeps joins") << "abcdefgh"
                                                        << "AbcdefgH"
                                                        << "@@ -1,8 +1,8 @@\n-a\n+A\n b\n c\n d\n e\n f\n g\n-h\n+H\n";
        QTest::newRow("gap of seven keeps splits")
            << "abcdefghi"
            << "AbcdefghI"
            << "@@ -1,4 +1,4 @@\n-a\n+A\n b\n c\n d\n@@ -6,4 +6,4 @@\n f\n g\n h\n-i\n+I\n";
    }

    void unifiedHunks() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, expected);
        const std::optional<QString> diff = LineDiff::unified(lines(before), lines(after));
        QVERIFY(diff);
        QCOMPARE(*diff, expected);
    }

    // Lines of any content, compared by their bytes; text beyond ASCII comes out as written.
    void linesAreComparedWhole() {
        const QList<QByteArray> before{"描述：旧的", "same", "  indented"};
        const QList<QByteArray> after{"描述：新的", "same", "indented"};
        QCOMPARE(*LineDiff::unified(before, after),
                 QString("@@ -1,3 +1,3 @@\n-描述：旧的\n+描述：新的\n same\n-  indented\n+indented\n"));
    }

    // Texts that differ everywhere give up past the bound rather than take quadratic time and memory.
    void tooManyEditsGivesUp() {
        QList<QByteArray> before;
        QList<QByteArray> after;
        for (int line = 0; line < 50; ++line) {
            before.append("old " + QByteArray::number(line));
            after.append("new " + QByteArray::number(line));
        }
        QVERIFY(!LineDiff::unified(before, after, 3, 99));
        QVERIFY(LineDiff::unified(before, after, 3, 100));
    }
};

QTEST_GUILESS_MAIN(TestLineDiff)
#include "tst_linediff.moc"
