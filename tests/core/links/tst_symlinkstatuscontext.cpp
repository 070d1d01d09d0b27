#include "core/agents/AgentTarget.h"
#include "core/fs/Paths.h"
#include "core/links/SymlinkManager.h"
#include "core/links/SymlinkStatusContext.h"
#include "core/skills/SkillScanner.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UnprivilegedRun.h"

#include <QDir>
#include <QTest>

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(SymlinkStatus::Kind)

namespace {

// Built by hand: decoding UTF-8 text would drop the mark.
QString bomLead() {
    return QChar(QChar::ByteOrderMark) + QString("bom-lead");
}

bool symlinkBytes(const QByteArray& target, const QByteArray& link) {
    return ::symlink(target.constData(), link.constData()) == 0;
}

// One home holding every kind of entry a link's place can have, each under its own skill name, spread over
// agent directories of every shape. The reload answers all of them from one context, so the cases share it.
class Fixture {
public:
    Fixture() {
        root = home.path() + "/skills";
        agents = home.path() + "/.claude/skills";
        const QStringList names{"absent",    "absolute", "relative",     "via-linked-parent", "dot-dot",   "foreign",
                                "dangling",  "chain",    "loop",         "real-directory",    "real-file", "fifo",
                                "protected", "case",     "\xEF\xBF\xBD", "bom-twin",          bomLead()};
        for (const QString& name : names)
            TestSupport::writeFile(root + "/g/" + name + "/SKILL.md", "---\nname: x\n---\n");
        TestSupport::makeDirectory(agents);
        TestSupport::makeDirectory(home.path() + "/elsewhere/foreign");
        // The repository reached through a link, as a checkout kept elsewhere.
        TestSupport::makeSymlink(root, home.path() + "/skills-link");

        link(source("absolute"), "absolute");
        link("../../skills/g/relative", "relative");
        link(home.path() + "/skills-link/g/via-linked-parent", "via-linked-parent");
        link(root + "/g/../g/dot-dot", "dot-dot");
        link(home.path() + "/elsewhere/foreign", "foreign");
        link(root + "/deleted/dangling", "dangling");
        // A leading byte-order mark is dropped when a name is decoded.
        symlinkBytes(QFile::encodeName(source("bom-twin")), QFile::encodeName(agents) + "/\xEF\xBB\xBF"
                                                                                        "bom-twin");
        link(source(bomLead()), bomLead());
        link(agents + "/absolute-again", "chain");
        link(source("chain"), "absolute-again");
        link(agents + "/loop", "loop");
        TestSupport::writeFile(agents + "/real-directory/SKILL.md", "mine");
        TestSupport::writeFile(agents + "/real-file", "mine");
        ::mkfifo(QFile::encodeName(agents + "/fifo").constData(), 0600);
        link(source("protected"), "protected");
        link(source("case"), "CASE");
        // Bytes that are not UTF-8 decode to the replacement character, like the real name U+FFFD.
        symlinkBytes(QFile::encodeName(source("\xEF\xBF\xBD")), QFile::encodeName(agents) + "/\xFF");

        // Agent directories of other shapes.
        TestSupport::makeDirectory(home.path() + "/dotfiles/agent");
        link("../../skills/g/relative", home.path() + "/dotfiles/agent/relative", true);
        TestSupport::makeSymlink(home.path() + "/dotfiles/agent", home.path() + "/.linked-agent/skills");
        TestSupport::writeFile(home.path() + "/.file-agent", "not a folder");
        TestSupport::makeSymlink(home.path() + "/gone", home.path() + "/.dangling-agent");
        TestSupport::makeDirectory(home.path() + "/.empty-agent/skills");
    }

    QString source(const QString& name) const { return root + "/g/" + name; }

    SkillItem skill(const QString& name) const {
        return SkillItem("g", name, name, QString(), source(name), source(name) + "/SKILL.md", QByteArray(), {});
    }

    AgentTarget target(const QString& directory) const {
        AgentTarget target;
        target.id = directory;
        target.skillsDirectoryURL = FileSystem::standardizedPath(home.path() + "/" + directory);
        target.ignoredEntryNames = {"protected"};
        return target;
    }

