#include "core/config/SkillSwitchFile.h"
#include "core/fs/Paths.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <functional>

using SkillSwitch::Format;
using SkillSwitch::State;

namespace {

const QString skillFile = QStringLiteral("/repo/docs/pdf/SKILL.md");

// A real reader of each format, Python's: JSON with comments (and, for OpenCode, trailing commas) stripped the
// way the agents strip them, TOML through tomllib. Exit status 0 when the text parses.
// Kept out of a raw string literal: moc misreads quotes inside one that spans several lines.
const char* const readerScript = "import json, re, sys, tomllib\n"
                                 "kind, text = sys.argv[1], sys.stdin.read()\n"
                                 "if kind == 'toml':\n"
                                 "    tomllib.loads(text); sys.exit(0)\n"
                                 "out, i, s = [], 0, False\n"
                                 "while i < len(text):\n"
                                 "    c = text[i]\n"
                                 "    if s:\n"
                                 "        out.append(c)\n"
                                 "        if c == '\\\\': out.append(text[i+1]); i += 1\n"
                                 "        elif c == '\"': s = False\n"
                                 "    elif c == '\"': s = True; out.append(c)\n"
                                 "    elif kind != 'json' and text.startswith('//', i):\n"
                                 "        j = text.find('\\n', i); i = (len(text) if j < 0 else j) - 1\n"
                                 "    elif kind != 'json' and text.startswith('/*', i):\n"
                                 "        i = text.index('*/', i) + 1\n"
                                 "    else: out.append(c)\n"
                                 "    i += 1\n"
                                 "text = ''.join(out)\n"
                                 "if kind == 'jsonc-commas': text = re.sub(r',(\\s*[}\\]])', r'\\1', text)\n"
                                 "json.loads(text)\n";

QString readerKind(Format format) {
    switch (format) {
    case Format::codexSkillsConfig:
        return "toml";
    case Format::claudeSkillOverrides:
        return "json";
    case Format::opencodeSkillPermission:
        return "jsonc-commas";
    default:
        return "jsonc";
    }
}

bool parsesWithPython(Format format, const QByteArray& bytes) {
    QProcess python;
    python.start("python3", {"-c", readerScript, readerKind(format)});
    python.write(bytes);
    python.closeWriteChannel();
    python.waitForFinished(20000);
    return python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

std::optional<QString> errorOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const SkillSwitchError& error) {
        return error.description();
    }
    return std::nullopt;
}

QString verdictText(const SkillSwitch::File& file, const QString& name) {
    if (!file.problem.isEmpty())
        return "problem";
    const auto verdict = file.verdictFor(name, skillFile);
    if (!verdict)
        return "none";
    return SkillSwitch::stateWord(verdict->state) + (verdict->byPattern ? " pattern " : " ") + verdict->keyText;
}

} // namespace

Q_DECLARE_METATYPE(SkillSwitch::Format)
Q_DECLARE_METATYPE(SkillSwitch::State)

