// The commands that read the repository (status, list, show, doctor, prompt), how SKILL words resolve, usage
// errors, help, and colour on a terminal.

#include "core/fs/FileSystem.h"
#include "tests/cli/CliFixture.h"
#include "tests/support/LocalHttpServer.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList ids(const QJsonArray& array, const QString& key = "id") {
    QStringList values;
    for (const QJsonValue& value : array)
        values.append(value.toObject().value(key).toString());
    return values;
}

QJsonObject withId(const QJsonArray& array, const QString& id) {
    for (const QJsonValue& value : array) {
        if (value.toObject().value("id").toString() == id)
            return value.toObject();
    }
    return {};
}

QJsonObject status(const char* state, const QString& text, const QJsonValue& target = QJsonValue::Null) {
    return QJsonObject{{"state", state}, {"text", text}, {"target", target}};
}

// Runs the binary with standard output on a pseudo-terminal (so it takes colour) and standard error on a pipe.
CliResult runOnTerminal(CliFixture& fixture, const QStringList& arguments) {
    CliResult result;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return result;
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) {
        ::close(master);
        return result;
    }
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    QProcess process;
    process.setProcessEnvironment(fixture.environment());
    process.setWorkingDirectory(fixture.home.path());
    process.setChildProcessModifier([slave] { ::dup2(slave, STDOUT_FILENO); });
    // Drained while the child runs, so a full terminal buffer can never stall it.
    QSocketNotifier notifier(master, QSocketNotifier::Read);
    const auto drain = [&] {
        char buffer[4096];
        ssize_t count;
        while ((count = ::read(master, buffer, sizeof buffer)) > 0)
            result.out.append(buffer, count);
    };
    QObject::connect(&notifier, &QSocketNotifier::activated, drain);
    process.start(CORVALA_EXECUTABLE, arguments);
    if (process.waitForStarted()) {
        result.finished = CliFixture::waitForExit(process);
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        drain();
        result.err = process.readAllStandardError();
    }
    ::close(slave);
    ::close(master);
    // The terminal turns each line feed into CR LF.
    result.out.replace("\r\n", "\n");
    return result;
}

// Control characters left in printed text once the colour codes of our own tones are taken out: C0 but the line
// feed, CR LF and the tab of a document, DEL, and C1 (U+0080 to U+009F, two bytes in UTF-8).
QStringList rawControls(const QByteArray& text) {
    static const QRegularExpression ownColours("\x1b\\[(0|1|2|3[123])m");
    const QString visible = QString::fromUtf8(text).remove(ownColours);
    QStringList found;
    for (qsizetype i = 0; i < visible.size(); ++i) {
        const char16_t code = visible.at(i).unicode();
        const bool lineBreak = code == u'\n' || (code == u'\r' && visible.mid(i + 1, 1) == "\n");
        if ((code < 0x20 && !lineBreak && code != u'\t') || (code >= 0x7F && code <= 0x9F))
            found.append(QString::number(code, 16));
    }
    return found;
}

// Shows only the given built-in agents, so a test's output stays about the agents it set up.
void showOnly(CliFixture& fixture, const QStringList& shown) {
    const QStringList all{"claude", "codex", "pi", "agents", "opencode", "gemini", "copilot", "workbuddy", "qoder"};
    for (const QString& id : all) {
        if (!shown.contains(id))
            QVERIFY(fixture.run({"agent", "hide", id}).exitCode == 0);
    }
}

} // namespace

