#include "core/agents/AgentFolderWalk.h"
#include "core/agents/AgentRules.h"
#include "core/agents/AgentSwitches.h"
#include "core/agents/AgentSkillList.h"
#include "core/agents/AgentTarget.h"
#include "core/agents/SkillListBudget.h"
#include "core/fs/Paths.h"
#include "core/skills/SkillChecks.h"
#include "tests/support/TestSupport.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QTest>

namespace {

QByteArray skillText(const QString& name, const QString& description) {
    QByteArray text = "---\n";
    if (!name.isNull())
        text += "name: " + name.toUtf8() + "\n";
    if (!description.isNull())
        text += "description: " + description.toUtf8() + "\n";
    return text + "---\nbody\n";
}

QString repeated(const QString& piece, int count) {
    QString text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // beyond U+FFFF: two UTF-16 units, one character

AgentRules::Verdict::Kind kindOf(const QString& word) {
    if (word == "loads")
        return AgentRules::Verdict::Kind::loads;
    if (word == "rejected")
        return AgentRules::Verdict::Kind::rejected;
    return AgentRules::Verdict::Kind::unknown;
}

// Folders below `root` named by the path, each holding a SKILL.md.
bool addSkill(const QString& root, const QString& path, const QByteArray& text = "---\nname: s\ndescription: d\n---\n") {
    return TestSupport::writeFile(root + "/" + path + "/SKILL.md", text);
}

QStringList foundFolders(const AgentFolderWalk::Result& result, const QString& root) {
    QStringList folders;
    for (const AgentFolderWalk::FoundSkill& skill : result.skills)
        folders.append(skill.folder.mid(root.size() + 1));
    return folders;
}

} // namespace

class TestAgentRules : public QObject {
    Q_OBJECT

private slots:
    void everyRowSaysWhereItsFactsComeFrom() {
        const QStringList builtIn{"claude", "codex", "pi", "agents", "opencode", "gemini", "copilot", "workbuddy", "qoder"};
        QStringList ids;
        for (const AgentRules::Rules& rules : AgentRules::all()) {
            ids.append(rules.agentID);
            QVERIFY2(!rules.source.isEmpty(), qPrintable(rules.agentID));
            // Exactly the agents whose switch file and format are known.
            QCOMPARE(bool(rules.offSwitch), AgentSwitches::agentIDs().contains(rules.agentID));
        }
        QCOMPARE(ids, builtIn);
        // An agent the table does not know has only unknowns.
        const AgentRules::Rules& unknown = AgentRules::rulesFor("somebody");
        QCOMPARE(unknown.agentID, QString("somebody"));
        QVERIFY(!unknown.scanDepth && !unknown.nameLimit && !unknown.descriptionLimit);
        QCOMPARE(unknown.identity, AgentRules::Identity::unknown);
        QCOMPARE(unknown.budget.rule, AgentRules::BudgetRule::unknown);
    }