class TestSkillSwitchFile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (QStandardPaths::findExecutable("python3").isEmpty())
            QSKIP("python3 is needed as the real reader of the formats");
    }

    void readsWhatEachAgentReads_data() {
        QTest::addColumn<Format>("format");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");

        QTest::newRow("claude off") << Format::claudeSkillOverrides
                                    << QByteArray(R"({"skillOverrides": {"pdf": "off", "x": "on"}})") << "pdf"
                                    << R"(off skillOverrides."pdf")";
        QTest::newRow("claude name-only")
            << Format::claudeSkillOverrides << QByteArray(R"({"skillOverrides": {"pdf": "name-only"}})") << "pdf"
            << R"(name-only skillOverrides."pdf")";
        QTest::newRow("claude user-invocable-only")
            << Format::claudeSkillOverrides << QByteArray(R"({"skillOverrides": {"pdf": "user-invocable-only"}})")
            << "pdf"
            << R"(user-invocable-only skillOverrides."pdf")";
        QTest::newRow("claude unknown word ignored")
            << Format::claudeSkillOverrides << QByteArray(R"({"skillOverrides": {"pdf": "maybe"}})") << "pdf"
            << "none";
        QTest::newRow("claude comments are not JSON")
            << Format::claudeSkillOverrides << QByteArray("{// x\n\"skillOverrides\": {}}") << "pdf"
            << "problem";
        QTest::newRow("claude other skill")
            << Format::claudeSkillOverrides << QByteArray(R"({"skillOverrides": {"PDF": "off"}})") << "pdf"
            << "none";
        QTest::newRow("gemini without case")
            << Format::geminiDisabledList << QByteArray("{\"skills\": {\"disabled\": [\"PDF\"]} // c\n}") << "pdf"
            << R"(off skills.disabled "PDF")";
        QTest::newRow("gemini missing key") << Format::geminiDisabledList << QByteArray(R"({"skills": {}})") << "pdf"
                                            << "none";
        QTest::newRow("copilot exact") << Format::copilotDisabledList
                                       << QByteArray("/* mine */ {\"disabledSkills\": [\"pdf\"]}") << "pdf"
                                       << R"(off disabledSkills "pdf")";
        QTest::newRow("opencode pattern")
            << Format::opencodeSkillPermission
            << QByteArray("{\"permission\": {\"skill\": {\"*\": \"allow\", \"p?f\": \"deny\",},},}") << "pdf"
            << R"(off pattern permission.skill."p?f")";
        QTest::newRow("opencode last match wins")
            << Format::opencodeSkillPermission
            << QByteArray(R"({"permission": {"skill": {"p*": "deny", "pdf": "allow"}}})") << "pdf"
            << R"(on permission.skill."pdf")";
        QTest::newRow("opencode one word for all")
            << Format::opencodeSkillPermission << QByteArray(R"({"permission": {"skill": "deny"}})") << "pdf"
            << "off pattern permission.skill";
        QTest::newRow("codex path") << Format::codexSkillsConfig
                                    << QByteArray("[[skills.config]]\npath = \"/repo/docs/pdf/SKILL.md\"\n"
                                                  "enabled = false\n")
                                    << "pdf"
                                    << R"(off [[skills.config]] path = "/repo/docs/pdf/SKILL.md")";
        QTest::newRow("codex later entry wins")
            << Format::codexSkillsConfig
            << QByteArray("[[skills.config]]\nname = \"pdf\"\nenabled = false\n\n[[skills.config]]\n"
                          "path = '/repo/docs/pdf/SKILL.md'\nenabled = true\n")
            << "pdf"
            << R"(on [[skills.config]] path = "/repo/docs/pdf/SKILL.md")";
        QTest::newRow("codex both selectors ignored")
            << Format::codexSkillsConfig
            << QByteArray("[[skills.config]]\nname = \"pdf\"\npath = \"/repo/docs/pdf/SKILL.md\"\nenabled = false\n")
            << "pdf"
            << "none";
        QTest::newRow("codex not TOML") << Format::codexSkillsConfig << QByteArray("[[skills.config]\n") << "pdf"
                                        << "problem";
    }

    void readsWhatEachAgentReads() {
        QFETCH(Format, format);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(verdictText(SkillSwitch::parse(format, "/f", bytes), name), expected);
    }

    // Each edit: the exact bytes after it (so only the one entry differs), read by the real parser, and the
    // switch read back as asked. Refusals leave the bytes as they were.
    void editsOneEntry_data() {
        QTest::addColumn<Format>("format");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<State>("target");
        QTest::addColumn<QByteArray>("after"); // empty: refused
        QTest::addColumn<QString>("refusal");  // a part of the message

        QTest::newRow("claude new file") << Format::claudeSkillOverrides << QByteArray() << State::off
                                         << QByteArray("{\n  \"skillOverrides\": {\n    \"pdf\": \"off\"\n  }\n}\n")
                                         << "";
        QTest::newRow("claude other entries")
            << Format::claudeSkillOverrides
            << QByteArray("{\n  \"model\": \"opus\",\n  \"skillOverrides\": {\n    \"other\": \"off\"\n  }\n}\n")
            << State::off
            << QByteArray("{\n  \"model\": \"opus\",\n  \"skillOverrides\": {\n    \"other\": \"off\",\n"
                          "    \"pdf\": \"off\"\n  }\n}\n")
            << "";
        QTest::newRow("claude missing key, one line")
            << Format::claudeSkillOverrides << QByteArray(R"({"n": 1.50})") << State::nameOnly
            << QByteArray(R"({"n": 1.50, "skillOverrides": {"pdf": "name-only"}})") << "";
        QTest::newRow("claude value replaced")
            << Format::claudeSkillOverrides << QByteArray(R"({"skillOverrides": {"pdf": "name-only"}})") << State::off
            << QByteArray(R"({"skillOverrides": {"pdf": "off"}})") << "";
        QTest::newRow("claude on keeps the others")
            << Format::claudeSkillOverrides << QByteArray(R"({"skillOverrides": {"other": "off", "pdf": "off"}})")
            << State::on << QByteArray(R"({"skillOverrides": {"other": "off"}})") << "";
        QTest::newRow("claude on drops the emptied object")
            << Format::claudeSkillOverrides
            << QByteArray("{\n  \"model\": \"x\",\n  \"skillOverrides\": {\n    \"pdf\": \"off\"\n  }\n}\n")
            << State::on << QByteArray("{\n  \"model\": \"x\"\n}\n") << "";
        QTest::newRow("claude trailing comma refused")
            << Format::claudeSkillOverrides << QByteArray("{\"a\": 1,}") << State::off << QByteArray() << "无法解析";
        QTest::newRow("claude overrides not an object")
            << Format::claudeSkillOverrides << QByteArray(R"({"skillOverrides": ["pdf"]})") << State::off
            << QByteArray() << "不是对象";
        QTest::newRow("claude nothing to do") << Format::claudeSkillOverrides << QByteArray(R"({"a": 1})") << State::on
                                              << QByteArray(R"({"a": 1})") << "";

        QTest::newRow("gemini new file") << Format::geminiDisabledList << QByteArray() << State::off
                                         << QByteArray("{\n  \"skills\": {\n    \"disabled\": [\"pdf\"]\n  }\n}\n")
                                         << "";
        QTest::newRow("gemini appended") << Format::geminiDisabledList
                                         << QByteArray(R"({"skills": {"disabled": ["a"]}, "theme": "x"})") << State::off
                                         << QByteArray(R"({"skills": {"disabled": ["a", "pdf"]}, "theme": "x"})") << "";
        QTest::newRow("gemini comment stays with its line")
            << Format::geminiDisabledList
            << QByteArray("{\n  // mine\n  \"skills\": {\n    \"disabled\": [\n      \"a\" // keep\n    ]\n  }\n}\n")
            << State::off
            << QByteArray("{\n  // mine\n  \"skills\": {\n    \"disabled\": [\n      \"a\", // keep\n"
                          "      \"pdf\"\n    ]\n  }\n}\n")
            << "";
        QTest::newRow("gemini on without case")
            << Format::geminiDisabledList << QByteArray(R"({"skills": {"disabled": ["PDF", "a"]}})") << State::on
            << QByteArray(R"({"skills": {"disabled": ["a"]}})") << "";
        QTest::newRow("gemini on through a comment refused")
            << Format::geminiDisabledList << QByteArray("{\"skills\": {\"disabled\": [\"pdf\" /* why */]}}")
            << State::on << QByteArray() << "注释";
        QTest::newRow("gemini disabled not a list")
            << Format::geminiDisabledList << QByteArray(R"({"skills": {"disabled": "pdf"}})") << State::off
            << QByteArray() << "不是数组";

        QTest::newRow("copilot missing key with comments")
            << Format::copilotDisabledList << QByteArray("{\n  // theme\n  \"theme\": \"dark\"\n}\n") << State::off
            << QByteArray("{\n  // theme\n  \"theme\": \"dark\",\n  \"disabledSkills\": [\"pdf\"]\n}\n") << "";
        QTest::newRow("copilot on") << Format::copilotDisabledList
                                    << QByteArray("{\"disabledSkills\": [\"a\", \"pdf\"], \"x\": 1}") << State::on
                                    << QByteArray("{\"disabledSkills\": [\"a\"], \"x\": 1}") << "";

        QTest::newRow("opencode trailing commas")
            << Format::opencodeSkillPermission
            << QByteArray("{\n  \"$schema\": \"https://opencode.ai/config.json\",\n  \"permission\": {\n"
                          "    \"bash\": \"allow\",\n  },\n}\n")
            << State::off
            << QByteArray("{\n  \"$schema\": \"https://opencode.ai/config.json\",\n  \"permission\": {\n"
                          "    \"bash\": \"allow\",\n    \"skill\": {\n      \"pdf\": \"deny\"\n    },\n  },\n}\n")
            << "";
        QTest::newRow("opencode after a pattern")
            << Format::opencodeSkillPermission
            << QByteArray("{\"permission\": {\"skill\": {\"*\": \"allow\", \"x-*\": \"deny\"}}}") << State::off
            << QByteArray("{\"permission\": {\"skill\": {\"*\": \"allow\", \"x-*\": \"deny\", \"pdf\": \"deny\"}}}")
            << "";
        QTest::newRow("opencode on removes the entry")
            << Format::opencodeSkillPermission
            << QByteArray("{\"permission\": {\"skill\": {\"*\": \"allow\", \"pdf\": \"deny\"}}}") << State::on
            << QByteArray("{\"permission\": {\"skill\": {\"*\": \"allow\"}}}") << "";
        QTest::newRow("opencode pattern left alone")
            << Format::opencodeSkillPermission << QByteArray("{\"permission\": {\"skill\": {\"p*\": \"deny\"}}}")
            << State::on << QByteArray() << "模式";
        QTest::newRow("opencode one word for everything")
            << Format::opencodeSkillPermission << QByteArray("{\"permission\": \"allow\"}") << State::off
            << QByteArray() << "总的设置";
        QTest::newRow("opencode earlier entry overruled later")
            << Format::opencodeSkillPermission
            << QByteArray("{\"permission\": {\"skill\": {\"pdf\": \"allow\", \"q\": \"deny\"}}}") << State::off
            << QByteArray() << "之后还有别的规则";

        QTest::newRow("codex new file") << Format::codexSkillsConfig << QByteArray() << State::off
                                        << QByteArray("[[skills.config]]\npath = \"/repo/docs/pdf/SKILL.md\"\n"
                                                      "enabled = false\n")
                                        << "";
        QTest::newRow("codex appended, CRLF kept")
            << Format::codexSkillsConfig << QByteArray("model = \"o3\"\r\n\r\n[plugins.\"x\"]\r\nenabled = true\r\n")
            << State::off
            << QByteArray("model = \"o3\"\r\n\r\n[plugins.\"x\"]\r\nenabled = true\r\n\r\n[[skills.config]]\r\n"
                          "path = \"/repo/docs/pdf/SKILL.md\"\r\nenabled = false\r\n")
            << "";
        QTest::newRow("codex name entry removed")
            << Format::codexSkillsConfig
            << QByteArray("a = 1\n\n[[skills.config]]\nname = \"pdf\"\nenabled = false\n\n[x]\nb = 2\n") << State::on
            << QByteArray("a = 1\n\n[x]\nb = 2\n") << "";
        QTest::newRow("codex static array refused")
            << Format::codexSkillsConfig << QByteArray("[skills]\nconfig = []\n") << State::off << QByteArray()
            << "skills.config";
        QTest::newRow("codex entry with more settings refused")
            << Format::codexSkillsConfig
            << QByteArray("[[skills.config]]\nname = \"pdf\"\nenabled = false\nnote = \"x\"\n") << State::on
            << QByteArray() << "别的设置";
        QTest::newRow("codex name-only is not Codex's")
            << Format::codexSkillsConfig << QByteArray("a = 1\n") << State::nameOnly << QByteArray() << "没有";
    }

    void editsOneEntry() {
        QFETCH(Format, format);
        QFETCH(QByteArray, before);
        QFETCH(State, target);
        QFETCH(QByteArray, after);
        QFETCH(QString, refusal);

        QByteArray result;
        const auto error =
            errorOf([&] { result = SkillSwitch::edited(format, "/f", before, "pdf", skillFile, target); });
        if (after.isEmpty()) {
            QVERIFY2(error, result.constData());
            QVERIFY2(error->contains(refusal), qPrintable(*error));
            return;
        }
        QVERIFY2(!error, qPrintable(error.value_or(QString())));
        QCOMPARE(result, after);
        QVERIFY(parsesWithPython(format, result));
        const auto verdict = SkillSwitch::parse(format, "/f", result).verdictFor("pdf", skillFile);
        QCOMPARE(verdict ? verdict->state : State::on, target);
    }

    // Off and on again gives the file back byte for byte, whatever else it holds.
    void offThenOnRestoresTheBytes_data() {
        QTest::addColumn<Format>("format");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("claude") << Format::claudeSkillOverrides
                                << QByteArray("{\n    \"env\": {\"A\": \"1\"},\n    \"n\": 1e3\n}\n");
        QTest::newRow("claude existing overrides")
            << Format::claudeSkillOverrides << QByteArray("{\"skillOverrides\": {\"a\": \"off\"}}");
        QTest::newRow("gemini") << Format::geminiDisabledList
                                << QByteArray("{\n  // ui\n  \"ui\": {\"theme\": \"x\"}\n}\n");
        QTest::newRow("opencode") << Format::opencodeSkillPermission
                                  << QByteArray("{\n  \"model\": \"a/b\", // default\n}\n");
        QTest::newRow("copilot") << Format::copilotDisabledList << QByteArray("{\"disabledSkills\": [\"a\"]}");
        QTest::newRow("codex") << Format::codexSkillsConfig
                               << QByteArray("# mine\nmodel = \"o3\"\n\n[[skills.config]]\nname = \"a\"\n"
                                             "enabled = false\n");
    }

    void offThenOnRestoresTheBytes() {
        QFETCH(Format, format);
        QFETCH(QByteArray, bytes);
        const QByteArray off = SkillSwitch::edited(format, "/f", bytes, "pdf", skillFile, State::off);
        QVERIFY(off != bytes);
        QVERIFY(parsesWithPython(format, off));
        QCOMPARE(SkillSwitch::edited(format, "/f", off, "pdf", skillFile, State::on), bytes);
    }

    // The file on disk: written where its links lead, the link kept; refused when read-only; never created in a
    // folder that is not there.
    void writesTheFileTheLinksLeadTo() {
        QTemporaryDir home;
        const QString dotfiles = home.filePath("dotfiles/gemini");
        QVERIFY(TestSupport::makeDirectory(dotfiles));
        QVERIFY(TestSupport::makeDirectory(home.filePath(".gemini")));
        QVERIFY(TestSupport::writeFile(dotfiles + "/settings.json", "{\"a\": 1}\n"));
        const QString link = home.filePath(".gemini/settings.json");
        QVERIFY(TestSupport::makeSymlink("../dotfiles/gemini/settings.json", link));

        SkillSwitch::write(Format::geminiDisabledList, link, "pdf", skillFile, State::off);
        QCOMPARE(FileSystem::entryType(link), FileSystem::FileType::symlink);
        QCOMPARE(TestSupport::readFile(dotfiles + "/settings.json"),
                 QByteArray("{\"a\": 1, \"skills\": {\"disabled\": [\"pdf\"]}}\n"));
        SkillSwitch::write(Format::geminiDisabledList, link, "pdf", skillFile, State::on);
        QCOMPARE(TestSupport::readFile(dotfiles + "/settings.json"), QByteArray("{\"a\": 1}\n"));

        QVERIFY(::chmod(QFile::encodeName(dotfiles + "/settings.json").constData(), 0444) == 0);
        const auto error =
            errorOf([&] { SkillSwitch::write(Format::geminiDisabledList, link, "pdf", skillFile, State::off); });
        QVERIFY(error && error->contains("只读"));
        QCOMPARE(TestSupport::readFile(dotfiles + "/settings.json"), QByteArray("{\"a\": 1}\n"));

        const QString missingFolder = home.filePath(".copilot/settings.json");
        QVERIFY(errorOf(
            [&] { SkillSwitch::write(Format::copilotDisabledList, missingFolder, "pdf", skillFile, State::off); }));
        QVERIFY(!FileSystem::exists(home.filePath(".copilot")));

        const QString created = home.filePath("opencode.json");
        SkillSwitch::write(Format::opencodeSkillPermission, created, "pdf", skillFile, State::off);
        QVERIFY(parsesWithPython(Format::opencodeSkillPermission, TestSupport::readFile(created)));
        QCOMPARE(SkillSwitch::read(Format::opencodeSkillPermission, created).verdictFor("pdf", skillFile)->state,
                 State::off);
    }

    void wildcards_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("matches");
        QTest::newRow("star") << "internal-*"
                              << "internal-docs" << true;
        QTest::newRow("star empty") << "internal-*"
                                    << "internal-" << true;
        QTest::newRow("question") << "p?f"
                                  << "pdf" << true;
        QTest::newRow("question needs one") << "p?f"
                                            << "pf" << false;
        QTest::newRow("literal") << "pdf"
                                 << "pdfx" << false;
        QTest::newRow("backtrack") << "*-x-*"
                                   << "a-x-b-x-c" << true;
        QTest::newRow("case") << "PDF"
                              << "pdf" << false;
    }

    void wildcards() {
        QFETCH(QString, pattern);
        QFETCH(QString, name);
        QFETCH(bool, matches);
        QCOMPARE(SkillSwitch::wildcardMatches(pattern, name), matches);
    }
};

QTEST_GUILESS_MAIN(TestSkillSwitchFile)
#include "tst_skillswitchfile.moc"
