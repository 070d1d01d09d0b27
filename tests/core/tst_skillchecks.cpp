#include "SkillChecks.h"
#include "SkillScanner.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

class SkillChecksTest : public QObject {
    Q_OBJECT

private slots:
    void checkDocumentFindsWhatAgentsReject_data();
    void checkDocumentFindsWhatAgentsReject();
    void readOutcomesAreErrors_data();
    void readOutcomesAreErrors();
    void sharedDirectoryNamesWarnEverySkillInvolved();
    void scanAttachesFindingsFromTheBytesItRead();
    void realWorldSkillsHaveOnlyTheirRealErrors();
};

namespace {

// "code@line" for each finding, most severe first.
QStringList summary(const QList<SkillFinding>& findings) {
    QStringList result;
    for (const SkillFinding& finding : findings)
        result.append(u"%1@%2"_s.arg(finding.code).arg(finding.line));
    return result;
}

} // namespace

void SkillChecksTest::checkDocumentFindsWhatAgentsReject_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("clean") << QByteArray("---\nname: poet\ndescription: Writes poems\n---\n# Poet\n") << QStringList();
    QTest::newRow("clean, CRLF and BOM") << QByteArray("\xEF\xBB\xBF---\r\nname: poet\r\ndescription: x\r\n---\r\n")
                                        << QStringList();
    QTest::newRow("block scalar description")
        << QByteArray("---\nname: poet\ndescription: |\n  line one\n  line two\n---\n") << QStringList();
    QTest::newRow("all format keys") << QByteArray("---\nname: poet\ndescription: x\nlicense: MIT\ncompatibility: any\n"
                                                   "metadata:\n  author: me\n  version: \"1.0\"\nallowed-tools: Bash\n---\n")
                                     << QStringList();
    QTest::newRow("unquoted colon in value")
        << QByteArray("---\nname: poet\ndescription: Use when: the user asks\n---\n") << QStringList{u"yaml-syntax@3"_s};
    QTest::newRow("tab indentation") << QByteArray("---\nname: poet\n\tdescription: x\n---\n")
                                     << QStringList{u"yaml-syntax@3"_s};
    QTest::newRow("unclosed double quote")
        << QByteArray("---\nname: poet\ndescription: \"Writes poems\n---\n") << QStringList{u"yaml-syntax@3"_s};
    QTest::newRow("unclosed single quote") << QByteArray("---\nname: 'poet\ndescription: x\n---\n")
                                           << QStringList{u"yaml-syntax@2"_s};
    QTest::newRow("quote closed on a later line")
        << QByteArray("---\nname: poet\ndescription: \"Writes\n  poems\"\nlicense: MIT\n---\n") << QStringList();
    QTest::newRow("escaped quotes are not the end")
        << QByteArray("---\nname: poet\ndescription: 'It''s \"fine\"'\n---\n") << QStringList();
    QTest::newRow("duplicate key") << QByteArray("---\nname: poet\ndescription: a\ndescription: b\n---\n")
                                   << QStringList{u"duplicate-key@4"_s};
    QTest::newRow("never closes") << QByteArray("---\nname: poet\ndescription: x\n# Poet\n")
                                  << QStringList{u"frontmatter-unclosed@1"_s};
    QTest::newRow("no front matter") << QByteArray("# Poet\n\nWrites poems.\n")
                                     << QStringList{u"frontmatter-missing@1"_s};
    QTest::newRow("empty file") << QByteArray("  \n\n") << QStringList{u"skill-md-empty@0"_s};
    QTest::newRow("front matter is a list") << QByteArray("---\n- name\n- description\n---\n")
                                            << QStringList{u"frontmatter-not-map@2"_s};
    QTest::newRow("missing name and description")
        << QByteArray("---\nlicense: MIT\n---\n") << QStringList{u"name-missing@0"_s, u"description-missing@0"_s};
    QTest::newRow("blank description") << QByteArray("---\nname: poet\ndescription: \"  \"\n---\n")
                                       << QStringList{u"description-missing@3"_s};
    QTest::newRow("description is a list") << QByteArray("---\nname: poet\ndescription:\n  - a\n---\n")
                                           << QStringList{u"description-not-text@4"_s};
    QTest::newRow("name with capitals") << QByteArray("---\nname: Poet\ndescription: x\n---\n")
                                        << QStringList{u"name-invalid@2"_s};
    QTest::newRow("name with two hyphens") << QByteArray("---\nname: po--et\ndescription: x\n---\n")
                                           << QStringList{u"name-invalid@2"_s};
    QTest::newRow("name ends with hyphen") << QByteArray("---\nname: poet-\ndescription: x\n---\n")
                                           << QStringList{u"name-invalid@2"_s};
    QTest::newRow("name of 65 characters")
        << (QByteArray("---\nname: ") + QByteArray(65, 'a') + "\ndescription: x\n---\n")
        << QStringList{u"name-invalid@2"_s};
    QTest::newRow("name differs from folder") << QByteArray("---\nname: writer\ndescription: x\n---\n")
                                              << QStringList{u"name-mismatch@2"_s};
    QTest::newRow("description of 1024 characters")
        << (QByteArray("---\nname: poet\ndescription: ") + QByteArray(1024, 'x') + "\n---\n") << QStringList();
    QTest::newRow("description of 1025 characters")
        << (QByteArray("---\nname: poet\ndescription: ") + QByteArray(1025, 'x') + "\n---\n")
        << QStringList{u"description-too-long@3"_s};
    QTest::newRow("description of 1024 Chinese characters counts characters, not bytes")
        << (QByteArray("---\nname: poet\ndescription: ") + QString(1024, QChar(0x8BD7)).toUtf8() + "\n---\n")
        << QStringList();
    QTest::newRow("compatibility of 501 characters")
        << (QByteArray("---\nname: poet\ndescription: x\ncompatibility: ") + QByteArray(501, 'c') + "\n---\n")
        << QStringList{u"compatibility-too-long@4"_s};
    QTest::newRow("metadata not a map") << QByteArray("---\nname: poet\ndescription: x\nmetadata: v1\n---\n")
                                        << QStringList{u"metadata-not-map@4"_s};
    QTest::newRow("metadata with a nested map")
        << QByteArray("---\nname: poet\ndescription: x\nmetadata:\n  a:\n    b: c\n---\n")
        << QStringList{u"metadata-not-map@5"_s};
    QTest::newRow("unknown key is a notice, errors first")
        << QByteArray("---\nname: Poet\ndescription: x\nversion: 2\n---\n")
        << QStringList{u"name-invalid@2"_s, u"unknown-key@4"_s};
}