    void eachAgentJudgesBySkillMd_data() {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("code");
        const QString fits = repeated("a", 1024);
        const QString over = repeated("a", 1025);
        QTest::newRow("codex: no front matter") << "codex" << QByteArray("# just a body\n") << "x" << "rejected"
                                                << "frontmatter-missing";
        QTest::newRow("codex: front matter never closed")
            << "codex" << QByteArray("---\nname: x\ndescription: d\n") << "x" << "rejected" << "frontmatter-missing";
        QTest::newRow("codex: empty front matter")
            << "codex" << QByteArray("---\n---\nbody\n") << "x" << "rejected" << "frontmatter-missing";
        QTest::newRow("codex: invalid YAML")
            << "codex" << QByteArray("---\nname: [x\ndescription: d\n---\n") << "x" << "rejected" << "yaml-invalid";
        QTest::newRow("codex: description is a list")
            << "codex" << QByteArray("---\nname: x\ndescription:\n  - a\n---\n") << "x" << "rejected"
            << "yaml-invalid";
        QTest::newRow("codex: no description") << "codex" << skillText("x", QString()) << "x" << "rejected"
                                               << "description-missing";
        QTest::newRow("codex: name of 64") << "codex" << skillText(repeated("n", 64), "d") << "x" << "loads" << "";
        QTest::newRow("codex: name of 65") << "codex" << skillText(repeated("n", 65), "d") << "x" << "rejected"
                                           << "name-too-long";
        QTest::newRow("codex: no name, folder of 65")
            << "codex" << skillText(QString(), "d") << repeated("f", 65) << "rejected" << "name-too-long";
        QTest::newRow("codex: description of 1,024") << "codex" << skillText("x", fits) << "x" << "loads" << "";
        QTest::newRow("codex: description of 1,025")
            << "codex" << skillText("x", over) << "x" << "rejected" << "description-too-long";
        QTest::newRow("codex: 1,024 characters beyond U+FFFF")
            << "codex" << skillText("x", repeated(emoji, 1024)) << "x" << "loads" << "";
        QTest::newRow("codex: 1,025 characters beyond U+FFFF")
            << "codex" << skillText("x", repeated(emoji, 1025)) << "x" << "rejected" << "description-too-long";
        QTest::newRow("codex: runs of spaces fold before counting")
            << "codex" << skillText("x", repeated("ab  ", 300)) << "x" << "loads" << "";
        QTest::newRow("codex: name differs from its folder") << "codex" << skillText("other", "d") << "x" << "loads"
                                                              << "";
        QTest::newRow("codex: name starting with a hyphen") << "codex" << skillText("-x", "d") << "x" << "loads" << "";
        // How the header is cut out: delimiters trimmed of white space (ASCII and other), CRLF lines, and a file
        // that is not UTF-8, read before any of that.
        QTest::newRow("codex: CRLF lines and spaces around the delimiters")
            << "codex" << QByteArray("---  \r\nname: x\r\ndescription: d\r\n \t---\r\nbody\r\n") << "x"
            << "loads" << "";
        QTest::newRow("codex: a delimiter followed by a no-break space")
            << "codex" << QByteArray("---\xC2\xA0\nname: x\ndescription: d\n---\xC2\xA0\n") << "x" << "loads"
            << "";
        QTest::newRow("codex: four hyphens are no delimiter")
            << "codex" << QByteArray("---\nname: x\ndescription: d\n----\n") << "x" << "rejected"
            << "frontmatter-missing";
        QTest::newRow("codex: not UTF-8") << "codex" << QByteArray("---\nname: x\ndescription: caf\xE9\n---\n")
                                          << "x" << "rejected" << "not-utf8";
        QTest::newRow("codex: an overlong encoding is not UTF-8")
            << "codex" << QByteArray("---\nname: x\ndescription: \xC0\xAF\n---\n") << "x" << "rejected"
            << "not-utf8";
        QTest::newRow("claude: no front matter") << "claude" << QByteArray("# body\n") << "x" << "loads" << "";
        QTest::newRow("claude: description of 1,068")
            << "claude" << skillText("x", repeated("a", 1068)) << "x" << "loads" << "";
        QTest::newRow("claude: no description") << "claude" << skillText("x", QString()) << "x" << "loads" << "";
        QTest::newRow("claude: invalid YAML is not documented")
            << "claude" << QByteArray("---\nname: [x\n---\n") << "x" << "unknown" << "yaml-invalid";
        QTest::newRow("claude: a name of 65 is not documented")
            << "claude" << skillText(repeated("n", 65), "d") << "x" << "unknown" << "name-too-long";
        QTest::newRow("gemini: nothing known") << "gemini" << QByteArray("# body\n") << "x" << "unknown"
                                               << "frontmatter-missing";
    }
    void eachAgentJudgesBySkillMd() {
        QFETCH(QString, agent);
        QFETCH(QByteArray, text);
        QFETCH(QString, folder);
        QFETCH(QString, kind);
        QFETCH(QString, code);
        const AgentRules::Verdict verdict = AgentRules::judge(AgentRules::rulesFor(agent), text, folder);
        QCOMPARE(verdict.kind, kindOf(kind));
        QCOMPARE(verdict.code, code);
        if (verdict.kind == AgentRules::Verdict::Kind::rejected)
            QVERIFY(!verdict.reason.isEmpty());
    }

