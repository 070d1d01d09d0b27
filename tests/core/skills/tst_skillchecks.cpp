#include "core/skills/SkillChecks.h"
#include "core/skills/SkillFrontMatter.h"
#include "core/skills/SkillHeaderChecks.h"
#include "core/skills/SkillScanner.h"
#include "tests/support/TestSupport.h"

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
    void plainReaderTakesOnlyHeadersReadLiterally_data();
    void plainReaderTakesOnlyHeadersReadLiterally();
    void plainReaderAgreesWithTheParser_data();
    void plainReaderAgreesWithTheParser();
};

namespace {

// "code@line" for each finding, most severe first.
QStringList summary(const QList<SkillFinding>& findings) {
    QStringList result;
    for (const SkillFinding& finding : findings)
        result.append(u"%1@%2"_s.arg(finding.code).arg(finding.line));
    return result;
}

// Documents and their findings; the rows also feed the comparison of the two header readers.
struct DocumentCase {
    const char* tag;
    QByteArray text;
    QStringList expected;
};

QList<DocumentCase> documentCases() {
    return {
        {"clean", QByteArray("---\nname: poet\ndescription: Writes poems\n---\n# Poet\n"), QStringList()},
        {"clean, CRLF and BOM", QByteArray("\xEF\xBB\xBF---\r\nname: poet\r\ndescription: x\r\n---\r\n"),
         QStringList()},
        {"block scalar description", QByteArray("---\nname: poet\ndescription: |\n  line one\n  line two\n---\n"),
         QStringList()},
        {"all format keys",
         QByteArray("---\nname: poet\ndescription: x\nlicense: MIT\ncompatibility: any\n"
                    "metadata:\n  author: me\n  version: \"1.0\"\nallowed-tools: Bash\n---\n"),
         QStringList()},
        {"unquoted colon in value", QByteArray("---\nname: poet\ndescription: Use when: the user asks\n---\n"),
         QStringList{u"yaml-syntax@3"_s}},
        {"tab indentation", QByteArray("---\nname: poet\n\tdescription: x\n---\n"), QStringList{u"yaml-syntax@3"_s}},
        {"unclosed double quote", QByteArray("---\nname: poet\ndescription: \"Writes poems\n---\n"),
         QStringList{u"yaml-syntax@3"_s}},
        {"unclosed single quote", QByteArray("---\nname: 'poet\ndescription: x\n---\n"),
         QStringList{u"yaml-syntax@2"_s}},
        {"quote closed on a later line",
         QByteArray("---\nname: poet\ndescription: \"Writes\n  poems\"\nlicense: MIT\n---\n"), QStringList()},
        {"escaped quotes are not the end", QByteArray("---\nname: poet\ndescription: 'It''s \"fine\"'\n---\n"),
         QStringList()},
        {"duplicate key", QByteArray("---\nname: poet\ndescription: a\ndescription: b\n---\n"),
         QStringList{u"duplicate-key@4"_s}},
        {"never closes", QByteArray("---\nname: poet\ndescription: x\n# Poet\n"),
         QStringList{u"frontmatter-unclosed@1"_s}},
        {"no front matter", QByteArray("# Poet\n\nWrites poems.\n"), QStringList{u"frontmatter-missing@1"_s}},
        {"empty file", QByteArray("  \n\n"), QStringList{u"skill-md-empty@0"_s}},
        {"front matter is a list", QByteArray("---\n- name\n- description\n---\n"),
         QStringList{u"frontmatter-not-map@2"_s}},
        {"missing name and description", QByteArray("---\nlicense: MIT\n---\n"),
         QStringList{u"name-missing@0"_s, u"description-missing@0"_s}},
        {"blank description", QByteArray("---\nname: poet\ndescription: \"  \"\n---\n"),
         QStringList{u"description-missing@3"_s}},
        {"description is a list", QByteArray("---\nname: poet\ndescription:\n  - a\n---\n"),
         QStringList{u"description-not-text@4"_s}},
        {"name with capitals", QByteArray("---\nname: Poet\ndescription: x\n---\n"), QStringList{u"name-invalid@2"_s}},
        {"name with two hyphens", QByteArray("---\nname: po--et\ndescription: x\n---\n"),
         QStringList{u"name-invalid@2"_s}},
        {"name ends with hyphen", QByteArray("---\nname: poet-\ndescription: x\n---\n"),
         QStringList{u"name-invalid@2"_s}},
        {"name of 65 characters", (QByteArray("---\nname: ") + QByteArray(65, 'a') + "\ndescription: x\n---\n"),
         QStringList{u"name-invalid@2"_s}},
        {"name differs from folder", QByteArray("---\nname: writer\ndescription: x\n---\n"),
         QStringList{u"name-mismatch@2"_s}},
        {"description of 1024 characters",
         (QByteArray("---\nname: poet\ndescription: ") + QByteArray(1024, 'x') + "\n---\n"), QStringList()},
        {"description of 1025 characters",
         (QByteArray("---\nname: poet\ndescription: ") + QByteArray(1025, 'x') + "\n---\n"),
         QStringList{u"description-too-long@3"_s}},
        {"description of 1024 Chinese characters counts characters, not bytes",
         (QByteArray("---\nname: poet\ndescription: ") + QString(1024, QChar(0x8BD7)).toUtf8() + "\n---\n"),
         QStringList()},
        {"compatibility of 501 characters",
         (QByteArray("---\nname: poet\ndescription: x\ncompatibility: ") + QByteArray(501, 'c') + "\n---\n"),
         QStringList{u"compatibility-too-long@4"_s}},
        {"metadata not a map", QByteArray("---\nname: poet\ndescription: x\nmetadata: v1\n---\n"),
         QStringList{u"metadata-not-map@4"_s}},
        {"metadata with a nested map", QByteArray("---\nname: poet\ndescription: x\nmetadata:\n  a:\n    b: c\n---\n"),
         QStringList{u"metadata-not-map@5"_s}},
        {"unknown key is a notice, errors first", QByteArray("---\nname: Poet\ndescription: x\nversion: 2\n---\n"),
         QStringList{u"name-invalid@2"_s, u"unknown-key@4"_s}},
    };
}

} // namespace