void SkillChecksTest::checkDocumentFindsWhatAgentsReject() {
    QFETCH(QByteArray, text);
    QFETCH(QStringList, expected);
    const QList<SkillFinding> findings = SkillChecks::checkDocument(text, SkillChecks::ReadOutcome::read, u"poet"_s);
    QCOMPARE(summary(findings), expected);
    for (const SkillFinding& finding : findings) {
        QVERIFY(!finding.message.isEmpty());
        QVERIFY(!finding.hint.isEmpty());
    }
    if (!expected.isEmpty() && expected.first().startsWith(u"yaml-syntax"_s))
        QCOMPARE(findings.first().severity, FindingSeverity::error);
}

void SkillChecksTest::readOutcomesAreErrors_data() {
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("code");
    QTest::newRow("unreadable") << int(SkillChecks::ReadOutcome::unreadable) << u"skill-md-unreadable"_s;
    QTest::newRow("not UTF-8") << int(SkillChecks::ReadOutcome::notUtf8) << u"skill-md-not-utf8"_s;
}

void SkillChecksTest::readOutcomesAreErrors() {
    QFETCH(int, outcome);
    QFETCH(QString, code);
    const QList<SkillFinding> findings =
        SkillChecks::checkDocument("", SkillChecks::ReadOutcome(outcome), u"poet"_s);
    QCOMPARE(findings.size(), 1);
    QCOMPARE(findings.first().code, code);
    QCOMPARE(findings.first().severity, FindingSeverity::error);
}