    void findingsAreGradedByTheShownAgents_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("severity"); // empty: the finding is gone
        QTest::addColumn<QString>("message");  // empty: as the checks wrote it
        const QByteArray long1068 = skillText("x", repeated("a", 1068));
        QTest::newRow("long description, Codex shown")
            << long1068 << QStringList{"codex"} << "description-too-long" << "error"
            << "Codex 不会加载：description 有 1068 个字符，超过 1024";
        QTest::newRow("long description, Claude Code and Codex shown")
            << long1068 << QStringList{"claude", "codex"} << "description-too-long" << "error"
            << "Codex 不会加载：description 有 1068 个字符，超过 1024";
        QTest::newRow("long description, only Claude Code shown")
            << long1068 << QStringList{"claude"} << "description-too-long" << "warning" << "";
        QTest::newRow("name differs from the folder")
            << skillText("other", "d") << QStringList{"claude", "codex"} << "name-mismatch" << "warning" << "";
        QTest::newRow("name starting with a hyphen")
            << skillText("-x", "d") << QStringList{"codex"} << "name-invalid" << "warning" << "";
        QTest::newRow("no front matter, Codex shown")
            << QByteArray("# body\n") << QStringList{"codex"} << "frontmatter-missing" << "error"
            << "Codex 不会加载：没有 front matter";
        QTest::newRow("no front matter, only Claude Code shown")
            << QByteArray("# body\n") << QStringList{"claude"} << "frontmatter-missing" << "warning" << "";
        QTest::newRow("invalid YAML, only Claude Code shown: unknown, stays")
            << QByteArray("---\nname: [x\n---\n") << QStringList{"claude"} << "yaml-syntax" << "error" << "";
        QTest::newRow("invalid YAML, Gemini shown: unknown, stays")
            << QByteArray("---\nname: [x\n---\n") << QStringList{"gemini"} << "yaml-syntax" << "error" << "";
        const QByteArray ownKey = "---\nname: x\ndescription: d\nallowed-tools: Read\nwhen_to_use: later\n---\n";
        QTest::newRow("Claude Code's own key while it is shown")
            << ownKey << QStringList{"codex", "claude"} << "unknown-key" << "" << "";
        QTest::newRow("Claude Code's own key while it is hidden")
            << ownKey << QStringList{"codex"} << "unknown-key" << "notice" << "";
    }
    void findingsAreGradedByTheShownAgents() {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, shown);
        QFETCH(QString, code);
        QFETCH(QString, severity);
        QFETCH(QString, message);
        const QList<SkillFinding> findings = SkillChecks::checkDocument(text, SkillChecks::ReadOutcome::read, "x");
        QList<AgentRules::ShownAgent> agents;
        for (const QString& id : shown) {
            AgentRules::ShownAgent agent;
            agent.displayName = id == "codex" ? "Codex" : id == "claude" ? "Claude Code" : "Gemini CLI";
            agent.rules = &AgentRules::rulesFor(id);
            agent.verdict = AgentRules::judge(*agent.rules, text, "x");
            agents.append(agent);
        }
        const QList<SkillFinding> graded = AgentRules::gradedFindings(findings, agents);
        const auto original = std::find_if(findings.cbegin(), findings.cend(),
                                           [&](const SkillFinding& finding) { return finding.code == code; });
        QVERIFY2(original != findings.cend(), qPrintable(code));
        const auto found = std::find_if(graded.cbegin(), graded.cend(),
                                        [&](const SkillFinding& finding) { return finding.code == code; });
        if (severity.isEmpty()) {
            // The notice about when_to_use, a key Claude Code documents for itself, goes.
            QVERIFY(found == graded.cend());
            return;
        }
        QVERIFY(found != graded.cend());
        QCOMPARE(SkillChecks::severityCode(found->severity), severity);
        QCOMPARE(found->message, message.isEmpty() ? original->message : message);
    }

    void codexWalksSixFoldersDeep_data() {
        QTest::addColumn<QStringList>("skills"); // folders below the read folder holding a SKILL.md
        QTest::addColumn<QStringList>("found");
        QTest::newRow("depth 1") << QStringList{"x"} << QStringList{"x"};
        QTest::newRow("depth 6") << QStringList{"a/b/c/d/e/x"} << QStringList{"a/b/c/d/e/x"};
        QTest::newRow("depth 7") << QStringList{"a/b/c/d/e/f/x"} << QStringList();
        QTest::newRow("dot names skipped") << QStringList{".hidden/x", "g/.y", "z"} << QStringList{"z"};
        QTest::newRow("breadth first, names sorted") << QStringList{"b", "a/c", "a"} << QStringList{"a", "b", "a/c"};
    }
    void codexWalksSixFoldersDeep() {
        QFETCH(QStringList, skills);
        QFETCH(QStringList, found);
        FakeHome home;
        const QString root = home.filePath("read");
        QVERIFY(TestSupport::makeDirectory(root));
        for (const QString& skill : skills)
            QVERIFY(addSkill(root, skill));
        QCOMPARE(foundFolders(AgentFolderWalk::walk(root, AgentRules::rulesFor("codex")), root), found);
        // Claude Code documents one level.
        QStringList direct;
        for (const QString& folder : found) {
            if (!folder.contains('/'))
                direct.append(folder);
        }
        QCOMPARE(foundFolders(AgentFolderWalk::walk(root, AgentRules::rulesFor("claude")), root), direct);
    }

    void linkedFoldersAreFollowedAndKnownByTheirRealPath_data() {
        QTest::addColumn<QStringList>("links"); // "place -> target", both below the home
        QTest::addColumn<QStringList>("found"); // "folder reached" of each found skill, in order
        QTest::addColumn<int>("loaded");        // distinct real SKILL.md paths
        QTest::newRow("a linked skill") << QStringList{"read/x -> repo/g/x"} << QStringList{"read/x"} << 1;
        QTest::newRow("a whole group linked")
            << QStringList{"read/g -> repo/g"} << QStringList{"read/g/x", "read/g/y"} << 2;
        QTest::newRow("one folder through two links")
            << QStringList{"read/x -> repo/g/x", "read/again -> repo/g/x"} << QStringList{"read/again"} << 1;
        QTest::newRow("two copies of one name")
            << QStringList{"read/x -> repo/g/x", "read/copy -> copy/x"} << QStringList{"read/copy", "read/x"} << 2;
        QTest::newRow("a link back up does not loop")
            << QStringList{"read/x -> repo/g/x", "read/up -> read"} << QStringList{"read/x"} << 1;
        QTest::newRow("a link to a SKILL.md file is no skill")
            << QStringList{"read/f/SKILL.md -> repo/g/x/SKILL.md"} << QStringList() << 0;
    }
    void linkedFoldersAreFollowedAndKnownByTheirRealPath() {
        QFETCH(QStringList, links);
        QFETCH(QStringList, found);
        QFETCH(int, loaded);
        FakeHome home;
        QVERIFY(addSkill(home.path(), "repo/g/x"));
        QVERIFY(addSkill(home.path(), "repo/g/y"));
        QVERIFY(addSkill(home.path(), "copy/x"));
        QVERIFY(TestSupport::makeDirectory(home.filePath("read")));
        for (const QString& link : links) {
            const QString place = home.filePath(link.section(" -> ", 0, 0));
            QVERIFY(TestSupport::makeDirectory(FileSystem::parentPath(place)));
            QVERIFY(TestSupport::makeSymlink(home.filePath(link.section(" -> ", 1)), place));
        }
        const AgentFolderWalk::Result result = AgentFolderWalk::walk(home.filePath("read"), AgentRules::rulesFor("codex"));
        QStringList reached;
        QSet<QString> real;
        for (const AgentFolderWalk::FoundSkill& skill : result.skills) {
            reached.append(skill.folder.mid(home.path().size() + 1));
            real.insert(skill.skillFile);
        }
        // A folder reached twice is walked once, through the first link in name order.
        QCOMPARE(reached, found);
        QCOMPARE(real.size(), loaded);
    }

    void theFolderLimitStopsTheWalk_data() {
        QTest::addColumn<int>("folders");
        QTest::addColumn<int>("found");
        QTest::addColumn<bool>("truncated");
        // The read folder itself is the first of the 2,000.
        QTest::newRow("1,999 below the read folder") << 1999 << 1999 << false;
        QTest::newRow("2,000 below the read folder") << 2000 << 1999 << true;
    }
    void theFolderLimitStopsTheWalk() {
        QFETCH(int, folders);
        QFETCH(int, found);
        QFETCH(bool, truncated);
        FakeHome home;
        const QString root = home.filePath("read");
        for (int i = 0; i < folders; ++i)
            QVERIFY(addSkill(root, QString("s%1").arg(i, 4, 10, QChar('0'))));
        const AgentFolderWalk::Result result = AgentFolderWalk::walk(root, AgentRules::rulesFor("codex"));
        QCOMPARE(result.skills.size(), found);
        QCOMPARE(result.truncated, truncated);
    }

    // The real skills, every one linked for Codex and for Claude Code, measured as each agent's rules say; the
    // figures below are worked out here from those rules, independently of the meter.
    void realWorldSkillsMeasuredByCodexAndClaudeCode() {
        const QString realworld = TestSupport::realworldDirectory();
        if (realworld.isEmpty() || !QFileInfo::exists(realworld + "/skills"))
            QSKIP("no real-world skills beside the checkout");
        QStringList folders;
        QDirIterator it(realworld + "/skills", {"SKILL.md"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            folders.append(QFileInfo(it.next()).absolutePath());
        folders.sort();
        QCOMPARE(folders.size(), 43);

        FakeHome home;
        const QList<AgentTarget> targets = AgentTarget::defaultTargets(home.path());
        const AgentTarget claude = targets.at(0);
        const AgentTarget codex = targets.at(1);
        QHash<QString, QString> repository;
        QHash<QString, QByteArray> texts; // by id
        for (const QString& folder : std::as_const(folders)) {
            // owner__repo/…/skill: the owner keeps the two skill-creator folders apart.
            const QString owner = folder.mid(realworld.size() + 8).section('/', 0, 0).section("__", 0, 0);
            const QString id = owner + "-" + QFileInfo(folder).fileName();
            QVERIFY(!repository.values().contains(id));
            repository.insert(FileSystem::resolvingSymlinks(folder + "/SKILL.md"), id);
            texts.insert(id, TestSupport::readFile(folder + "/SKILL.md"));
            for (const AgentTarget& target : {claude, codex}) {
                QVERIFY(TestSupport::makeDirectory(target.skillsDirectoryURL));
                QVERIFY(TestSupport::makeSymlink(folder, target.skillsDirectoryURL + "/" + id));
            }
        }

        // Codex: a description past 1,024 characters is refused; the rest are listed one line each,
        // "- name: description (file: path)", against 8,000 characters while the window is unknown.
        const AgentSkillList codexList = AgentSkillList::build(codex, repository, std::nullopt);
        QStringList refused;
        qint64 full = 0;
        qint64 minimum = 0;
        int listed = 0;
        for (const AgentSkillList::Item& item : codexList.items) {
            if (item.verdict.kind == AgentRules::Verdict::Kind::rejected) {
                refused.append(item.skillID + ": " + item.verdict.code);
                continue;
            }
            QCOMPARE(item.verdict.kind, AgentRules::Verdict::Kind::loads);
            ++listed;
            const QString path = item.skillFile;
            full += AgentRules::characterCount(
                QString("- %1: %2 (file: %3)\n").arg(item.verdict.name, item.verdict.description, path));
            minimum += AgentRules::characterCount(QString("- %1: (file: %2)\n").arg(item.verdict.name, path));
        }
        QCOMPARE(codexList.items.size(), 43);
        QCOMPARE(refused, QStringList{"anthropics-claude-api: description-too-long"});
        const SkillListBudget::Report& codexBudget = codexList.budget;
        QCOMPARE(codexBudget.entries.size(), listed);
        QCOMPARE(codexBudget.limit, qint64(8000));
        QVERIFY(!codexBudget.inTokens);
        QCOMPARE(codexBudget.fullCost, full);
        // The names and paths fit, the descriptions do not: they are shortened, nothing is left out.
        QVERIFY(full > 8000 && minimum <= 8000);
        QCOMPARE(codexBudget.notListed, 0);
        QVERIFY(codexBudget.shortened + codexBudget.nameOnly > 0);
        QVERIFY(codexBudget.usedCost <= 8000 && codexBudget.usedCost > 8000 - listed * 2);
        qint64 kept = minimum;
        for (const SkillListBudget::Entry& entry : codexBudget.entries)
            kept += entry.shownChars == 0 ? 0 : entry.shownChars + 1;
        QCOMPARE(kept, codexBudget.usedCost);

        // With a 272,000-token window: 2% is 5,440 tokens of four bytes each, rounded up per line.
        const AgentSkillList wide = AgentSkillList::build(codex, repository, 272000);
        qint64 fullTokens = 0;
        for (const AgentSkillList::Item& item : wide.items) {
            if (item.verdict.kind != AgentRules::Verdict::Kind::rejected)
                fullTokens += (QString("- %1: %2 (file: %3)\n")
                                   .arg(item.verdict.name, item.verdict.description, item.skillFile)
                                   .toUtf8()
                                   .size() +
                               3) / 4;
        }
        QCOMPARE(wide.budget.limit, qint64(5440));
        QCOMPARE(wide.budget.fullCost, fullTokens);
        QCOMPARE(wide.budget.shortened + wide.budget.nameOnly + wide.budget.notListed == 0, fullTokens <= 5440);

        // Claude Code: every one loads; each entry is the name and description (with when_to_use) cut at 1,536
        // characters, against 1% of a 200,000-token window at four characters a token: 8,000.
        const AgentSkillList claudeList = AgentSkillList::build(claude, repository, std::nullopt);
        QCOMPARE(claudeList.items.size(), 43);
        qint64 claudeFull = 0;
        qint64 names = 0;
        QList<qint64> entries;
        for (const AgentSkillList::Item& item : claudeList.items) {
            QCOMPARE(item.verdict.kind, AgentRules::Verdict::Kind::loads);
            QString text = item.verdict.description;
            if (!item.verdict.whenToUse.isEmpty())
                text += " " + item.verdict.whenToUse;
            const qint64 entry = std::min<qint64>(AgentRules::characterCount(text), 1536);
            names += AgentRules::characterCount(item.verdict.name);
            claudeFull += AgentRules::characterCount(item.verdict.name) + entry;
            entries.append(entry);
        }
        const SkillListBudget::Report& claudeBudget = claudeList.budget;
        QCOMPARE(claudeBudget.limit, qint64(8000));
        QCOMPARE(claudeBudget.fullCost, claudeFull);
        // Over it, whole descriptions go; at the fewest, the longest ones.
        std::sort(entries.begin(), entries.end(), std::greater<>());
        int dropped = 0;
        qint64 remaining = claudeFull;
        while (remaining > 8000 && dropped < entries.size())
            remaining -= entries.at(dropped++);
        QCOMPARE(claudeBudget.nameOnly, dropped);
        QCOMPARE(claudeBudget.usedCost, remaining);
        QCOMPARE(claudeBudget.notListed, 0);
        QVERIFY(names < 8000);
    }

    void budgetsAtTheBoundary_data() {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<qint64>("window"); // 0: not set
        QTest::addColumn<QStringList>("skills"); // "name|description|when_to_use"
        QTest::addColumn<QStringList>("states"); // in the agent's list order
        QTest::addColumn<int>("nameOnly");
        QTest::addColumn<int>("notListed");
        // Codex without a window: 8,000 characters, one line "- name: description (file: path)" each. A filler
        // without a description sets the total; its name sorts first ("aaa…" before "alpha").
        const auto codexLine = [](const QString& name, const QString& description) {
            return AgentRules::characterCount(description.isEmpty()
                                                  ? QString("- %1: (file: /s/SKILL.md)\n").arg(name)
                                                  : QString("- %1: %2 (file: /s/SKILL.md)\n").arg(name, description));
        };
        const auto codexSkills = [&](qint64 total, bool minimum) {
            const qint64 alpha = codexLine("alpha", minimum ? QString() : "abcdef");
            const qint64 beta = codexLine("beta", minimum ? QString() : "uvwxyz");
            const qint64 fillerName = total - alpha - beta - codexLine("", QString());
            return QStringList{QString(fillerName, 'a') + "||", "alpha|abcdef|", "beta|uvwxyz|"};
        };
        QTest::newRow("codex: all fits to the character")
            << "codex" << qint64(0) << codexSkills(8000, false) << QStringList{"full", "full", "full"} << 0 << 0;
        // One over: 13 characters of room shared a character at a time, alpha first: "abcdef", "uvwxy".
        QTest::newRow("codex: one over, shortened evenly")
            << "codex" << qint64(0) << codexSkills(8001, false) << QStringList{"full", "full", "shortened"} << 0 << 0;
        // Six characters of room: a space and two characters each.
        QTest::newRow("codex: two characters each") << "codex" << qint64(0) << codexSkills(7994, true)
                                                    << QStringList{"full", "shortened", "shortened"} << 0 << 0;
        QTest::newRow("codex: only the names fit")
            << "codex" << qint64(0) << codexSkills(8000, true) << QStringList{"full", "nameOnly", "nameOnly"} << 2 << 0;
        // A character short of the names: the lines are taken in order while they fit, the last is left out.
        QTest::newRow("codex: a name over")
            << "codex" << qint64(0) << codexSkills(8001, true) << QStringList{"full", "nameOnly", "notListed"} << 1
            << 1;
        // A long line that does not fit is left out, and the shorter one after it still goes in.
        QTest::newRow("codex: later skills still tried")
            << "codex" << qint64(0) << (codexSkills(8000, true) << QString("am%1|x|").arg(QString(40, 'm')))
            << QStringList{"full", "nameOnly", "notListed", "nameOnly"} << 2 << 1;
        // Claude Code with a 10,000-token window: 400 characters of names and descriptions.
        const QString name = QString(100, 'n');
        QTest::newRow("claude: to the character")
            << "claude" << qint64(10000) << QStringList{name + "|" + QString(100, 'd') + "|", "b|" + QString(199, 'd') + "|"}
            << QStringList{"full", "full"} << 0 << 0;
        QTest::newRow("claude: one over drops a whole description")
            << "claude" << qint64(10000) << QStringList{name + "|" + QString(100, 'd') + "|", "b|" + QString(200, 'd') + "|"}
            << QStringList{"mayBeNameOnly", "mayBeNameOnly"} << 1 << 0;
        QTest::newRow("claude: entry of 1,536")
            << "claude" << qint64(1000000) << QStringList{"a|" + QString(1536, 'd') + "|"} << QStringList{"full"} << 0
            << 0;
        QTest::newRow("claude: entry of 1,537 is cut")
            << "claude" << qint64(1000000) << QStringList{"a|" + QString(1537, 'd') + "|"} << QStringList{"shortened"}
            << 0 << 0;
        QTest::newRow("claude: when_to_use counts in the entry")
            << "claude" << qint64(1000000) << QStringList{"a|" + QString(1000, 'd') + "|" + QString(536, 'w')}
            << QStringList{"shortened"} << 0 << 0;
        // GitHub Copilot CLI: 15,000 characters, each entry and its line break; the list ends at the first misfit.
        QTest::newRow("copilot: to the character")
            << "copilot" << qint64(0) << QStringList{"a|" + QString(9997, 'd') + "|", "b|" + QString(4999, 'd') + "|"}
            << QStringList{"full", "full"} << 0 << 0;
        QTest::newRow("copilot: one over, and everything after it")
            << "copilot" << qint64(0)
            << QStringList{"a|" + QString(9997, 'd') + "|", "b|" + QString(5000, 'd') + "|", "c|d|"}
            << QStringList{"full", "notListed", "notListed"} << 0 << 2;
        QTest::newRow("gemini: unknown budget") << "gemini" << qint64(0) << QStringList{"a|d|"} << QStringList{"full"}
                                                << 0 << 0;
    }
    void budgetsAtTheBoundary() {
        QFETCH(QString, agent);
        QFETCH(qint64, window);
        QFETCH(QStringList, skills);
        QFETCH(QStringList, states);
        QFETCH(int, nameOnly);
        QFETCH(int, notListed);
        QList<SkillListBudget::ListedSkill> listed;
        for (const QString& skill : skills) {
            const QStringList parts = skill.split('|');
            listed.append({parts.at(0), parts.at(0), parts.at(1), parts.at(2), "/s/SKILL.md"});
        }
        const SkillListBudget::Report report = SkillListBudget::measure(
            AgentRules::rulesFor(agent), window > 0 ? std::optional<qint64>(window) : std::nullopt, listed);
        QStringList found;
        for (const SkillListBudget::Entry& entry : report.entries)
            found.append(SkillListBudget::stateCode(entry.state));
        QCOMPARE(found, states);
        QCOMPARE(report.nameOnly, nameOnly);
        QCOMPARE(report.notListed, notListed);
        QCOMPARE(report.known, agent != "gemini");
        if (report.known && notListed == 0 && nameOnly == 0 && !states.contains("shortened"))
            QCOMPARE(report.usedCost, report.fullCost);
        if (report.known)
            QVERIFY(report.usedCost <= report.limit);
    }

    void oneFolderThroughTwoLinksLoadsOnceForCodex() {
        FakeHome home;
        const QString skill = home.filePath("skills/g/x");
        QVERIFY(TestSupport::writeFile(skill + "/SKILL.md", skillText("x", "d")));
        const QList<AgentTarget> targets = AgentTarget::defaultTargets(home.path());
        const AgentTarget codex = targets.at(1);
        QVERIFY(TestSupport::makeDirectory(home.filePath(".codex/skills")));
        QVERIFY(TestSupport::makeDirectory(home.filePath(".agents/skills")));
        QVERIFY(TestSupport::makeSymlink(skill, home.filePath(".codex/skills/x")));
        QVERIFY(TestSupport::makeSymlink(skill, home.filePath(".agents/skills/x")));
        const QHash<QString, QString> repository{{FileSystem::resolvingSymlinks(skill + "/SKILL.md"), "g/x"}};
        const AgentSkillList list = AgentSkillList::build(codex, repository, std::nullopt);
        QCOMPARE(list.items.size(), 1);
        QCOMPARE(list.items.first().skillID, QString("g/x"));
        QCOMPARE(list.items.first().alsoFrom, QStringList{home.filePath(".agents/skills/x")});
        QCOMPARE(list.budget.entries.size(), 1);
    }

    // Several agents' lists built in turn read each file once; what each agent makes of it is still its own: its
    // rules, and the name of the folder it reached the file through.
    void listsSharingReadingsJudgeAsAlone() {
        FakeHome home;
        const QList<AgentTarget> targets = AgentTarget::defaultTargets(home.path());
        const AgentTarget claude = targets.at(0);
        const AgentTarget codex = targets.at(1);
        const QHash<QString, QByteArray> files{
            {"plain", skillText("plain", "d")},
            {"unnamed", skillText(QString(), "d")},
            {"long", skillText("long", repeated("a", 1025))},
            {"bare", QByteArray("# no front matter\n")},
            {"broken", QByteArray("---\nname: [x\ndescription: d\n---\n")},
            {"latin1", QByteArray("---\nname: caf\xE9\ndescription: d\n---\n")},
        };
        QHash<QString, QString> repository;
        for (auto file = files.cbegin(); file != files.cend(); ++file) {
            const QString folder = home.filePath("skills/g/" + file.key());
            QVERIFY(TestSupport::writeFile(folder + "/SKILL.md", file.value()));
            repository.insert(FileSystem::resolvingSymlinks(folder + "/SKILL.md"), "g/" + file.key());
            // Each agent reaches the folder under a name of its own.
            for (const AgentTarget& target : {claude, codex}) {
                QVERIFY(TestSupport::makeDirectory(target.skillsDirectoryURL));
                const QString link = target.skillsDirectoryURL + "/" + target.id + "-" + file.key();
                QVERIFY(TestSupport::makeSymlink(folder, link));
            }
        }
        AgentSkillList::Readings readings;
        const AgentSkillList sharedCodex = AgentSkillList::build(codex, repository, std::nullopt, {}, &readings);
        QCOMPARE(readings.size(), files.size());
        const AgentSkillList sharedClaude = AgentSkillList::build(claude, repository, std::nullopt, {}, &readings);
        QCOMPARE(readings.size(), files.size());
        const QList<std::pair<const AgentSkillList*, AgentSkillList>> pairs{
            {&sharedCodex, AgentSkillList::build(codex, repository, std::nullopt)},
            {&sharedClaude, AgentSkillList::build(claude, repository, std::nullopt)}};
        for (const auto& [shared, alone] : pairs) {
            QCOMPARE(shared->items.size(), alone.items.size());
            for (qsizetype i = 0; i < alone.items.size(); ++i) {
                const AgentRules::Verdict& one = shared->items.at(i).verdict;
                const AgentRules::Verdict& other = alone.items.at(i).verdict;
                QCOMPARE(shared->items.at(i).skillID, alone.items.at(i).skillID);
                QCOMPARE(one.kind, other.kind);
                QCOMPARE(one.code, other.code);
                QCOMPARE(one.reason, other.reason);
                QCOMPARE(one.name, other.name);
                QCOMPARE(one.description, other.description);
            }
            QCOMPARE(shared->budget.fullCost, alone.budget.fullCost);
        }
        // The name taken from the folder is the one each agent reached it by.
        QCOMPARE(sharedClaude.itemFor("g/unnamed")->verdict.name, QString("claude-unnamed"));
        QCOMPARE(sharedCodex.itemFor("g/unnamed")->verdict.name, QString("codex-unnamed"));
        QCOMPARE(sharedCodex.itemFor("g/long")->verdict.code, QString("description-too-long"));
        QCOMPARE(sharedCodex.itemFor("g/latin1")->verdict.code, QString("not-utf8"));
    }
};

QTEST_GUILESS_MAIN(TestAgentRules)
#include "tst_agentrules.moc"
