#include "core/base/BoundedProcess.h"
#include "core/config/ProjectItem.h"
#include "core/fs/Paths.h"
#include "core/links/SymlinkManager.h"
#include "core/registry/SkillInstaller.h"
#include "core/registry/SkillSourceLedger.h"
#include "core/registry/SkillSourceService.h"
#include "core/skills/SkillContentHash.h"
#include "core/skills/SkillScanner.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QTest>

#include <functional>
#include <memory>

namespace {

bool git(const QStringList& arguments, const QString& workingDirectory) {
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("GIT_CONFIG_NOSYSTEM", "1");
    process.setProcessEnvironment(environment);
    process.start("/usr/bin/git", QStringList{"-c", "user.name=Corvala Test", "-c", "user.email=test@example.invalid",
                                              "-c", "commit.gpgsign=false", "-c", "init.defaultBranch=main"} +
                                      arguments);
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << "git" << arguments << process.readAllStandardError();
        return false;
    }
    return true;
}

const QByteArray claudeSettings = "{\n  \"model\": \"opus\",\n  \"cleanupPeriodDays\": 12345678901234567890\n}\n";

} // namespace

// Whatever Corvala creates or replaces inside the repository or a project is reached through real folders only:
// a link below the folder the user chose (shipped by a cloned repository, or left by another tool) may lead to
// their documents, an editor's start-up packages or another agent's settings.
class RealFolderWritesTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void linkOnTheWayIsRefused_data();
    void linkOnTheWayIsRefused();
    void linksAboveTheChosenFolderAreFollowed();

private:
    QString home(const QString& relative) const { return m_home->filePath(relative); }
    SkillItem repositorySkill(const QString& group, const QString& name) const;
    void record(const QString& folder) const;

    std::unique_ptr<FakeHome> m_home;
    QString m_root;
    RegistryEndpoints m_endpoints;
    QByteArray m_oldTmp;
};

void RealFolderWritesTest::init() {
    m_home = std::make_unique<FakeHome>();
    QVERIFY(m_home->isValid());
    m_root = home("skills");
    QVERIFY(TestSupport::makeDirectory(m_root));
    QVERIFY(TestSupport::makeDirectory(home("tmp")));
    m_oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", home("tmp").toUtf8());

    const QString work = home("upstream");
    QVERIFY(TestSupport::writeFile(work + "/skills/notes/SKILL.md", "---\nname: notes\n---\nupstream\n"));
    QVERIFY(git({"init", "-q"}, work));
    QVERIFY(git({"add", "-A"}, work));
    QVERIFY(git({"commit", "-q", "-m", "Skills"}, work));
    QVERIFY(TestSupport::makeDirectory(home("repos/owner")));
    QVERIFY(git({"clone", "-q", "--bare", work, home("repos/owner/repo.git")}, m_home->path()));
    m_endpoints = RegistryEndpoints::defaults();
    m_endpoints.codeHostWebOrigin = QUrl::fromLocalFile(home("repos")).toString() + "/";
}

