#include "store/StatusRow.h"

#include <QTest>

using Entries = QList<StatusRow::Entry>;

namespace {

StatusRow rowOf(const Entries& entries) {
    StatusRow row;
    for (const StatusRow::Entry& entry : entries)
        row.insert(entry.first, entry.second);
    return row;
}

} // namespace

class TestStatusRow : public QObject {
    Q_OBJECT

private slots:
    void lookUpAndReplace() {
        StatusRow row = rowOf({{"claude", SymlinkStatus::linked()}, {"codex", SymlinkStatus::conflictEntity()}});
        row.insert("claude", SymlinkStatus::linkedElsewhere("/elsewhere"));
        QCOMPARE(row.size(), 2);
        QCOMPARE(row.value("claude"), SymlinkStatus::linkedElsewhere("/elsewhere"));
        QCOMPARE(row.value("codex").kind, SymlinkStatus::Kind::conflictEntity);
        QVERIFY(!row.contains("gemini"));
        QCOMPARE(row.value("gemini"), SymlinkStatus::notLinked());
        QCOMPARE(StatusRow().value("claude"), SymlinkStatus::notLinked());
    }

    // Equal like two maps: the order the targets were added in does not matter, every status does.
    void equality_data() {
        QTest::addColumn<Entries>("one");
        QTest::addColumn<Entries>("other");
        QTest::addColumn<bool>("equal");
        const SymlinkStatus linked = SymlinkStatus::linked();
        const SymlinkStatus none = SymlinkStatus::notLinked();
        QTest::newRow("same order") << Entries{{"a", linked}, {"b", none}} << Entries{{"a", linked}, {"b", none}}
                                    << true;
        QTest::newRow("other order") << Entries{{"a", linked}, {"b", none}} << Entries{{"b", none}, {"a", linked}}
                                     << true;
        QTest::newRow("both empty") << Entries{} << Entries{} << true;
        QTest::newRow("one status differs")
            << Entries{{"a", linked}, {"b", none}} << Entries{{"b", linked}, {"a", linked}} << false;
        QTest::newRow("same kind, other path") << Entries{{"a", SymlinkStatus::linkedElsewhere("/x")}}
                                               << Entries{{"a", SymlinkStatus::linkedElsewhere("/y")}} << false;
        QTest::newRow("other target") << Entries{{"a", linked}} << Entries{{"b", linked}} << false;
        QTest::newRow("one more target") << Entries{{"a", linked}} << Entries{{"a", linked}, {"b", none}} << false;
    }
    void equality() {
        QFETCH(Entries, one);
        QFETCH(Entries, other);
        QFETCH(bool, equal);
        QCOMPARE(rowOf(one) == rowOf(other), equal);
        QCOMPARE(rowOf(other) == rowOf(one), equal);
    }
};

QTEST_GUILESS_MAIN(TestStatusRow)
#include "tst_statusrow.moc"