class TestCommandLineSkills : public QObject {
    Q_OBJECT

private slots:
    void statusReportsEveryAgentAndProject() {
        CliFixture fixture;
        const QString poet = fixture.addSkill("writing", "poet", "Poet", "Writes poems");
        fixture.addSkill("agents", "helper", "Helper");
        QVERIFY(TestSupport::makeSymlink(poet, fixture.path(".claude/skills/poet")));
        QVERIFY(TestSupport::makeDirectory(fixture.path(".codex/skills/poet")));
        QVERIFY(TestSupport::makeDirectory(fixture.path("elsewhere/poet")));
        QVERIFY(TestSupport::makeSymlink(fixture.path("elsewhere/poet"), fixture.path(".gemini/skills/poet")));
        QVERIFY(TestSupport::makeSymlink(poet, fixture.path("work/app/.agents/skills/poet")));
        RUN_OK(fixture.run({"project", "add", "work/app"}));
        RUN_OK(fixture.run({"agent", "hide", "qoder"}));

        const CliResult json = fixture.run({"--json", "status"});
        RUN_OK(json);
        const QJsonObject document = json.object();
        QCOMPARE(document.value("root").toString(), fixture.root());
        QCOMPARE(document.value("rootExists").toBool(), true);
        QCOMPARE(document.value("groups").toArray(), QJsonArray({"agents", "writing"}));
        QCOMPARE(ids(document.value("skills").toArray()), QStringList({"agents/helper", "writing/poet"}));
        const QStringList shownAgents = ids(document.value("agents").toArray());
        QCOMPARE(shownAgents,
                 QStringList({"claude", "codex", "pi", "agents", "opencode", "gemini", "copilot", "workbuddy"}));
        QCOMPARE(withId(document.value("agents").toArray(), "codex"),
                 QJsonObject(
                     {{"id", "codex"},
                      {"displayName", "Codex"},
                      {"shortLabel", "X"},
                      {"skillsDirectory", fixture.path(".codex/skills")},
                      {"readDirectories", QJsonArray({fixture.path(".codex/skills"), fixture.path(".agents/skills")})},
                      {"ignoredEntryNames", QJsonArray({".system"})},
                      {"isCustom", false},
                      {"enabled", true},
                      {"detected", true}}));

        const QJsonObject skill = withId(document.value("skills").toArray(), "writing/poet");
        QCOMPARE(skill.value("group").toString(), "writing");
        QCOMPARE(skill.value("directoryName").toString(), "poet");
        QCOMPARE(skill.value("name").toString(), "Poet");
        QCOMPARE(skill.value("description").toString(), "Writes poems");
        QCOMPARE(skill.value("sourcePath").toString(), poet);
        QCOMPARE(skill.value("skillMarkdownPath").toString(), poet + "/SKILL.md");
        const QJsonObject statuses = skill.value("statuses").toObject();
        QCOMPARE(statuses.keys().size(), 8);
        QCOMPARE(statuses.value("claude").toObject(), status("linked", "已启用"));
        QCOMPARE(statuses.value("codex").toObject(), status("conflictEntity", "实体目录冲突"));
        QCOMPARE(
            statuses.value("gemini").toObject(),
            status("linkedElsewhere", "指向其他源: " + fixture.path("elsewhere/poet"), fixture.path("elsewhere/poet")));
        QCOMPARE(statuses.value("pi").toObject(), status("notLinked", "未启用"));
        const QString project = fixture.path("work/app");
        QCOMPARE(skill.value("projectStatuses").toObject(), QJsonObject({{project, status("linked", "已启用")}}));
        QCOMPARE(document.value("projects").toArray(), QJsonArray({QJsonObject{{"id", project},
                                                                               {"name", "app"},
                                                                               {"path", project},
                                                                               {"mountedCount", 1},
                                                                               {"claudeCompatLinked", false},
                                                                               {"gitExcludeConfigured", false},
                                                                               {"hasGitRepository", false}}}));

        // The same facts as a table: a row per skill, a column per shown agent under its short label, a mark per
        // status, and the legend below.
        const CliResult compact = fixture.run({"status"});
        RUN_OK(compact);
        const QStringList compactLines = CliFixture::lines(compact.outText());
        QVERIFY2(compactLines.contains("SKILL          C  X  P  A  OC  G  CP  WB"), compact.describe().constData());
        const auto poetRow = std::find_if(compactLines.cbegin(), compactLines.cend(),
                                          [](const QString& line) { return line.startsWith("writing/poet "); });
        QVERIFY(poetRow != compactLines.cend());
        const QStringList marks = poetRow->split(' ', Qt::SkipEmptyParts);
        QCOMPARE(marks.size(), 9);
        QCOMPARE(marks.at(1), "+"); // Claude Code: linked
        QCOMPARE(marks.at(2), "X"); // Codex: a real folder in the way
        QCOMPARE(marks.at(3), ".");
        QCOMPARE(marks.at(6), ">"); // Gemini CLI: a link elsewhere
        QVERIFY(compactLines.contains("+ 已启用  . 未启用  > 指向其他源  ! 链接失效  X 实体目录冲突"));
        QVERIFY(!compact.outText().contains(fixture.path("elsewhere/poet")));

        // With --long, the statuses in words aligned in one column under each skill, the paths and mounts too.
        const CliResult text = fixture.run({"status", "--long"});
        RUN_OK(text);
        QVERIFY(text.err.isEmpty());
        const QStringList lines = CliFixture::lines(text.outText());
        QVERIFY(lines.contains("Repository  " + fixture.root()));
        QVERIFY(
            lines.contains("Agents      claude, codex, pi, agents, opencode, gemini, copilot, workbuddy (1 hidden)"));
        const qsizetype header = lines.indexOf("writing/poet  Poet");
        QVERIFY2(header >= 0, text.describe().constData());
        const QStringList rows = lines.mid(header + 1, 9);
        QCOMPARE(rows.at(0), "  Claude Code     已启用");
        QCOMPARE(rows.at(1), "  Codex           实体目录冲突");
        QCOMPARE(rows.at(5), "  Gemini CLI      指向其他源: " + fixture.path("elsewhere/poet"));
        QCOMPARE(rows.at(8), "  project app     已启用");
    }