void RealFolderWritesTest::cleanup() {
    BoundedProcess::acceptNewChildren();
    if (m_oldTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", m_oldTmp);
    m_home.reset();
}

SkillItem RealFolderWritesTest::repositorySkill(const QString& group, const QString& name) const {
    const QString source = m_root + "/" + group + "/" + name;
    TestSupport::writeFile(source + "/SKILL.md", "---\nname: " + name.toUtf8() + "\n---\n");
    return SkillItem(group, name, name, QString(), source, source + "/SKILL.md", QByteArray(), {});
}

// A record for `folder` as a hand-edited or cloned record file could hold it.
void RealFolderWritesTest::record(const QString& folder) const {
    SkillSourceLedger ledger;
    SkillSourceRecord entry;
    entry.folder = folder;
    entry.source = "owner/repo";
    entry.skillId = "notes";
    entry.path = "skills/notes";
    entry.commit = "0000000000000000000000000000000000000000";
    entry.contentHash = "sha256:0";
    ledger.insert(entry);
    QVERIFY(TestSupport::writeFile(SkillSourceLedger::filePath(m_root), ledger.encode()));
}

void RealFolderWritesTest::linkOnTheWayIsRefused_data() {
    QTest::addColumn<QString>("shape");
    // The link the refusal names, relative to the home; empty when the refusal is of another kind.
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("words");
    QTest::newRow("forced update of a record in a linked group") << "update group"
                                                                 << "skills/docs"
                                                                 << "软链接";
    QTest::newRow("install into a linked group") << "install group"
                                                 << "skills/agents"
                                                 << "软链接";
    QTest::newRow("record file linked to Claude Code's settings") << "linked ledger"
                                                                  << "skills/.corvala-sources.json"
                                                                  << "软链接";
    QTest::newRow("project exclude linked to the shell profile") << "exclude file"
                                                                 << "work/app/.git/info/exclude"
                                                                 << "软链接";
    QTest::newRow("mount through a linked .agents") << "mount"
                                                    << "work/app/.agents"
                                                    << "软链接";
    QTest::newRow("unmount through a linked .agents") << "unmount"
                                                      << "work/app/.agents"
                                                      << "软链接";
    QTest::newRow("forced update of a linked skill folder") << "update folder"
                                                            << "skills/team/notes"
                                                            << "软链接";
    QTest::newRow("preview of a record in a linked group") << "preview"
                                                           << "skills/docs"
                                                           << "软链接";
    QTest::newRow("check of a record in a linked group") << "check"
                                                         << "skills/docs"
                                                         << "软链接";
    QTest::newRow("adopt a folder in a linked group") << "adopt"
                                                      << "skills/docs"
                                                      << "软链接";
    QTest::newRow("record file that is another program's settings") << "foreign ledger"
                                                                    << ""
                                                                    << "不是来源记录文件";
    QTest::newRow("project exclude in a linked info folder") << "exclude folder"
                                                             << "work/app/.git/info"
                                                             << "软链接";
    QTest::newRow("compatibility link through a linked .claude") << "compatibility"
                                                                 << "work/app/.claude"
                                                                 << "软链接";
    QTest::newRow("switch on through a linked .agents/skills") << "switch"
                                                               << "work/app/.agents/skills"
                                                               << "软链接";
    QTest::newRow("starter skill into a linked group") << "starter"
                                                       << "skills/agents"
                                                       << "软链接";
}

// The refusal names the link, and nothing anywhere in the home changes: not the folder the link leads to, not
// the repository, not the project.
void RealFolderWritesTest::linkOnTheWayIsRefused() {
    QFETCH(QString, shape);
    QFETCH(QString, link);
    QFETCH(QString, words);

    QVERIFY(TestSupport::writeFile(home("Documents/notes/SKILL.md"), "---\nname: notes\n---\nmine\n"));
    QVERIFY(TestSupport::writeFile(home("Documents/notes/taxes.txt"), "2025 return\n"));
    QVERIFY(TestSupport::makeDirectory(home(".vim/pack/x/start")));
    QVERIFY(TestSupport::writeFile(home(".claude/settings.json"), claudeSettings));
    QVERIFY(TestSupport::writeFile(home(".bashrc"), "export PATH=$HOME/bin:$PATH\n"));
    const ProjectItem project(home("work/app"));
    QVERIFY(TestSupport::makeDirectory(project.path + "/.git/info"));
    const SkillItem skill = repositorySkill("g", "x");
    const RegistrySkillItem item(std::nullopt, "owner/repo", "notes", "Notes", 1, false);
    SymlinkManager manager;

    std::function<QString()> action;
    const auto refusal = [](const std::function<void()>& run) {
        return [run]() -> QString {
            try {
                run();
            } catch (const CorvalaError& error) {
                return error.description();
            }
            return QString();
        };
    };
    if (shape == "update group" || shape == "preview" || shape == "check" || shape == "adopt") {
        QVERIFY(TestSupport::makeSymlink("../Documents", m_root + "/docs"));
        if (shape != "adopt")
            record("docs/notes");
        if (shape == "update group")
            action = refusal([&] { SkillSourceService::update(m_endpoints, m_root, "docs/notes", true); });
        else if (shape == "preview")
            action = refusal([&] { SkillSourceService::preview(m_endpoints, m_root, "docs/notes"); });
        else if (shape == "adopt")
            action = refusal([&] { SkillSourceService::adopt(m_endpoints, m_root, "docs/notes", "owner/repo"); });
        else
            action = [&] {
                const QList<SkillUpdateCheck> checks = SkillSourceService::check(m_endpoints, m_root);
                return checks.size() == 1 && checks.first().state == SkillUpdateCheck::State::unknown
                           ? checks.first().reason
                           : QString();
            };
    } else if (shape == "update folder") {
        QVERIFY(TestSupport::makeSymlink("../../Documents/notes", m_root + "/team/notes"));
        record("team/notes");
        action = refusal([&] { SkillSourceService::update(m_endpoints, m_root, "team/notes", true); });
    } else if (shape == "install group") {
        QVERIFY(TestSupport::makeSymlink("../.vim/pack/x/start", m_root + "/agents"));
        action = refusal([&] { SkillInstaller::install(m_endpoints, item, m_root, "agents"); });
    } else if (shape == "linked ledger") {
        QVERIFY(TestSupport::makeSymlink("../.claude/settings.json", SkillSourceLedger::filePath(m_root)));
        action = refusal([&] { SkillInstaller::install(m_endpoints, item, m_root, "team"); });
    } else if (shape == "foreign ledger") {
        QVERIFY(TestSupport::writeFile(SkillSourceLedger::filePath(m_root), claudeSettings));
        action = refusal([&] { SkillInstaller::install(m_endpoints, item, m_root, "team"); });
    } else if (shape == "exclude file") {
        QVERIFY(TestSupport::makeSymlink(home(".bashrc"), project.path + "/.git/info/exclude"));
        action = refusal([&] { manager.ensureGitExclude(project); });
    } else if (shape == "exclude folder") {
        QVERIFY(QDir(project.path + "/.git/info").removeRecursively());
        QVERIFY(TestSupport::writeFile(home("elsewhere/exclude"), "*.log\n"));
        QVERIFY(TestSupport::makeSymlink(home("elsewhere"), project.path + "/.git/info"));
        action = refusal([&] { manager.ensureGitExclude(project); });
    } else if (shape == "mount" || shape == "unmount") {
        QVERIFY(TestSupport::makeDirectory(home(".claude/skills")));
        QVERIFY(TestSupport::makeSymlink(home(".claude"), project.path + "/.agents"));
        if (shape == "unmount") {
            // Claude Code's own link to the same skill, which the project's mount must not be taken for.
            QVERIFY(TestSupport::makeSymlink(skill.sourceURL, home(".claude/skills/x")));
            action = refusal([&] { manager.disable(skill, project); });
        } else {
            action = refusal([&] { manager.enable(skill, project, false); });
        }
    } else if (shape == "switch") {
        // The window's switches and batches reach a project through its target, as one more agent.
        QVERIFY(TestSupport::makeDirectory(home(".claude/skills")));
        QVERIFY(TestSupport::makeSymlink(home(".claude/skills"), project.path + "/.agents/skills"));
        action = refusal([&] { manager.enable(skill, manager.projectAgentTarget(project), true); });
    } else if (shape == "starter") {
        QVERIFY(TestSupport::makeSymlink("../.vim/pack/x/start", m_root + "/agents"));
        action = refusal([&] { SkillScanner::bootstrapDefaultRepository(m_root); });
    } else if (shape == "compatibility") {
        QVERIFY(TestSupport::makeSymlink(home(".claude"), project.path + "/.claude"));
        action = refusal([&] { manager.enable(skill, project, true); });
    }
    QVERIFY(action);
    const QStringList before = TestSupport::snapshotTree(m_home->path());

    const QString message = action();
    QVERIFY2(message.contains(words), qPrintable(message));
    if (!link.isEmpty())
        QVERIFY2(message.contains(home(link)), qPrintable(message));
    QCOMPARE(TestSupport::snapshotTree(m_home->path()), before);
    QCOMPARE(TestSupport::readFile(home("Documents/notes/taxes.txt")), QByteArray("2025 return\n"));
    QCOMPARE(TestSupport::readFile(home(".claude/settings.json")), claudeSettings);
}

// The repository root and a project are the places the user chose; a dotfiles link leading to them is theirs
// and is followed.
void RealFolderWritesTest::linksAboveTheChosenFolderAreFollowed() {
    const QString real = home("dotfiles/skills");
    QVERIFY(QDir(m_root).removeRecursively());
    QVERIFY(TestSupport::makeDirectory(real));
    QVERIFY(TestSupport::makeSymlink(real, m_root));
    const RegistrySkillItem item(std::nullopt, "owner/repo", "notes", "Notes", 1, false);
    SkillInstaller::install(m_endpoints, item, m_root, "team");
    QVERIFY(FileSystem::isRegularFile(real + "/team/notes/SKILL.md"));
    QVERIFY(SkillSourceLedger::load(m_root).record("team/notes"));
    QCOMPARE(FileSystem::entryType(real + "/.corvala-sources.json"), FileSystem::FileType::regular);
    QCOMPARE(SkillSourceService::check(m_endpoints, m_root).first().state, SkillUpdateCheck::State::upToDate);
    QVERIFY(git({"commit", "-q", "--allow-empty", "-m", "Again"}, home("upstream")));
    QVERIFY(git({"push", "-q", home("repos/owner/repo.git"), "HEAD:main"}, home("upstream")));
    SkillSourceService::update(m_endpoints, m_root, "team/notes", false);

    const QString realProject = home("projects/app");
    QVERIFY(TestSupport::makeDirectory(realProject + "/.git/info"));
    QVERIFY(TestSupport::makeSymlink(realProject, home("app")));
    const ProjectItem project(home("app"));
    const SkillItem skill = repositorySkill("g", "x");
    SymlinkManager manager;
    manager.enable(skill, project, true);
    manager.ensureGitExclude(project);
    QCOMPARE(FileSystem::symlinkTarget(realProject + "/.agents/skills/x"), skill.sourceURL);
    QCOMPARE(FileSystem::symlinkTarget(realProject + "/.claude/skills"), QString("../.agents/skills"));
    QVERIFY(TestSupport::readFile(realProject + "/.git/info/exclude").contains(".agents/skills\n"));
    manager.disable(skill, project);
    QCOMPARE(FileSystem::entryType(realProject + "/.agents/skills/x"), FileSystem::FileType::notFound);
}

QTEST_GUILESS_MAIN(RealFolderWritesTest)
#include "tst_realfolderwrites.moc"
