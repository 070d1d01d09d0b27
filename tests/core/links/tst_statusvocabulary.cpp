#include "core/links/StatusVocabulary.h"

#include <QTest>

using Kind = SymlinkStatus::Kind;

class TestStatusVocabulary : public QObject {
    Q_OBJECT

private slots:
    // Every status in every place: the words each place has always shown, and the colour role it paints them in.
    void wordsAndRolePerPlace_data() {
        QTest::addColumn<SymlinkStatus>("status");
        QTest::addColumn<StatusPlace>("place");
        QTest::addColumn<QString>("words");
        QTest::addColumn<StatusRole>("role");
        const SymlinkStatus linked = SymlinkStatus::linked();
        const SymlinkStatus elsewhere = SymlinkStatus::linkedElsewhere("/home/u/other/pdf");
        const SymlinkStatus conflict = SymlinkStatus::conflictEntity();
        const SymlinkStatus idle = SymlinkStatus::notLinked();

        QTest::newRow("linked, badge") << linked << StatusPlace::badge << "已启用" << StatusRole::linked;
        QTest::newRow("linked, link row") << linked << StatusPlace::linkRow << "已链接" << StatusRole::linked;
        QTest::newRow("linked, project row") << linked << StatusPlace::projectRow << "已挂载" << StatusRole::linked;
        QTest::newRow("linked, command line") << linked << StatusPlace::commandLine << "已启用" << StatusRole::linked;

        QTest::newRow("elsewhere, badge")
            << elsewhere << StatusPlace::badge << "指向其他源: /home/u/other/pdf" << StatusRole::caution;
        QTest::newRow("elsewhere, link row")
            << elsewhere << StatusPlace::linkRow << "指向其他版本" << StatusRole::caution;
        QTest::newRow("elsewhere, project row")
            << elsewhere << StatusPlace::projectRow << "他源链接" << StatusRole::caution;
        QTest::newRow("elsewhere, command line")
            << elsewhere << StatusPlace::commandLine << "指向其他源: /home/u/other/pdf" << StatusRole::caution;

        QTest::newRow("conflict, badge") << conflict << StatusPlace::badge << "实体目录冲突" << StatusRole::caution;
        QTest::newRow("conflict, link row")
            << conflict << StatusPlace::linkRow << "实体目录冲突" << StatusRole::caution;
        QTest::newRow("conflict, project row") << conflict << StatusPlace::projectRow << "冲突" << StatusRole::caution;
        QTest::newRow("conflict, command line")
            << conflict << StatusPlace::commandLine << "实体目录冲突" << StatusRole::conflict;

        const SymlinkStatus dangling = SymlinkStatus::danglingLink("/home/u/Downloads/pdf-dev");
        QTest::newRow("dangling, badge") << dangling << StatusPlace::badge << "链接失效: /home/u/Downloads/pdf-dev"
                                         << StatusRole::caution;
        QTest::newRow("dangling, link row") << dangling << StatusPlace::linkRow << "链接失效" << StatusRole::caution;
        QTest::newRow("dangling, project row")
            << dangling << StatusPlace::projectRow << "链接失效" << StatusRole::caution;
        QTest::newRow("dangling, command line")
            << dangling << StatusPlace::commandLine << "链接失效: /home/u/Downloads/pdf-dev" << StatusRole::caution;

        QTest::newRow("not linked, badge") << idle << StatusPlace::badge << "未启用" << StatusRole::idle;
        QTest::newRow("not linked, link row") << idle << StatusPlace::linkRow << "未启用" << StatusRole::idle;
        QTest::newRow("not linked, project row") << idle << StatusPlace::projectRow << "未挂载" << StatusRole::idle;
        QTest::newRow("not linked, command line") << idle << StatusPlace::commandLine << "未启用" << StatusRole::idle;
    }
    void wordsAndRolePerPlace() {
        QFETCH(SymlinkStatus, status);
        QFETCH(StatusPlace, place);
        QFETCH(QString, words);
        QFETCH(StatusRole, role);
        QCOMPARE(statusLook(status, place), (StatusLook{words, role}));
        // The status's own text is the badge's words.
        if (place == StatusPlace::badge)
            QCOMPARE(status.statusText(), words);
    }
};

QTEST_GUILESS_MAIN(TestStatusVocabulary)
#include "tst_statusvocabulary.moc"