void SkillChecksTest::checkDocumentFindsWhatAgentsReject_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("expected");
    for (const DocumentCase& row : documentCases())
        QTest::newRow(row.tag) << row.text << row.expected;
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
    const QList<SkillFinding> findings = SkillChecks::checkDocument("", SkillChecks::ReadOutcome(outcome), u"poet"_s);
    QCOMPARE(findings.size(), 1);
    QCOMPARE(findings.first().code, code);
    QCOMPARE(findings.first().severity, FindingSeverity::error);
}

void SkillChecksTest::sharedDirectoryNamesWarnEverySkillInvolved() {
    const QList<QList<SkillFinding>> findings =
        SkillChecks::checkDirectoryNames({u"pdf"_s, u"poet"_s, u"pdf"_s}, {u"docs"_s, u"writing"_s, u"tools"_s});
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
    const QString realworld = TestSupport::realworldDirectory();
    if (realworld.isEmpty())
        QSKIP("no real-world samples: set CORVALA_SHARED_DIR to the folder holding realworld/");
    const QString samples = realworld + u"/skills"_s;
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

namespace {

QStringList described(const QList<FrontMatterField>& fields) {
    QStringList result;
    for (const FrontMatterField& field : fields)
        result.append(u"%1@%2 %3 \u201c%4\u201d@%5 %6"_s.arg(field.key)
                          .arg(field.keyLine)
                          .arg(int(field.kind))
                          .arg(field.text)
                          .arg(field.valueLine)
                          .arg(field.isTextMap));
    return result;
}

QStringList described(const QList<SkillFinding>& findings) {
    QStringList result;
    for (const SkillFinding& finding : findings)
        result.append(u"%1 %2@%3 %4 | %5"_s.arg(SkillChecks::severityCode(finding.severity), finding.code)
                          .arg(finding.line)
                          .arg(finding.message, finding.hint));
    return result;
}

struct HeaderCase {
    const char* tag;
    QByteArray header;
    bool plain;
};

// Header lines with the parts of YAML a quick reader could get wrong, and whether the plain reader takes them.
QList<HeaderCase> trickyHeaders() {
    const QByteArray longText(2000, 'x');
    return {
        {"commas", "name: poet\ndescription: Writes poems, songs, and limericks\n", true},
        {"lone double quote", "name: poet\ndescription: \"\n", false},
        {"lone single quote", "name: \'\ndescription: x\n", false},
        {"quotes inside", "name: poet\ndescription: He said \"hi\" and it's fine\n", true},
        {"URL", "name: poet\ndescription: See https://example.com/a?b=c#top\n", true},
        {"colon without a space", "name: poet\ndescription: a:b\n", true},
        {"trailing spaces", "name: poet   \ndescription: x  \n", true},
        {"spaces after the colon", "name:    poet\ndescription:  x\n", true},
        {"spaces inside", "name: poet\ndescription: a  b   c\n", true},
        {"non-ASCII", "name: poet\ndescription: 写诗的技能：适用于所有场合 ☕ 🎉\n", true},
        {"Latin letters", "name: poet\ndescription: café, naïve, Ærø\n", true},
        {"numbers", "name: 123\ndescription: 1.5\nlicense: 0x1F\ncompatibility: 1e3\n", true},
        {"booleans and special words", "name: true\ndescription: yes\nlicense: .inf\nno: off\n", true},
        {"percent, sharp, question mark inside", "name: poet\ndescription: 100% C# a ? b\n", true},
        {"brackets inside", "name: poet\ndescription: a [b] {c} <d> =e\n", true},
        {"backslashes", "name: poet\ndescription: a\\nb\\\\c\n", true},
        {"blank lines between", "name: poet\n\n   \ndescription: x\n", true},
        {"underscore and hyphen keys", "name: poet\ndescription: x\nallowed-tools: Bash\nmy_key: v\n", true},
        {"duplicate keys", "name: poet\nname: poet\ndescription: x\ndescription: y\n", true},
        {"metadata as a scalar", "name: poet\ndescription: x\nmetadata: v1\n", true},
        {"long values", "name: poet\ndescription: " + longText + "\ncompatibility: " + longText + "\n", true},
        {"long name", "name: " + QByteArray(70, 'a') + "\ndescription: x\n", true},
        {"long key", QByteArray(100, 'k') + ": v\nname: poet\ndescription: x\n", true},
        {"very long key", QByteArray(2000, 'k') + ": v\nname: poet\ndescription: x\n", false},
        {"upper-case key", "Name: poet\ndescription: x\n", true},
        {"null values", "name: poet\ndescription: ~\nlicense: null\ncompatibility: NULL\nmetadata: Null\n", false},
        {"null key", "null: x\nname: poet\ndescription: x\n", false},
        {"empty value", "name: poet\ndescription:\n", false},
        {"empty value with a space", "name: poet\ndescription: \n", false},
        {"no space after the colon", "name: poet\ndescription:x\n", false},
        {"tab after the colon", "name: poet\ndescription:\tx\n", false},
        {"space before the colon", "name : poet\ndescription: x\n", false},
        {"colon and space in the value", "name: poet\ndescription: Use when: asked\n", false},
        {"comment after the value", "name: poet\ndescription: x # note\n", false},
        {"value ends with a colon", "name: poet\ndescription: note:\n", false},
        {"value ends with a colon and spaces", "name: poet\ndescription: note:  \n", false},
        {"tab inside", "name: poet\ndescription: a\tb\n", false},
        {"carriage return inside", "name: poet\ndescription: a\rb\n", false},
        {"next line",
         "name: poet\ndescription: a\xC2\x85"
         "b\n",
         false},
        {"line separator",
         "name: poet\ndescription: a\xE2\x80\xA8"
         "b\n",
         false},
        {"byte-order mark inside",
         "name: poet\ndescription: a\xEF\xBB\xBF"
         "b\n",
         false},
        {"continuation line", "name: poet\ndescription: first\n  second\n", false},
        {"indented key", "  name: poet\n  description: x\n", false},
        {"comment line", "# about\nname: poet\ndescription: x\n", false},
        {"key starting with a hyphen", "-k: v\nname: poet\ndescription: x\n", false},
        {"dotted key", "a.b: v\nname: poet\ndescription: x\n", false},
        {"sequence entry", "name: poet\n- x\n", false},
        {"empty header", "", false},
        {"blank header", "\n  \n", false},
        {"map under metadata", "name: poet\ndescription: x\nmetadata:\n  author: me\n", false},
        {"block scalar", "name: poet\ndescription: |\n  text\n", false},
        {"folded scalar", "name: poet\ndescription: >-\n  text\n", false},
        {"single-quoted", "name: 'poet'\ndescription: x\n", true},
        {"double-quoted", "name: poet\ndescription: \"x\"\n", true},
        {"quoted colon and sharp", "name: poet\ndescription: \"Use when: asked # now\"\n", true},
        {"quoted, ending with a colon", "name: poet\ndescription: 'note:'\n", true},
        {"quoted spaces", "name: poet\ndescription: \"  \"\nlicense: '  a  '\n", true},
        {"empty quotes", "name: poet\ndescription: \"\"\nlicense: ''\n", true},
        {"quoted null and indicators", "name: poet\ndescription: \"null\"\nlicense: '~'\nx: \"- [a] &b *c |\"\n", true},
        {"quoted non-ASCII", "name: poet\ndescription: \"写诗：适用于所有场合 🎉\"\n", true},
        {"other quote inside", "name: poet\ndescription: \"it's\"\nlicense: 'say \"hi\"'\n", true},
        {"quoted then spaces", "name: poet\ndescription: \"x\"   \n", true},
        {"quoted backslash in single quotes", "name: poet\ndescription: 'a\\b'\n", true},
        {"escape in double quotes", "name: poet\ndescription: \"a\\\"b\"\n", false},
        {"backslash in double quotes", "name: poet\ndescription: \"a\\nb\"\n", false},
        {"doubled single quote", "name: poet\ndescription: 'It''s'\n", false},
        {"quoted then a comment", "name: poet\ndescription: \"x\" # note\n", false},
        {"quoted then more text", "name: poet\ndescription: \"x\" y\n", false},
        {"tab in quotes", "name: poet\ndescription: \"a\tb\"\n", false},
        {"quoted key", "\"name\": poet\ndescription: x\n", false},
        {"quote closed on a later line", "name: poet\ndescription: \"a\n  b\"\n", false},
        {"unclosed quote", "name: poet\ndescription: \"x\n", false},
        {"flow sequence", "name: poet\ndescription: [a, b]\n", false},
        {"flow map", "name: poet\ndescription: {a: b}\n", false},
        {"anchor", "name: poet\ndescription: &a x\n", false},
        {"alias", "name: &a poet\ndescription: *a\n", false},
        {"tag", "name: poet\ndescription: !!str x\n", false},
        {"leading hyphen", "name: poet\ndescription: -1\n", false},
        {"leading question mark", "name: poet\ndescription: ?x\n", false},
        {"leading colon", "name: poet\ndescription: :x\n", false},
        {"leading comma", "name: poet\ndescription: ,x\n", false},
        {"leading sharp", "name: poet\ndescription: #x\n", false},
        {"leading percent", "name: poet\ndescription: %x\n", false},
        {"leading at", "name: poet\ndescription: @x\n", false},
        {"leading backtick", "name: poet\ndescription: `x`\n", false},
        {"document end", "name: poet\ndescription: x\n...\n", false},
    };
}

// What checkDocument hands its readers: the lines between the delimiters, "\n" line ends. Null without a closed
// front matter.
QByteArray headerOf(QByteArray document) {
    document.replace("\r\n", "\n");
    if (document.startsWith("\xEF\xBB\xBF"))
        document.remove(0, 3);
    const QList<QByteArray> lines = document.split('\n');
    if (lines.isEmpty() || lines.first().trimmed() != "---")
        return {};
    QByteArray header = "";
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].trimmed() == "---")
            return header;
        header += lines[i] + '\n';
    }
    return {};
}

} // namespace