void SkillChecksTest::sharedDirectoryNamesWarnEverySkillInvolved() {
    const QList<QList<SkillFinding>> findings = SkillChecks::checkDirectoryNames(
        {u"pdf"_s, u"poet"_s, u"pdf"_s}, {u"docs"_s, u"writing"_s, u"tools"_s});
    QCOMPARE(findings.size(), 3);
    QCOMPARE(summary(findings[0]), QStringList{u"duplicate-directory-name@0"_s});
    QVERIFY(findings[0].first().message.contains(u"tools"_s));
    QVERIFY(findings[1].isEmpty());
    QVERIFY(findings[2].first().message.contains(u"docs"_s));
    QCOMPARE(findings[2].first().severity, FindingSeverity::warning);
}

void SkillChecksTest::scanAttachesFindingsFromTheBytesItRead() {
    QTemporaryDir home;
    const QString root = home.path() + u"/skills"_s;
    TestSupport::writeFile(root + u"/docs/pdf/SKILL.md"_s, "---\nname: pdf\ndescription: Reads PDFs\n---\n");
    TestSupport::writeFile(root + u"/tools/pdf/SKILL.md"_s, "---\nname: pdf\ndescription: Use when: asked\n---\n");
    TestSupport::writeFile(root + u"/tools/pdf/inner/SKILL.md"_s, "---\nname: inner\ndescription: x\n---\n");
    TestSupport::writeFile(root + u"/tools/latin/SKILL.md"_s, "---\nname: latin\ndescription: caf\xE9\n---\n");

    const SkillScanner::ScanResult result = SkillScanner(root).scan();
    QHash<QString, QStringList> byID;
    for (const SkillItem& skill : result.skills)
        byID.insert(skill.id, summary(skill.findings));
    QCOMPARE(byID.value(u"docs/pdf"_s), QStringList{u"duplicate-directory-name@0"_s});
    QCOMPARE(byID.value(u"tools/pdf"_s),
             (QStringList{u"yaml-syntax@3"_s, u"nested-skill@0"_s, u"duplicate-directory-name@0"_s}));
    QCOMPARE(byID.value(u"tools/latin"_s), QStringList{u"skill-md-not-utf8@0"_s});
    // The lenient reader still shows what it read.
    for (const SkillItem& skill : result.skills)
        if (skill.id == u"tools/pdf"_s)
            QCOMPARE(skill.name, u"pdf"_s);
}

// Real skills from several publishers: the only errors are the rules they really break (a name that is not the
// folder's, a description over 1,024 characters), and nothing else is taken for one.
void SkillChecksTest::realWorldSkillsHaveOnlyTheirRealErrors() {
    const QString samples = QStringLiteral(CORVALA_SHARED_DIR) + u"/realworld/skills"_s;
    if (!QDir(samples).exists())
        QSKIP("the real-world samples are not beside this checkout");
    QStringList errors;
    QDirIterator it(samples, {u"SKILL.md"_s}, QDir::Files, QDirIterator::Subdirectories);
    bool any = false;
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        any = true;
        const QString directoryName = QFileInfo(path).dir().dirName();
        for (const SkillFinding& finding :
             SkillChecks::checkDocument(file.readAll(), SkillChecks::ReadOutcome::read, directoryName))
            if (finding.severity == FindingSeverity::error)
                errors.append(QDir(samples).relativeFilePath(path) + u" "_s + finding.code);
    }
    QVERIFY(any);
    errors.sort();
    const QStringList expected = {
        u"anthropics__skills/skills/claude-api/SKILL.md description-too-long"_s,
        u"vercel-labs__agent-skills/skills/composition-patterns/SKILL.md name-mismatch"_s,
        u"vercel-labs__agent-skills/skills/react-best-practices/SKILL.md name-mismatch"_s,
        u"vercel-labs__agent-skills/skills/react-native-skills/SKILL.md name-mismatch"_s,
        u"vercel-labs__agent-skills/skills/react-view-transitions/SKILL.md name-mismatch"_s,
    };
    QCOMPARE(errors, expected);
}

QTEST_GUILESS_MAIN(SkillChecksTest)
#include "tst_skillchecks.moc"