    FakeHome home;
    QString root;
    QString agents;

private:
    void link(const QString& target, const QString& name, bool fullPath = false) {
        QVERIFY(symlinkBytes(QFile::encodeName(target), QFile::encodeName(fullPath ? name : agents + "/" + name)));
    }
};

} // namespace

class TestSymlinkStatusContext : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Fixture> m_fixture;

private slots:
    void initTestCase() { m_fixture = std::make_unique<Fixture>(); }
    void cleanupTestCase() { m_fixture.reset(); }

    void answersLikeSingleChecks_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("directory");
        QTest::addColumn<SymlinkStatus::Kind>("kind");
        using Kind = SymlinkStatus::Kind;
        const QString claude = ".claude/skills";
        QTest::newRow("nothing there") << "absent" << claude << Kind::notLinked;
        QTest::newRow("absolute link") << "absolute" << claude << Kind::linked;
        QTest::newRow("relative link") << "relative" << claude << Kind::linked;
        QTest::newRow("through a linked parent") << "via-linked-parent" << claude << Kind::linked;
        QTest::newRow("dot-dot in the text") << "dot-dot" << claude << Kind::linked;
        QTest::newRow("foreign link") << "foreign" << claude << Kind::linkedElsewhere;
        QTest::newRow("dangling link") << "dangling" << claude << Kind::danglingLink;
        QTest::newRow("link to a link") << "chain" << claude << Kind::linked;
        QTest::newRow("link loop") << "loop" << claude << Kind::danglingLink;
        QTest::newRow("real directory") << "real-directory" << claude << Kind::conflictEntity;
        QTest::newRow("real file") << "real-file" << claude << Kind::conflictEntity;
        QTest::newRow("fifo") << "fifo" << claude << Kind::conflictEntity;
        QTest::newRow("protected name") << "protected" << claude << Kind::notLinked;
        QTest::newRow("other case only") << "case" << claude << Kind::notLinked;
        QTest::newRow("non-UTF-8 twin") << "\xEF\xBF\xBD" << claude << Kind::notLinked;
        QTest::newRow("byte-order-mark twin") << "bom-twin" << claude << Kind::notLinked;
        QTest::newRow("name led by a byte-order mark") << bomLead() << claude << Kind::linked;
        QTest::newRow("agent folder is a link") << "relative"
                                                << ".linked-agent/skills" << Kind::linked;
        QTest::newRow("agent folder is a file") << "absolute"
                                                << ".file-agent" << Kind::notLinked;
        QTest::newRow("agent folder under a file") << "absolute"
                                                   << ".file-agent/skills" << Kind::notLinked;
        QTest::newRow("agent folder dangles") << "absolute"
                                              << ".dangling-agent" << Kind::notLinked;
        QTest::newRow("agent folder missing") << "absolute"
                                              << ".missing/skills" << Kind::notLinked;
        QTest::newRow("agent folder empty") << "absolute"
                                            << ".empty-agent/skills" << Kind::notLinked;
        QTest::newRow("name with a slash") << "g/absolute"
                                           << "skills" << Kind::conflictEntity;
        QTest::newRow("dot-dot as a name") << ".."
                                           << ".claude/skills/real-directory" << Kind::conflictEntity;
    }

    // Each case alone with a fresh context, then every case twice through one shared context (the second time
    // from what it remembered): always the very status a single check gives.
    void answersLikeSingleChecks() {
        QFETCH(QString, name);
        QFETCH(QString, directory);
        QFETCH(SymlinkStatus::Kind, kind);
        const SymlinkManager manager;
        const SkillItem skill = m_fixture->skill(name);
        const AgentTarget target = m_fixture->target(directory);
        const SymlinkStatus single = manager.status(skill, target);
        QCOMPARE(single.kind, kind);
        SymlinkStatusContext fresh;
        QCOMPARE(manager.status(skill, target, fresh), single);
        QCOMPARE(manager.status(skill, target, fresh), single);
    }

    void oneContextForEveryPair() {
        const SymlinkManager manager;
        const QStringList directories{".claude/skills",  ".linked-agent/skills", ".file-agent",
                                      ".dangling-agent", ".missing/skills",      ".empty-agent/skills"};
        const SkillScanner::ScanResult scan = SkillScanner(m_fixture->root).scan();
        QVERIFY(scan.skills.size() >= 15);
        SymlinkStatusContext context;
        for (int pass = 0; pass < 2; ++pass) {
            for (const QString& directory : directories) {
                const AgentTarget target = m_fixture->target(directory);
                for (const SkillItem& skill : scan.skills)
                    QCOMPARE(manager.status(skill, target, context), manager.status(skill, target));
            }
        }
    }

    // The resolutions a context reuses are the ones realpath gives, including the lexical fallback for paths
    // that do not exist.
    void resolvesLikeRealpath_data() {
        QTest::addColumn<QString>("relative");
        QTest::newRow("existing directory") << "skills/g/absolute";
        QTest::newRow("existing file") << "skills/g/absolute/SKILL.md";
        QTest::newRow("through a link") << "skills-link/g/relative";
        QTest::newRow("final link") << ".claude/skills/absolute";
        QTest::newRow("missing leaf") << "skills/g/missing";
        QTest::newRow("missing parent") << "skills/none/missing";
        QTest::newRow("dot-dot after a link") << "skills-link/g/../g/absolute";
        QTest::newRow("trailing dot-dot") << "skills-link/g/..";
        QTest::newRow("under a file") << ".file-agent/x";
        QTest::newRow("loop") << ".claude/skills/loop";
        QTest::newRow("two levels missing") << "skills/none/deeper/missing";
        QTest::newRow("under a dangling link") << ".claude/skills/dangling/x";
        QTest::newRow("doubled slash") << "skills//g/absolute";
        QTest::newRow("dot-dot into nothing") << "skills-link/g/../none/x";
        QTest::newRow("file system root") << "/";
        QTest::newRow("missing under the root") << "/corvala-no-such-entry";
    }

    void resolvesLikeRealpath() {
        QFETCH(QString, relative);
        const QString path = relative.startsWith('/') ? relative : m_fixture->home.path() + "/" + relative;
        // realpath(3) itself; for a path that does not exist, what it says of the longest existing prefix of the
        // lexical form, followed by the rest as written.
        char buffer[PATH_MAX];
        QString expected;
        if (::realpath(QFile::encodeName(path).constData(), buffer)) {
            expected = QFile::decodeName(buffer);
        } else {
            QString prefix = QDir::cleanPath(path);
            QStringList rest;
            while (expected.isEmpty()) {
                const qsizetype slash = prefix.lastIndexOf('/');
                rest.prepend(prefix.mid(slash + 1));
                prefix = slash <= 0 ? QString("/") : prefix.left(slash);
                if (::realpath(QFile::encodeName(prefix).constData(), buffer))
                    expected = QDir::cleanPath(QFile::decodeName(buffer) + "/" + rest.join('/'));
            }
        }
        SymlinkStatusContext context;
        QCOMPARE(context.resolvedPath(path), expected);
        QCOMPARE(context.resolvedPath(path), expected);
        QCOMPARE(SymlinkStatusContext::freshlyResolvedPath(path), expected);
    }

    // A directory that may be listed but not searched: the listing must not answer for names lstat cannot see.
    void unsearchableDirectoryAnswersLikeLstat() {
        CORVALA_RERUN_UNPRIVILEGED();
        const QString directory = m_fixture->home.path() + "/.locked/skills";
        QVERIFY(TestSupport::makeSymlink(m_fixture->source("absolute"), directory + "/absolute"));
        QVERIFY(::chmod(QFile::encodeName(directory).constData(), 0600) == 0);
        const SymlinkManager manager;
        const SkillItem skill = m_fixture->skill("absolute");
        const AgentTarget target = m_fixture->target(".locked/skills");
        SymlinkStatusContext context;
        const SymlinkStatus status = manager.status(skill, target, context);
        ::chmod(QFile::encodeName(directory).constData(), 0700);
        QCOMPARE(status.kind, SymlinkStatus::Kind::notLinked);
    }
};

QTEST_GUILESS_MAIN(TestSymlinkStatusContext)
#include "tst_symlinkstatuscontext.moc"