void SkillChecksTest::plainReaderTakesOnlyHeadersReadLiterally_data() {
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("plain");
    for (const HeaderCase& row : trickyHeaders())
        QTest::newRow(row.tag) << row.header << row.plain;
}

void SkillChecksTest::plainReaderTakesOnlyHeadersReadLiterally() {
    QFETCH(QByteArray, header);
    QFETCH(bool, plain);
    QCOMPARE(SkillChecks::checkPlainHeader(header, u"poet"_s).has_value(), plain);
}

// Wherever the plain reader answers, its fields and its findings are the parser's (codes, messages, lines, hints
// and order): the checks' own documents, the tricky lines and every real-world header.
void SkillChecksTest::plainReaderAgreesWithTheParser_data() {
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("directory");
    for (const DocumentCase& row : documentCases())
        if (const QByteArray header = headerOf(row.text); !header.isNull())
            QTest::newRow(row.tag) << header << u"poet"_s;
    for (const HeaderCase& row : trickyHeaders()) {
        QTest::addRow("%s", row.tag) << row.header << u"poet"_s;
        QTest::addRow("%s, another folder", row.tag) << row.header << u"123"_s;
    }
    const QString realworld = TestSupport::realworldDirectory();
    if (realworld.isEmpty())
        return;
    QDirIterator it(realworld + u"/skills"_s, {u"SKILL.md"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray header = headerOf(file.readAll());
        if (!header.isNull())
            QTest::addRow("%s", qPrintable(QDir(realworld).relativeFilePath(path)))
                << header << QFileInfo(path).dir().dirName();
    }
}

void SkillChecksTest::plainReaderAgreesWithTheParser() {
    QFETCH(QByteArray, header);
    QFETCH(QString, directory);
    const std::optional<QList<SkillFinding>> plain = SkillChecks::checkPlainHeader(header, directory);
    if (!plain)
        return;
    const std::optional<QList<FrontMatterField>> parsed = SkillChecks::yamlFields(header);
    QVERIFY(parsed);
    QCOMPARE(described(SkillFrontMatter::readPlain(header).value()), described(*parsed));
    QCOMPARE(described(*plain), described(SkillChecks::checkHeaderWithYaml(header, directory)));
}

QTEST_GUILESS_MAIN(SkillChecksTest)
#include "tst_skillchecks.moc"