    void statusOfMissingRepository() {
        CliFixture fixture;
        const CliResult json = fixture.run({"status", "--json"});
        RUN_OK(json);
        QCOMPARE(json.object().value("rootExists").toBool(), false);
        QCOMPARE(json.object().value("skills").toArray(), QJsonArray());
        const CliResult text = fixture.run({"status"});
        RUN_OK(text);
        QVERIFY(CliFixture::lines(text.outText()).contains("State       未找到目录"));
    }

    // The --json text is exactly what QJsonDocument writes for the same document, whatever the names hold, so a
    // script reading it sees one form whichever command printed it.
    void jsonTextIsTheDocumentForm_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("status") << QStringList({"status", "--json"});
        QTest::newRow("list") << QStringList({"list", "--json"});
        QTest::newRow("show") << QStringList({"show", "writing/odd", "--json"});
    }
    void jsonTextIsTheDocumentForm() {
        QFETCH(QStringList, arguments);
        CliFixture fixture;
        // Every kind of escape in the front matter, and a file beside SKILL.md.
        const QString odd = fixture.root() + "/writing/odd";
        QVERIFY(TestSupport::writeFile(odd + "/SKILL.md",
                                       "---\nname: odd\ndescription: tab\there \"q\" back\\slash /slash \x7f "
                                       "\xe2\x80\xa8 \xf0\x9f\x98\x80 \x01 \x1b end\n---\n# Body \"quoted\"\n\x7f\n"));
        QVERIFY(TestSupport::writeFile(odd + "/run.sh", "echo\n"));
        // A name that disagrees with its folder and a header that does not parse make findings.
        fixture.addSkill("writing", "mismatch", "Another Name", "Named otherwise");
        QVERIFY(TestSupport::writeFile(fixture.root() + "/writing/broken/SKILL.md", "---\nname: [broken\n---\n"));
        // A folder name that is not UTF-8, made with the system calls: Qt's file classes would store other bytes.
        const QByteArray group = FileSystem::encodedPath(fixture.root()) + "/g\xff";
        const auto cleanUp = qScopeGuard([&] { FileSystem::removeTree(FileSystem::decodedPath(group)); });
        QVERIFY(::mkdir(group.constData(), 0755) == 0);
        QVERIFY(::mkdir((group + "/caf\xe9").constData(), 0755) == 0);
        const QByteArray header = "---\nname: cafe\ndescription: Odd bytes\n---\n# Odd\n";
        const int file = ::open((group + "/caf\xe9/SKILL.md").constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(file >= 0);
        QCOMPARE(::write(file, header.constData(), size_t(header.size())), ssize_t(header.size()));
        ::close(file);
        // Every status: ours, a foreign link with its target, a real folder in the way; and a project.
        QVERIFY(TestSupport::makeSymlink(odd, fixture.path(".claude/skills/odd")));
        QVERIFY(TestSupport::makeDirectory(fixture.path(".codex/skills/odd")));
        QVERIFY(TestSupport::makeDirectory(fixture.path("else\"where/odd")));
        QVERIFY(TestSupport::makeSymlink(fixture.path("else\"where/odd"), fixture.path(".gemini/skills/odd")));
        QVERIFY(TestSupport::makeSymlink(odd, fixture.path("work/app/.agents/skills/odd")));
        RUN_OK(fixture.run({"project", "add", "work/app"}));
        QVERIFY(TestSupport::makeDirectory(fixture.path("work/\xe2\x80\xa8zed")));
        RUN_OK(fixture.run({"project", "add", "work/\xe2\x80\xa8zed"}));

        const CliResult result = fixture.run(arguments);
        RUN_OK(result);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(result.out, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        QByteArray expected;
        if (arguments.first() == "status") {
            // The status document keeps its members in the order scripts have always seen, the skills one by one.
            const QJsonObject object = document.object();
            const auto compact = [](const QJsonValue& value) {
                const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
                return wrapped.mid(1, wrapped.size() - 2);
            };
            expected = "{\"root\":" + compact(object.value("root")) +
                       ",\"rootExists\":" + compact(object.value("rootExists")) +
                       ",\"agents\":" + compact(object.value("agents")) +
                       ",\"skills\":" + compact(object.value("skills")) +
                       ",\"groups\":" + compact(object.value("groups")) +
                       ",\"projects\":" + compact(object.value("projects")) + "}\n";
            QCOMPARE(object.value("skills").toArray().size(), 4);
        } else {
            expected = document.toJson(QJsonDocument::Indented);
        }
        QCOMPARE(result.out, expected);
        // The tricky text really went through.
        QVERIFY2(result.out.contains("\\u001b") && result.out.contains("\xe2\x80\xa8"), result.describe().constData());
        QVERIFY2(arguments.first() == "show" || result.out.contains("\\udcff"), result.describe().constData());
    }

    void listFiltersAsTheSkillList_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("everything") << QStringList() << QStringList({"agents/helper", "writing/essay", "writing/poet"});
        QTest::newRow("one group") << QStringList({"--group", "writing"})
                                   << QStringList({"writing/essay", "writing/poet"});
        QTest::newRow("search in descriptions, any case")
            << QStringList({"--search", "POEMS"}) << QStringList({"writing/poet"});
        QTest::newRow("search in group names") << QStringList({"--search=agents"}) << QStringList({"agents/helper"});
        QTest::newRow("group and search") << QStringList({"--group", "agents", "--search", "poems"}) << QStringList();
        QTest::newRow("blank search is no search")
            << QStringList({"--search", "   "}) << QStringList({"agents/helper", "writing/essay", "writing/poet"});
    }

    void listFiltersAsTheSkillList() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, expected);
        CliFixture fixture;
        fixture.addSkill("writing", "poet", "Poet", "Writes poems");
        fixture.addSkill("writing", "essay", "Essay", "Long prose");
        fixture.addSkill("agents", "helper", "Helper", "Helps");

        const CliResult json = fixture.run(QStringList({"list", "--json"}) + arguments);
        RUN_OK(json);
        QCOMPARE(ids(json.array()), expected);

        const CliResult text = fixture.run(QStringList({"list"}) + arguments);
        RUN_OK(text);
        QStringList listed;
        for (const QString& line : CliFixture::lines(text.outText()).mid(1))
            listed.append(line.section(' ', 0, 0));
        if (expected.isEmpty())
            QCOMPARE(text.outText(), "No skills.\n");
        else
            QCOMPARE(listed, expected);
    }

    void listRefusesUnknownGroup() {
        CliFixture fixture;
        fixture.addSkill("writing", "poet", "Poet");
        const CliResult result = fixture.run({"list", "--group", "nope"});
        QCOMPARE(result.exitCode, 2);
        QVERIFY(result.errText().contains("unknown group 'nope'"));
        QVERIFY(result.errText().contains("  writing\n"));
        QVERIFY(result.out.isEmpty());
    }

    void showPrintsFieldsFilesAndBody() {
        CliFixture fixture;
        const QString poet = fixture.addSkill("writing", "poet", "Poet", "Writes poems", "# Poet\n\nRhymes.\n");
        QVERIFY(TestSupport::makeDirectory(poet + "/references"));
        QVERIFY(TestSupport::writeFile(poet + "/run.sh", "echo\n"));

        const CliResult json = fixture.run({"show", "poet", "--json"});
        RUN_OK(json);
        const QJsonObject skill = json.object();
        QCOMPARE(skill.value("id").toString(), "writing/poet");
        QCOMPARE(skill.value("markdownContent").toString(), "# Poet\n\nRhymes.");
        const QJsonArray entries = skill.value("auxiliaryEntries").toArray();
        QCOMPARE(entries.size(), 2);
        bool sawDirectory = false;
        bool sawFile = false;
        for (const QJsonValue& entry : entries) {
            const QJsonObject object = entry.toObject();
            if (object.value("name") == "references") {
                sawDirectory = object.value("isDirectory").toBool() && object.value("path") == poet + "/references";
            } else if (object.value("name") == "run.sh") {
                sawFile = !object.value("isDirectory").toBool() && object.value("path") == poet + "/run.sh";
            }
        }
        QVERIFY(sawDirectory && sawFile);

        const CliResult text = fixture.run({"show", "writing/poet"});
        RUN_OK(text);
        const QStringList lines = text.outText().split('\n');
        QVERIFY(lines.contains("Description  Writes poems"));
        QVERIFY(lines.contains("SKILL.md     " + poet + "/SKILL.md"));
        QVERIFY(lines.contains("  Claude Code     未启用"));
        QVERIFY(text.outText().endsWith("\n# Poet\n\nRhymes.\n"));
    }

    // A SKILL is an id, or a directory name or a name held by exactly one skill; anything else changes nothing.
    void skillWordsResolve_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("candidates");

        QTest::newRow("id") << "writing/hello" << 0 << "writing/hello" << QStringList();
        QTest::newRow("unique directory name") << "poet" << 0 << "writing/poet" << QStringList();
        QTest::newRow("unique name") << "Rhymer" << 0 << "writing/poet" << QStringList();
        QTest::newRow("directory name of two skills")
            << "hello" << 2 << QString() << QStringList({"agents/hello", "writing/hello"});
        QTest::newRow("name of two skills")
            << "Greeter" << 2 << QString() << QStringList({"agents/hello", "writing/hello"});
        QTest::newRow("unknown, with its neighbours")
            << "hell" << 2 << QString() << QStringList({"agents/hello", "writing/hello"});
        QTest::newRow("name is case-sensitive") << "rhymer" << 2 << QString() << QStringList();
    }

    void skillWordsResolve() {
        QFETCH(QString, word);
        QFETCH(int, exitCode);
        QFETCH(QString, shown);
        QFETCH(QStringList, candidates);
        CliFixture fixture;
        fixture.addSkill("writing", "poet", "Rhymer");
        fixture.addSkill("writing", "hello", "Greeter");
        fixture.addSkill("agents", "hello", "Greeter");

        const CliResult result = fixture.run({"show", word, "--json"});
        QCOMPARE(result.exitCode, exitCode);
        if (exitCode == 0) {
            QCOMPARE(result.object().value("id").toString(), shown);
            return;
        }
        const QJsonObject document = result.object();
        QCOMPARE(document.value("ok").toBool(true), false);
        QCOMPARE(document.value("usageError").toBool(), true);
        if (!candidates.isEmpty())
            QCOMPARE(document.value("candidates").toVariant().toStringList(), candidates);
        for (const QString& candidate : std::as_const(candidates))
            QVERIFY2(result.errText().contains("  " + candidate + "\n"), result.describe().constData());
        QVERIFY(result.errText().startsWith("corvala: "));
    }

    // Usage errors exit with 2, explain on standard error and leave the disk as it was.
    void usageErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");

        QTest::newRow("no command") << QStringList({"--json"}) << "corvala: no command given";
        QTest::newRow("unknown command") << QStringList({"frobnicate"}) << "corvala: unknown command 'frobnicate'";
        QTest::newRow("unknown option") << QStringList({"enable", "poet", "--agent", "claude", "--force"})
                                        << "corvala: unknown option '--force' for 'enable'";
        QTest::newRow("option without its value")
            << QStringList({"enable", "poet", "--agent"}) << "corvala: option '--agent' needs a value";
        QTest::newRow("flag with a value")
            << QStringList({"enable", "--all=yes", "--agent", "claude"}) << "corvala: option '--all' takes no value";
        QTest::newRow("missing agent") << QStringList({"enable", "poet"}) << "corvala: --agent is required";
        QTest::newRow("unknown agent") << QStringList({"enable", "poet", "--agent", "claude,cursor"})
                                       << "corvala: unknown agent 'cursor'";
        QTest::newRow("hidden agent") << QStringList({"enable", "poet", "--agent", "qoder"})
                                      << "corvala: agent 'qoder' is hidden";
        QTest::newRow("skills and --all") << QStringList({"enable", "poet", "--all", "--agent", "claude"})
                                          << "corvala: give SKILL names or --all, not both";
        QTest::newRow("filter without --all") << QStringList({"disable", "poet", "--group", "w", "--agent", "claude"})
                                              << "corvala: --group and --search only go with --all";
        QTest::newRow("one unknown skill among good ones")
            << QStringList({"enable", "poet", "nobody", "--agent", "claude"}) << "corvala: unknown skill 'nobody'";
        QTest::newRow("missing subcommand") << QStringList({"agent"}) << "corvala: 'agent' needs a subcommand";
        QTest::newRow("unknown subcommand")
            << QStringList({"git", "pull"}) << "corvala: unknown subcommand 'pull' of 'git'";
        QTest::newRow("too many arguments")
            << QStringList({"show", "poet", "extra"}) << "corvala: too many arguments for 'show': extra";
        QTest::newRow("missing argument") << QStringList({"root", "set"}) << "corvala: 'root set' needs more arguments";
        QTest::newRow("unknown board") << QStringList({"registry", "top", "--board", "weekly"})
                                       << "corvala: unknown board 'weekly'";
        QTest::newRow("commit without message")
            << QStringList({"git", "commit"}) << "corvala: a commit needs a message: -m MESSAGE";
        QTest::newRow("bad registry skill")
            << QStringList({"registry", "preview", "owner/skill"}) << "corvala: 'owner/skill' is not SOURCE/SKILLID";
    }

    void usageErrors() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        CliFixture fixture;
        fixture.addSkill("writing", "poet", "Poet");
        RUN_OK(fixture.run({"agent", "hide", "qoder"}));
        const QStringList before = TestSupport::snapshotTree(fixture.home.path());

        const CliResult result = fixture.run(arguments);
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.errText().startsWith(message), result.describe().constData());
        QVERIFY(result.errText().contains("--help' for usage."));
        QCOMPARE(TestSupport::snapshotTree(fixture.home.path()), before);
    }

    void helpAndVersion() {
        CliFixture fixture;
        const CliResult overview = fixture.run({"--help"});
        RUN_OK(overview);
        for (const char* command : {"status", "list", "show", "enable SKILL…", "disable", "mount", "unmount",
                                    "project add DIR", "agent add", "root init", "plugin toggle ID", "git commit",
                                    "clone URL", "registry install", "prompt", "doctor", "watch"})
            QVERIFY2(overview.outText().contains(QString("\n  ") + command), command);

        const CliResult command = fixture.run({"enable", "--help"});
        RUN_OK(command);
        QVERIFY(command.outText().startsWith("Usage: corvala enable SKILL… --agent ID[,ID…]\n"
                                             "       corvala enable --all [--group G] [--search TEXT] --agent "
                                             "ID[,ID…]\n"));
        RUN_OK(fixture.run({"help", "git", "push"}));
        QVERIFY(fixture.run({"registry", "--help"}).outText().contains("registry preview SOURCE/SKILLID"));

        const CliResult version = fixture.run({"--version"});
        RUN_OK(version);
        QCOMPARE(version.outText(), QString("corvala " CORVALA_VERSION "\n"));
    }

    void doctorFindsEachKindOfProblem() {
        CliFixture fixture;
        showOnly(fixture, {"claude", "codex", "gemini"});
        const QString poet = fixture.addSkill("writing", "poet", "poet", "Writes poems");
        const QString essay = fixture.addSkill("writing", "essay", "essay", "Writes essays");
        fixture.addSkill("writing", "clean", "clean", "Cleans up");
        // claude: a real folder in the way, and a link to a live folder elsewhere.
        QVERIFY(TestSupport::makeDirectory(fixture.path(".claude/skills/poet")));
        QVERIFY(TestSupport::makeDirectory(fixture.path("elsewhere/essay")));
        QVERIFY(TestSupport::makeSymlink(fixture.path("elsewhere/essay"), fixture.path(".claude/skills/essay")));
        // codex: a link whose target is gone, and a good link that is no problem.
        QVERIFY(TestSupport::makeSymlink(fixture.path("gone/poet"), fixture.path(".codex/skills/poet")));
        QVERIFY(TestSupport::makeSymlink(essay, fixture.path(".codex/skills/essay")));
        // gemini has no directory at all. One project has a real folder in the way, another has vanished.
        QVERIFY(TestSupport::makeDirectory(fixture.path("work/app/.agents/skills/poet")));
        QVERIFY(TestSupport::makeDirectory(fixture.path("work/old")));
        RUN_OK(fixture.run({"project", "add", "work/app"}));
        RUN_OK(fixture.run({"project", "add", "work/old"}));
        QVERIFY(QDir(fixture.path("work/old")).removeRecursively());

        const CliResult json = fixture.run({"doctor", "--json"});
        QCOMPARE(json.exitCode, 1);
        QSet<QString> found;
        for (const QJsonValue& value : json.object().value("problems").toArray()) {
            const QJsonObject problem = value.toObject();
            const QString place = problem.contains("agent") ? "agent " + problem.value("agent").toString()
                                                            : "project " + problem.value("project").toString();
            found.insert(QStringList({problem.value("kind").toString(), problem.value("skill").toString("-"), place,
                                      problem.value("path").toString(), problem.value("message").toString()})
                             .join(" | "));
        }
        const QString app = fixture.path("work/app");
        const QSet<QString> expected{
            "missingAgentDirectory | - | agent gemini | " + fixture.path(".gemini/skills") + " | 未找到目录",
            "missingProject | - | project " + fixture.path("work/old") + " | " + fixture.path("work/old") +
                " | 未找到目录",
            "conflictEntity | writing/poet | agent claude | " + fixture.path(".claude/skills/poet") + " | 实体目录冲突",
            "linkedElsewhere | writing/essay | agent claude | " + fixture.path(".claude/skills/essay") +
                " | 指向其他源: " + fixture.path("elsewhere/essay"),
            "danglingLink | writing/poet | agent codex | " + fixture.path(".codex/skills/poet") +
                " | 链接失效: " + fixture.path("gone/poet"),
            "conflictEntity | writing/poet | project " + app + " | " + app + "/.agents/skills/poet | 实体目录冲突",
        };
        QCOMPARE(found, expected);

        const CliResult text = fixture.run({"doctor"});
        QCOMPARE(text.exitCode, 1);
        for (const char* label : {"real entry in the way", "linked elsewhere", "dangling link",
                                  "agent directory missing", "project missing"})
            QVERIFY2(text.outText().contains(label), label);
        QVERIFY(text.outText().contains("\n6 problems\n"));

        // Put right, the same checks pass. The doctor itself never changed anything.
        QVERIFY(QDir(fixture.path(".claude/skills/poet")).removeRecursively());
        QVERIFY(QFile::remove(fixture.path(".claude/skills/essay")));
        QVERIFY(QFile::remove(fixture.path(".codex/skills/poet")));
        QVERIFY(QDir(app + "/.agents/skills/poet").removeRecursively());
        RUN_OK(fixture.run({"agent", "init", "gemini"}));
        RUN_OK(fixture.run({"project", "remove", fixture.path("work/old")}));
        const CliResult clean = fixture.run({"doctor"});
        RUN_OK(clean);
        QCOMPARE(clean.outText(), "No problems found.\n");
        QCOMPARE(fixture.run({"doctor", "--json"}).object(), QJsonObject({{"problems", QJsonArray()}}));
    }

    // The prompt is what the environment screen copies: every agent, hidden ones too, and no final line feed.
    void promptListsEveryAgent() {
        CliFixture fixture;
        RUN_OK(fixture.run({"agent", "hide", "qoder"}));
        RUN_OK(fixture.run({"agent", "add", "--name", "Cursor", "--label", "Cu", "--dir", "~/.cursor/skills",
                            "--ignore", "zz, .cache,,aa"}));

        const CliResult text = fixture.run({"prompt"});
        RUN_OK(text);
        QVERIFY(text.outText().startsWith("请帮我把本机散落在各 AI 智能体目录中的 Skills 归档到统一仓库 `" +
                                          fixture.root() + "`，"));
        QVERIFY(text.outText().endsWith("执行完成后输出迁移结果汇总表。"));
        const QStringList lines = text.outText().split('\n');
        QVERIFY(lines.contains("   - `" + fixture.path(".qoder/skills") + "`"));
        QVERIFY(lines.contains("   - `" + fixture.path(".codex/skills") +
                               "`（\u26A0\uFE0F 必须跳过 `.system` 系统内置目录，严禁移动或删除）"));
        QVERIFY(lines.contains("   - `" + fixture.path(".cursor/skills") +
                               "`（\u26A0\uFE0F 必须跳过 `.cache`, `aa`, `zz` 系统内置目录，严禁移动或删除）"));

        const CliResult json = fixture.run({"prompt", "--json"});
        RUN_OK(json);
        QCOMPARE(json.object().value("prompt").toString(), text.outText());
    }

    // Names, descriptions, folder names, documents and registry fields come from disk and the network: whatever
    // control characters they hold, every command prints them as visible escapes (our own colours aside).
    void untrustedTextNeverReachesTheTerminalRaw_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("terminal");

        const QString id = "g/d\x1b[2Jir";
        QTest::newRow("list") << QStringList({"list"}) << false;
        QTest::newRow("list, coloured") << QStringList({"list"}) << true;
        QTest::newRow("status, coloured") << QStringList({"status"}) << true;
        QTest::newRow("show") << QStringList({"show", id}) << false;
        QTest::newRow("show, coloured") << QStringList({"show", id}) << true;
        QTest::newRow("doctor") << QStringList({"doctor"}) << false;
        QTest::newRow("enable, failure line") << QStringList({"enable", "--all", "--agent", "claude"}) << false;
        QTest::newRow("disable one, error message") << QStringList({"disable", id, "--agent", "claude"}) << false;
        QTest::newRow("unknown word, usage error") << QStringList({"show", "no\x1b]0;title\x07such"}) << false;
        QTest::newRow("registry top") << QStringList({"registry", "top"}) << false;
        QTest::newRow("registry top, coloured") << QStringList({"registry", "top"}) << true;
        QTest::newRow("registry search") << QStringList({"registry", "search", "lint"}) << false;
        QTest::newRow("registry preview") << QStringList({"registry", "preview", "acme/tools/lint"}) << false;
    }
    void untrustedTextNeverReachesTheTerminalRaw() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, terminal);
        CliFixture fixture;
        LocalHttpServer server;
        QVERIFY(server.isListening());
        fixture.environment().insert("CORVALA_REGISTRY_URL", server.baseURL());
        fixture.environment().insert("CORVALA_RAW_URL", server.baseURL() + "/raw/");
        fixture.environment().remove("NO_COLOR");
        fixture.environment().insert("TERM", "xterm");
        const QByteArray hostileName = "Evil\x1b]0;owned\x07\x1b[1;1H\x7f\xc2\x9b"
                                       "31mname";
        const QByteArray hostileJsonName = "Lint\\u001b[2J\\n\\u009b1;1Hline\\r\\u0007";
        server.setResponse("/api/skills/all-time/0", 200,
                           "{\"skills\": [{\"source\": \"acme/tools\", \"skillId\": \"lint\", \"name\": \"" +
                               hostileJsonName + "\", \"installs\": 3}]}");
        server.setResponse("/api/search?q=lint&limit=30", 200,
                           "{\"skills\": [{\"source\": \"acme/tools\", \"skillId\": \"lint\", \"name\": \"" +
                               hostileJsonName + "\", \"installs\": 3}]}");
        server.setResponse("/raw/acme/tools/main/skills/lint/SKILL.md", 200,
                           "# Lint\x1b[2J\n\tindented\r\nclear\x1b[3J\xc2\x9b\rover\n");
        QVERIFY(TestSupport::writeFile(fixture.root() + "/g/d\x1b[2Jir/SKILL.md",
                                       "---\nname: " + hostileName +
                                           "\ndescription: line\x1b[5m red\x08\x0b\x0c\x01x\n---\n"
                                           "# Body\x1b[2J\n\x1b]8;;http://x\x07link\x1b]8;;\x07\n"));
        // A real folder in the skill's place makes a problem for doctor, a failure for enable and disable.
        QVERIFY(TestSupport::makeDirectory(fixture.path(".claude/skills/d\x1b[2Jir")));

        const CliResult result = terminal ? runOnTerminal(fixture, arguments) : fixture.run(arguments);
        QVERIFY2(result.finished, result.describe().constData());
        const QByteArray printed = result.out + result.err;
        QVERIFY2(rawControls(printed).isEmpty(),
                 qPrintable(rawControls(printed).join(' ') + "\n" + QString::fromUtf8(result.describe())));
        // A terminal row really took the coloured way.
        QVERIFY(!terminal || result.out.contains("\x1b[1m"));
        // The text is there, with its escapes in sight.
        QVERIFY2(printed.contains("\\x1b"), result.describe().constData());
    }

    // Colour only when standard output is a terminal, and never with NO_COLOR.
    void colourOnlyOnTerminal_data() {
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<QString>("noColor");
        QTest::addColumn<bool>("coloured");

        QTest::newRow("terminal") << true << QString() << true;
        QTest::newRow("terminal with NO_COLOR") << true << "1" << false;
        QTest::newRow("pipe") << false << QString() << false;
    }

    void colourOnlyOnTerminal() {
        QFETCH(bool, terminal);
        QFETCH(QString, noColor);
        QFETCH(bool, coloured);
        CliFixture fixture;
        const QString poet = fixture.addSkill("writing", "poet", "Poet");
        QVERIFY(TestSupport::makeSymlink(poet, fixture.path(".claude/skills/poet")));
        fixture.environment().remove("NO_COLOR");
        if (!noColor.isEmpty())
            fixture.environment().insert("NO_COLOR", noColor);
        fixture.environment().insert("TERM", "xterm");

        const CliResult result = terminal ? runOnTerminal(fixture, {"status"}) : fixture.run({"status"});
        RUN_OK(result);
        const QByteArray output = result.out;
        QVERIFY(output.contains("已启用"));
        QCOMPARE(output.contains("\x1b[32m+\x1b[0m"), coloured);
        QCOMPARE(output.contains("\x1b["), coloured);
    }
};

QTEST_GUILESS_MAIN(TestCommandLineSkills)
#include "tst_commandline_skills.moc"
