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

namespace {

// "code" for each finding that is not a notice, in the checks' order.
QStringList codes(const QList<SkillFinding>& findings) {
    QStringList result;
    for (const SkillFinding& finding : findings) {
        if (finding.severity != FindingSeverity::notice)
            result.append(finding.code);
    }
    return result;
}

QStringList flattened(const QList<std::pair<QString, QString>>& fields) {
    QStringList result;
    for (const auto& [key, value] : fields)
        result << key << value;
    return result;
}

} // namespace

class SkillFrontMatterTest : public QObject {
    Q_OBJECT

private slots:
    // The shapes on which the scanner, the checks and the registry preview each had a reader of their own and
    // read differently. One reader now answers all three; where they disagreed, YAML (what agents run) decides.
    void everyCallerReadsTheSameHeader_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QVariant>("name"); // as the skill list shows it; invalid: absent
        QTest::addColumn<QVariant>("description");
        QTest::addColumn<QStringList>("shown"); // the registry preview's table: key, value, key, value, …
        QTest::addColumn<QStringList>("findings");
        const QVariant none;

        QTest::newRow("plain") << QByteArray("---\nname: poet\ndescription: Writes poems\n---\n# Poet\n")
                               << QVariant("poet") << QVariant("Writes poems")
                               << QStringList{"name", "poet", "description", "Writes poems"} << QStringList();
        // The scanner kept the backslashes and the doubled quote; YAML reads escapes.
        QTest::newRow("double quotes with escapes")
            << QByteArray("---\nname: poet\ndescription: \"say \\\"hi\\\" now\"\n---\n") << QVariant("poet")
            << QVariant("say \"hi\" now") << QStringList{"name", "poet", "description", "say \"hi\" now"}
            << QStringList();
        QTest::newRow("single quotes with a doubled quote")
            << QByteArray("---\nname: poet\ndescription: 'it''s'\n---\n") << QVariant("poet") << QVariant("it's")
            << QStringList{"name", "poet", "description", "it's"} << QStringList();
        // The scanner showed the comment as part of the description.
        QTest::newRow("plain value with a comment")
            << QByteArray("---\nname: poet # the folder\ndescription: Writes poems # draft\n---\n") << QVariant("poet")
            << QVariant("Writes poems") << QStringList{"name", "poet", "description", "Writes poems"} << QStringList();
        QTest::newRow("quoted key") << QByteArray("---\n\"name\": poet\ndescription: x\n---\n") << QVariant("poet")
                                    << QVariant("x") << QStringList{"name", "poet", "description", "x"}
                                    << QStringList();
        QTest::newRow("folded block") << QByteArray("---\nname: poet\ndescription: >-\n  One\n  two\n\n  three\n---\n")
                                      << QVariant("poet") << QVariant("One two\nthree")
                                      << QStringList{"name", "poet", "description", "One two\nthree"} << QStringList();
        QTest::newRow("literal block kept open")
            << QByteArray("---\nname: poet\ndescription: |+\n  line one\n    indented\n\n\n---\n") << QVariant("poet")
            << QVariant("line one\n  indented") << QStringList{"name", "poet", "description", "line one\n  indented"}
            << QStringList();
        // The scanner stopped at the first line; the preview joined the lines, as YAML does.
        QTest::newRow("plain value over two lines")
            << QByteArray("---\nname: poet\ndescription: one\n  two\n---\n") << QVariant("poet") << QVariant("one two")
            << QStringList{"name", "poet", "description", "one two"} << QStringList();
        QTest::newRow("CRLF") << QByteArray("---\r\nname: poet\r\ndescription: |\r\n  a\r\n  b\r\n---\r\nbody\r\n")
                              << QVariant("poet") << QVariant("a\nb")
                              << QStringList{"name", "poet", "description", "a\nb"} << QStringList();
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF---\nname: poet\ndescription: x\n---\n")
                                         << QVariant("poet") << QVariant("x")
                                         << QStringList{"name", "poet", "description", "x"} << QStringList();
        QTest::newRow("delimiters with spaces, tabs and a carriage return")
            << QByteArray("--- \t\nname: poet\ndescription: x\n\t---\r\n") << QVariant("poet") << QVariant("x")
            << QStringList{"name", "poet", "description", "x"} << QStringList();
        QTest::newRow("missing closing delimiter") << QByteArray("---\nname: poet\ndescription: x\n") << none << none
                                                   << QStringList() << QStringList{"frontmatter-unclosed"};
        // The checks took the lone line for both delimiters and read an empty header.
        QTest::newRow("one delimiter and nothing else")
            << QByteArray("---") << none << none << QStringList() << QStringList{"frontmatter-unclosed"};
        QTest::newRow("nothing between the delimiters")
            << QByteArray("---\n---\n") << none << none << QStringList() << QStringList{"frontmatter-not-map"};
        // The scanner took the last value, the checks the first (and warn): agents' parsers take the first or
        // refuse, never the last alone.
        QTest::newRow("duplicated key") << QByteArray("---\nname: poet\nname: other\ndescription: x\n---\n")
                                        << QVariant("poet") << QVariant("x")
                                        << QStringList{"name", "poet", "name", "other", "description", "x"}
                                        << QStringList{"duplicate-key"};
        QTest::newRow("empty and null values")
            << QByteArray("---\nname: ~\ndescription:\n---\n") << QVariant("") << QVariant("")
            << QStringList{"name", "", "description", ""} << QStringList{"name-missing", "description-missing"};
        QTest::newRow("mapping and list")
            << QByteArray(
                   "---\nname: poet\ndescription: x\nmetadata:\n  version: 2\n  author: me\ntags:\n- a\n- b\n---\n")
            << QVariant("poet") << QVariant("x")
            << QStringList{"name", "poet", "description", "x", "metadata", "version: 2\nauthor: me", "tags", "- a\n- b"}
            << QStringList();
        QTest::newRow("list where text belongs")
            << QByteArray("---\nname: poet\ndescription:\n  - one\n  - two\n---\n") << QVariant("poet") << none
            << QStringList{"name", "poet", "description", "- one\n- two"} << QStringList{"description-not-text"};
        // Not YAML: the checks say why, and the list and the preview still show what a person reads.
        QTest::newRow("unquoted colon in a value")
            << QByteArray("---\nname: poet\ndescription: Use when: asked\n---\n") << QVariant("poet")
            << QVariant("Use when: asked") << QStringList{"name", "poet", "description", "Use when: asked"}
            << QStringList{"yaml-syntax"};
        QTest::newRow("tab-indented block")
            << QByteArray("---\nname: poet\ndescription: >\n\tone\n\ttwo\n---\n") << QVariant("poet")
            << QVariant("one two") << QStringList{"name", "poet", "description", "one two"}
            << QStringList{"yaml-syntax"};
        QTest::newRow("quote never closed")
            << QByteArray("---\nname: \"poet\ndescription: x\n---\n") << QVariant("\"poet") << QVariant("x")
            << QStringList{"name", "\"poet", "description", "x"} << QStringList{"yaml-syntax"};
        // The quick path once read a lone quote as an empty value, so the checks said "name is empty".
        QTest::newRow("lone quote") << QByteArray("---\nname: poet\ndescription: \"\n---\n") << QVariant("poet")
                                    << QVariant("\"") << QStringList{"name", "poet", "description", "\""}
                                    << QStringList{"yaml-syntax"};
        QTest::newRow("stray line") << QByteArray("---\n# about\nnot a field\nname: poet\ndescription: x\n---\n")
                                    << QVariant("poet") << QVariant("x")
                                    << QStringList{"name", "poet", "description", "x"} << QStringList{"yaml-syntax"};
    }
    void everyCallerReadsTheSameHeader() {
        QFETCH(QByteArray, document);
        QFETCH(QVariant, name);
        QFETCH(QVariant, description);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, findings);

        const SkillScanner::ParsedMarkdown parsed = SkillScanner::parseFrontmatter(document);
        QCOMPARE(parsed.name.has_value(), name.isValid());
        if (name.isValid())
            QCOMPARE(*parsed.name, name.toString());
        QCOMPARE(parsed.description.has_value(), description.isValid());
        if (description.isValid())
            QCOMPARE(*parsed.description, description.toString());

        const SkillFrontMatter::Location location = SkillFrontMatter::locate(document);
        QCOMPARE(flattened(SkillFrontMatter::shownFields(location.header)), shown);
        QCOMPARE(codes(SkillChecks::checkDocument(document, SkillChecks::ReadOutcome::read, u"poet"_s)), findings);

        // The quick path and the parser give the same reading wherever the quick path answers.
        if (SkillFrontMatter::readPlain(location.header))
            QCOMPARE(SkillFrontMatter::read(location.header), SkillFrontMatter::readWithParser(location.header));
    }

    // Every real skill: the name and description the list shows are the ones YAML reads, and the preview shows
    // the same fields.
    void realSkillsShowWhatYamlReads() {
        const QString realworld = TestSupport::realworldDirectory();
        if (realworld.isEmpty())
            QSKIP("no real-world samples: set CORVALA_SHARED_DIR to the folder holding realworld/");
        QDirIterator it(realworld + u"/skills"_s, {u"SKILL.md"_s}, QDir::Files, QDirIterator::Subdirectories);
        int read = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            const SkillFrontMatter::Location location = SkillFrontMatter::locate(bytes);
            QVERIFY2(location.shape == SkillFrontMatter::Location::Shape::closed, qPrintable(path));
            const SkillFrontMatter::Reading parser = SkillFrontMatter::readWithParser(location.header);
            QVERIFY2(parser.status == SkillFrontMatter::Reading::Status::mapping, qPrintable(path));
            QCOMPARE(SkillFrontMatter::read(location.header), parser);
            const SkillScanner::ParsedMarkdown parsed = SkillScanner::parseFrontmatter(bytes);
            QCOMPARE(parsed.name, SkillFrontMatter::text(parser.fields, u"name").value().trimmed());
            QCOMPARE(parsed.description, SkillFrontMatter::text(parser.fields, u"description").value().trimmed());
            ++read;
        }
        QVERIFY(read > 0);
    }
};

QTEST_GUILESS_MAIN(SkillFrontMatterTest)
#include "tst_skillfrontmatter.moc"
