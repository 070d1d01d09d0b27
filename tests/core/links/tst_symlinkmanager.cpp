#include "core/agents/AgentTarget.h"
#include "core/fs/FileSystem.h"
#include "core/links/SymlinkManager.h"
#include "core/skills/SkillItem.h"
#include "tests/support/LockedDirectory.h"
#include "tests/support/TestSupport.h"

#include <QTest>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

Q_DECLARE_METATYPE(SymlinkStatus::Kind)
Q_DECLARE_METATYPE(SymlinkError::Kind)

namespace {

// A home with a repository skill g/x (SKILL.md and a companion file) and an existing, empty Claude directory.
struct Fixture {
    FakeHome home;
    QString root = home.filePath("skills");
    QString agentDirectory = home.filePath(".claude/skills");
    SkillItem skill = makeSkill("g", "x");
    AgentTarget target = makeTarget(agentDirectory);
    QString linkPlace = agentDirectory + "/x";

    SkillItem makeSkill(const QString& group, const QString& name) {
        const QString source = root + "/" + group + "/" + name;
        TestSupport::writeFile(source + "/SKILL.md", "---\nname: " + name.toUtf8() + "\n---\nbody\n");
        TestSupport::writeFile(source + "/scripts/run.sh", "echo hi\n");
        TestSupport::makeDirectory(agentDirectory);
        return SkillItem(group, name, name, QString(), source, source + "/SKILL.md", "body\n", {});
    }

    static AgentTarget makeTarget(const QString& directory) {
        AgentTarget target;
        target.id = "claude";
        target.displayName = "Claude Code";
        target.shortLabel = "C";
        target.skillsDirectoryURL = directory;
        return target;
    }
};

QString realPath(const QString& path) {
    char buffer[PATH_MAX];
    return ::realpath(QFile::encodeName(path).constData(), buffer) ? QFile::decodeName(buffer) : QString();
}

bool makeSocket(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    if (size_t(native.size()) >= sizeof(address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

// Puts one kind of entry at the skill's link place. Returns false when the entry could not be made.
bool placeEntry(Fixture& f, const QString& entry) {
    const QString& place = f.linkPlace;
    const QString& home = f.home.path();
    if (entry == "nothing")
        return true;
    if (entry == "absolute link")
        return TestSupport::makeSymlink(f.skill.sourceURL, place);
    if (entry == "link with trailing slash")
        return TestSupport::makeSymlink(f.skill.sourceURL + "/", place);
    if (entry == "relative link")
        return TestSupport::makeSymlink("../../skills/g/x", place);
    if (entry == "link through linked parent")
        return TestSupport::makeSymlink(f.root, home + "/alias") &&
               TestSupport::makeSymlink(home + "/alias/g/x", place);
    if (entry == "chain of links")
        return TestSupport::makeSymlink(f.skill.sourceURL, home + "/hop") &&
               TestSupport::makeSymlink(home + "/hop", place);
    if (entry == "foreign link")
        return TestSupport::writeFile(home + "/elsewhere/x/SKILL.md", "theirs") &&
               TestSupport::makeSymlink(home + "/elsewhere/x", place);
    if (entry == "link to a file")
        return TestSupport::writeFile(home + "/notes.txt", "notes") &&
               TestSupport::makeSymlink(home + "/notes.txt", place);
    if (entry == "dangling link")
        return TestSupport::makeSymlink(f.root + "/g/deleted", place);
    if (entry == "dangling link out of the repository")
        return TestSupport::makeSymlink(home + "/Downloads/x-dev", place);
    if (entry == "link to another skill of the repository")
        return TestSupport::writeFile(f.root + "/h/x/SKILL.md", "---\nname: x\n---\n") &&
               TestSupport::makeSymlink(f.root + "/h/x", place);
    if (entry == "relative dangling link")
        return TestSupport::makeSymlink("../../skills/g/gone", place);
    if (entry == "link to itself")
        return TestSupport::makeSymlink("x", place);
    if (entry == "directory with content")
        return TestSupport::writeFile(place + "/SKILL.md", "my own copy") &&
               TestSupport::writeFile(place + "/nested/data.bin", QByteArray("\x00\x01\x02", 3));
    if (entry == "empty directory")
        return TestSupport::makeDirectory(place);
    if (entry == "regular file")
        return TestSupport::writeFile(place, "a file of mine");
    if (entry == "fifo")
        return ::mkfifo(QFile::encodeName(place).constData(), 0644) == 0;
    if (entry == "socket")
        return makeSocket(place);
    return false;
}

QString linkPlaceLine(const QStringList& snapshot) {
    for (const QString& line : snapshot) {
        if (line.startsWith(".claude/skills/x "))
            return line;
    }
    return {};
}

// Everything in the tree except the link place itself.
QStringList withoutLinkPlace(QStringList snapshot) {
    snapshot.removeIf([](const QString& line) { return line.startsWith(".claude/skills/x "); });
    return snapshot;
}

} // namespace

class TestSymlinkManager : public QObject {
    Q_OBJECT

private:
    // Shared by the three tests that try every kind of entry at the link's place.
    static void entryTable() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<SymlinkStatus::Kind>("kind");
        // For links that lead elsewhere: where they lead, relative to the home directory.
        QTest::addColumn<QString>("payload");
        using K = SymlinkStatus::Kind;
        QTest::newRow("nothing") << "nothing" << K::notLinked << "";
        QTest::newRow("absolute link") << "absolute link" << K::linked << "";
        QTest::newRow("link with trailing slash") << "link with trailing slash" << K::linked << "";
        QTest::newRow("relative link") << "relative link" << K::linked << "";
        QTest::newRow("link through linked parent") << "link through linked parent" << K::linked << "";
        QTest::newRow("chain of links") << "chain of links" << K::linked << "";
        QTest::newRow("foreign link") << "foreign link" << K::linkedElsewhere << "elsewhere/x";
        QTest::newRow("link to a file") << "link to a file" << K::linkedElsewhere << "notes.txt";
        QTest::newRow("link to another skill of the repository")
            << "link to another skill of the repository" << K::linkedElsewhere << "skills/h/x";
        QTest::newRow("dangling link") << "dangling link" << K::danglingLink << "skills/g/deleted";
        QTest::newRow("relative dangling link") << "relative dangling link" << K::danglingLink << "skills/g/gone";
        QTest::newRow("dangling link out of the repository")
            << "dangling link out of the repository" << K::danglingLink << "Downloads/x-dev";
        QTest::newRow("link to itself") << "link to itself" << K::danglingLink << ".claude/skills/x";
        QTest::newRow("directory with content") << "directory with content" << K::conflictEntity << "";
        QTest::newRow("empty directory") << "empty directory" << K::conflictEntity << "";
        QTest::newRow("regular file") << "regular file" << K::conflictEntity << "";
        QTest::newRow("fifo") << "fifo" << K::conflictEntity << "";
        QTest::newRow("socket") << "socket" << K::conflictEntity << "";
    }

private slots:
    void statusTextsAndFlags_data() {
        QTest::addColumn<SymlinkStatus>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("linkedToSource");
        QTest::addColumn<bool>("warning");
        QTest::newRow("linked") << SymlinkStatus::linked() << "已启用" << true << false;
        QTest::newRow("elsewhere") << SymlinkStatus::linkedElsewhere("/opt/other") << "指向其他源: /opt/other" << false
                                   << true;
        QTest::newRow("conflict") << SymlinkStatus::conflictEntity() << "实体目录冲突" << false << true;
        QTest::newRow("dangling") << SymlinkStatus::danglingLink("/mnt/usb/x") << "链接失效: /mnt/usb/x" << false
                                  << true;
        QTest::newRow("not linked") << SymlinkStatus::notLinked() << "未启用" << false << false;
    }
    void statusTextsAndFlags() {
        QFETCH(SymlinkStatus, status);
        QFETCH(QString, text);
        QFETCH(bool, linkedToSource);
        QFETCH(bool, warning);
        QCOMPARE(status.statusText(), text);
        QCOMPARE(status.isLinkedToSource(), linkedToSource);
        QCOMPARE(status.hasWarning(), warning);
    }

    void statusesCompareByCaseAndPayload() {
        QCOMPARE(SymlinkStatus::linkedElsewhere("/a"), SymlinkStatus::linkedElsewhere("/a"));
        QVERIFY(SymlinkStatus::linkedElsewhere("/a") != SymlinkStatus::linkedElsewhere("/b"));
        QVERIFY(SymlinkStatus::linked() != SymlinkStatus::notLinked());
        QCOMPARE(qHash(SymlinkStatus::linkedElsewhere("/a")), qHash(SymlinkStatus::linkedElsewhere("/a")));
        QSet<SymlinkStatus> set{SymlinkStatus::linked(), SymlinkStatus::linked(), SymlinkStatus::conflictEntity(),
                                SymlinkStatus::linkedElsewhere("/a"), SymlinkStatus::linkedElsewhere("/b")};
        QCOMPARE(set.size(), 4);
    }

    void errorMessages_data() {
        QTest::addColumn<SymlinkError::Kind>("kind");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("message");
        using K = SymlinkError::Kind;
        QTest::newRow("ignored") << K::ignoredTargetName << ".system"
                                 << "受保护的系统目录名，已禁止操作：.system";
        QTest::newRow("conflict") << K::conflictEntityExists << "/h/.claude/skills/x"
                                  << "目标位置存在实体目录或文件，无法覆盖：/h/.claude/skills/x";
        QTest::newRow("refusing") << K::refusingToDeleteNonSymlink << "/h/.claude/skills/x"
                                  << "安全拦截：目标不是软链接，拒绝删除实体路径 /h/.claude/skills/x";
        QTest::newRow("file system") << K::filesystemError << "Permission denied: /h"
                                     << "Permission denied: /h";
        QTest::newRow("user's link kept") << K::foreignLinkKept << "/h/.claude/skills/x → /h/Downloads/x"
                                          << "此处已有指向别处的软链接，未替换：/h/.claude/skills/x → /h/Downloads/x";
    }
    void errorMessages() {
        QFETCH(SymlinkError::Kind, kind);
        QFETCH(QString, payload);
        QFETCH(QString, message);
        const SymlinkError error(kind, payload);
        QCOMPARE(error.description(), message);
        QCOMPARE(QString::fromUtf8(error.what()), message);
        QVERIFY(error == SymlinkError(kind, payload));
        QVERIFY(!(error == SymlinkError(kind, payload + "y")));
    }

    void statusClassifiesEntryAtLinkPlace_data() { entryTable(); }
    void statusClassifiesEntryAtLinkPlace() {
        QFETCH(QString, entry);
        QFETCH(SymlinkStatus::Kind, kind);
        QFETCH(QString, payload);
        Fixture f;
        QVERIFY(placeEntry(f, entry));
        const SymlinkStatus expected{kind, payload.isEmpty() ? QString() : f.home.filePath(payload)};
        const SymlinkManager manager;
        QCOMPARE(manager.status(f.skill, f.target), expected);
        // "Linked" must mean what an agent following the link would really reach.
        if (FileSystem::entryType(f.linkPlace) == FileSystem::FileType::symlink)
            QCOMPARE(expected.isLinkedToSource(), realPath(f.linkPlace) == f.skill.sourceURL);
    }

    void enableLeavesEverythingButLinksAlone_data() { entryTable(); }
    void enableLeavesEverythingButLinksAlone() {
        QFETCH(QString, entry);
        QFETCH(SymlinkStatus::Kind, kind);
        Fixture f;
        QVERIFY(placeEntry(f, entry));
        const QStringList before = TestSupport::snapshotTree(f.home.path());
        SymlinkManager manager;

        if (kind == SymlinkStatus::Kind::conflictEntity) {
            for (bool replace : {true, false}) {
                try {
                    manager.enable(f.skill, f.target, replace);
                    QFAIL("enable went ahead over a real entry");
                } catch (const SymlinkError& error) {
                    QCOMPARE(error, SymlinkError::conflictEntityExists(f.linkPlace));
                    QCOMPARE(error.description(), "目标位置存在实体目录或文件，无法覆盖：" + f.linkPlace);
                }
                QCOMPARE(TestSupport::snapshotTree(f.home.path()), before);
            }
            return;
        }

        manager.enable(f.skill, f.target, true);
        QCOMPARE(manager.status(f.skill, f.target), SymlinkStatus::linked());
        QCOMPARE(withoutLinkPlace(TestSupport::snapshotTree(f.home.path())), withoutLinkPlace(before));
        // A link that already reaches the skill is kept as it is; anything else now holds the source path.
        const QString expectedLine = kind == SymlinkStatus::Kind::linked
                                         ? linkPlaceLine(before)
                                         : ".claude/skills/x -> link:" + f.skill.sourceURL;
        QCOMPARE(linkPlaceLine(TestSupport::snapshotTree(f.home.path())), expectedLine);
    }

    void disableLeavesEverythingButLinksAlone_data() { entryTable(); }
    void disableLeavesEverythingButLinksAlone() {
        QFETCH(QString, entry);
        QFETCH(SymlinkStatus::Kind, kind);
        Fixture f;
        QVERIFY(placeEntry(f, entry));
        const QStringList before = TestSupport::snapshotTree(f.home.path());
        SymlinkManager manager;

        if (kind == SymlinkStatus::Kind::conflictEntity) {
            try {
                manager.disable(f.skill, f.target);
                QFAIL("disable went ahead on a real entry");
            } catch (const SymlinkError& error) {
                QCOMPARE(error, SymlinkError::refusingToDeleteNonSymlink(f.linkPlace));
                QCOMPARE(error.description(), "安全拦截：目标不是软链接，拒绝删除实体路径 " + f.linkPlace);
            }
            QCOMPARE(TestSupport::snapshotTree(f.home.path()), before);
            return;
        }

        manager.disable(f.skill, f.target);
        QCOMPARE(FileSystem::entryType(f.linkPlace), FileSystem::FileType::notFound);
        QCOMPARE(withoutLinkPlace(TestSupport::snapshotTree(f.home.path())), withoutLinkPlace(before));
        // Disabling again, with nothing there, is a quiet success.
        manager.disable(f.skill, f.target);
    }

    // Which links in the way are the user's own (asked before they are replaced): everything but a link into
    // the repository, live or dangling.
    void usersOwnLinks_data() { entryTable(); }
    void usersOwnLinks() {
        QFETCH(QString, entry);
        QFETCH(SymlinkStatus::Kind, kind);
        QFETCH(QString, payload);
        Fixture f;
        QVERIFY(placeEntry(f, entry));
        const SymlinkStatus status = SymlinkManager().status(f.skill, f.target);
        QCOMPARE(status.kind, kind);
        const bool intoRepository = payload.startsWith("skills/");
        const bool expected = status.isForeignLink() && !intoRepository;
        QCOMPARE(SymlinkManager::isUsersOwnLink(f.skill, status), expected);
    }

    // Places a link must not be made in, and their neighbours that are fine: nothing is created for a refusal.
    void enableRefusesFoldersItMustNotMake_data() {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("skillsFolder"); // relative to the home
        QTest::addColumn<QString>("refusal");      // the start of the message; empty when the link is made
        QTest::newRow("home named by a variable, missing") << "variable home missing"
                                                           << "codex-home/skills"
                                                           << "CODEX_HOME 指向的目录不存在，不会替它创建：";
        QTest::newRow("home named by a variable, present") << "variable home present"
                                                           << "codex-home/skills"
                                                           << "";
        QTest::newRow("folder inside the repository") << "plain"
                                                      << "skills/skills"
                                                      << "目标目录位于技能仓库之内，拒绝在其中创建软链接：";
        QTest::newRow("the repository itself") << "plain"
                                               << "skills"
                                               << "目标目录位于技能仓库之内，拒绝在其中创建软链接：";
        QTest::newRow("inside the repository through a link") << "link into repository"
                                                              << ".agent/skills"
                                                              << "目标目录位于技能仓库之内，拒绝在其中创建软链接：";
        QTest::newRow("hidden folder inside the repository") << "plain"
                                                             << "skills/.codex/skills"
                                                             << "";
        QTest::newRow("beside the repository") << "plain"
                                               << "skills-other/skills"
                                               << "";
    }
    void enableRefusesFoldersItMustNotMake() {
        QFETCH(QString, shape);
        QFETCH(QString, skillsFolder);
        QFETCH(QString, refusal);
        Fixture f;
        AgentTarget target = Fixture::makeTarget(f.home.filePath(skillsFolder));
        if (shape.startsWith("variable home")) {
            target.homeVariable = "CODEX_HOME";
            target.homeFromVariable = f.home.filePath("codex-home");
            if (shape == "variable home present")
                QVERIFY(TestSupport::makeDirectory(target.homeFromVariable));
        }
        if (shape == "link into repository") {
            QVERIFY(TestSupport::makeDirectory(f.root + "/agent"));
            QVERIFY(TestSupport::makeSymlink(f.root + "/agent", f.home.filePath(".agent")));
        }
        const QStringList before = TestSupport::snapshotTree(f.home.path());
        try {
            SymlinkManager().enable(f.skill, target, false);
            QVERIFY2(refusal.isEmpty(), "enable went ahead");
            QCOMPARE(SymlinkManager().status(f.skill, target), SymlinkStatus::linked());
        } catch (const SymlinkError& error) {
            QVERIFY2(!refusal.isEmpty(), qPrintable(error.description()));
            QVERIFY2(error.description().startsWith(refusal), qPrintable(error.description()));
            QCOMPARE(TestSupport::snapshotTree(f.home.path()), before);
        }
    }

    void enableCreatesAgentDirectoryAndAbsoluteLink_data() {
        QTest::addColumn<QString>("sourceSuffix");
        QTest::newRow("standard source") << "";
        QTest::newRow("source with trailing slash") << "/";
        QTest::newRow("source with dot components") << "/./";
    }
    void enableCreatesAgentDirectoryAndAbsoluteLink() {
        QFETCH(QString, sourceSuffix);
        Fixture f;
        const QString source = f.skill.sourceURL;
        f.skill.sourceURL += sourceSuffix;
        f.target.skillsDirectoryURL = f.home.filePath(".config/fresh/agent/skills");
        const QString place = f.target.skillsDirectoryURL + "/x";
        SymlinkManager manager;

        manager.enable(f.skill, f.target, false);
        manager.enable(f.skill, f.target, false);

        QCOMPARE(FileSystem::entryType(place), FileSystem::FileType::symlink);
        QCOMPARE(FileSystem::symlinkTarget(place), source);
        QCOMPARE(TestSupport::snapshotTree(f.target.skillsDirectoryURL),
                 QStringList({" -> dir", "x -> link:" + source}));
        QCOMPARE(manager.linkURL(f.skill, f.target), place);
        QCOMPARE(manager.status(f.skill, f.target), SymlinkStatus::linked());
    }

    void enableWithoutReplacingRefusesForeignLink() {
        Fixture f;
        QVERIFY(placeEntry(f, "foreign link"));
        const QStringList before = TestSupport::snapshotTree(f.home.path());
        SymlinkManager manager;
        try {
            manager.enable(f.skill, f.target, false);
            QFAIL("a foreign link was replaced without asking");
        } catch (const SymlinkError& error) {
            QCOMPARE(error, SymlinkError::conflictEntityExists(f.linkPlace));
        }
        QCOMPARE(TestSupport::snapshotTree(f.home.path()), before);
    }

    // A relative link is read by the kernel from the folder that really holds it. With the agent's folder kept in
    // a dotfiles checkout, "../../skills/g/x" leads into the checkout, not to the repository.
    void relativeLinkInsideLinkedAgentFolderIsReadFromItsRealFolder_data() {
        QTest::addColumn<QString>("linkText");
        QTest::addColumn<bool>("linked");
        QTest::newRow("lexically the skill, really not") << "../../skills/g/x" << false;
        QTest::newRow("lexically not, really the skill") << "../../../skills/g/x" << true;
    }
    void relativeLinkInsideLinkedAgentFolderIsReadFromItsRealFolder() {
        QFETCH(QString, linkText);
        QFETCH(bool, linked);
        Fixture f;
        const QString real = f.home.filePath("dotfiles/claude");
        QVERIFY(TestSupport::makeDirectory(real + "/skills"));
        QVERIFY(FileSystem::entryType(f.home.filePath(".claude")) == FileSystem::FileType::directory);
        FileSystem::removeTree(f.home.filePath(".claude"));
        QVERIFY(TestSupport::makeSymlink(real, f.home.filePath(".claude")));
        QVERIFY(TestSupport::makeSymlink(linkText, f.linkPlace));

        const SymlinkStatus status = SymlinkManager().status(f.skill, f.target);

        QCOMPARE(status.isLinkedToSource(), linked);
        QCOMPARE(realPath(f.linkPlace) == f.skill.sourceURL, linked);
        // Nothing is at dotfiles/skills/g/x: the link leads nowhere.
        if (!linked)
            QCOMPARE(status, SymlinkStatus::danglingLink(f.home.filePath("dotfiles/skills/g/x")));
    }

    void protectedNameIsNeverTouched() {
        Fixture f;
        const SkillItem system = f.makeSkill("g", ".system");
        QVERIFY(TestSupport::writeFile(f.home.filePath(".codex/skills/.system/openai.md"), "bundled"));
        const QList<AgentTarget> targets = AgentTarget::defaultTargets(f.home.path());
        const auto codex = std::find_if(targets.begin(), targets.end(), [](const auto& t) { return t.id == "codex"; });
        QVERIFY(codex != targets.end());
        const QStringList before = TestSupport::snapshotTree(f.home.path());
        SymlinkManager manager;

        QCOMPARE(manager.status(system, *codex), SymlinkStatus::notLinked());
        const SymlinkError expected = SymlinkError::ignoredTargetName(".system");
        for (int attempt = 0; attempt < 3; ++attempt) {
            try {
                if (attempt == 0)
                    manager.enable(system, *codex, true);
                else if (attempt == 1)
                    manager.enable(system, *codex, false);
                else
                    manager.disable(system, *codex);
                QFAIL("a protected name was acted on");
            } catch (const SymlinkError& error) {
                QCOMPARE(error, expected);
                QCOMPARE(error.description(), QString("受保护的系统目录名，已禁止操作：.system"));
            }
        }
        QCOMPARE(TestSupport::snapshotTree(f.home.path()), before);

        // The name is protected for Codex only.
        manager.enable(system, f.target, true);
        QCOMPARE(manager.status(system, f.target), SymlinkStatus::linked());
        QCOMPARE(manager.status(f.skill, *codex), SymlinkStatus::notLinked());
        manager.enable(f.skill, *codex, true);
        QCOMPARE(manager.status(f.skill, *codex), SymlinkStatus::linked());
    }

    void foreignLinkThatCannotBeRemovedStays() {
        Fixture f;
        QVERIFY(placeEntry(f, "foreign link"));
        const QStringList before = TestSupport::snapshotTree(f.home.path());
        LockedDirectory lock(f.agentDirectory);
        if (!lock.isLocked())
            QSKIP("this file system cannot lock a directory");
        SymlinkManager manager;
        for (bool disabling : {false, true}) {
            try {
                if (disabling)
                    manager.disable(f.skill, f.target);
                else
                    manager.enable(f.skill, f.target, true);
                QFAIL("removing from a locked directory succeeded");
            } catch (const SymlinkError& error) {
                QCOMPARE(error.kind(), SymlinkError::Kind::filesystemError);
                QVERIFY2(error.description().contains(f.linkPlace), qPrintable(error.description()));
            }
            QCOMPARE(TestSupport::snapshotTree(f.home.path()), before);
        }
    }

    void linkCreationFailureIsReportedWithPlatformText_data() {
        QTest::addColumn<QString>("setup");
        QTest::newRow("agent folder under a file") << "file";
        QTest::newRow("agent folder locked") << "locked";
    }
    void linkCreationFailureIsReportedWithPlatformText() {
        QFETCH(QString, setup);
        Fixture f;
        std::optional<LockedDirectory> lock;
        if (setup == "file") {
            QVERIFY(TestSupport::writeFile(f.home.filePath("plain"), "not a folder"));
            f.target.skillsDirectoryURL = f.home.filePath("plain/skills");
        } else {
            lock.emplace(f.agentDirectory);
            if (!lock->isLocked())
                QSKIP("this file system cannot lock a directory");
        }
        const QStringList before = TestSupport::snapshotTree(f.home.path());
        try {
            SymlinkManager().enable(f.skill, f.target, true);
            QFAIL("enable reported success without a link");
        } catch (const SymlinkError& error) {
            QCOMPARE(error.kind(), SymlinkError::Kind::filesystemError);
            QCOMPARE(error.description(), error.payload());
            QVERIFY(!error.description().isEmpty());
        }
        QCOMPARE(TestSupport::snapshotTree(f.home.path()), before);
    }

    void unexaminablePlaceFailsDisableButReadsNotLinked() {
        Fixture f;
        // A folder link that points at itself: every path below it fails with "too many levels of links".
        f.target.skillsDirectoryURL = f.home.filePath("loop");
        QVERIFY(TestSupport::makeSymlink("loop", f.target.skillsDirectoryURL));
        const QString place = f.target.skillsDirectoryURL + "/x";
        const QStringList before = TestSupport::snapshotTree(f.home.path());
        SymlinkManager manager;

        QCOMPARE(manager.status(f.skill, f.target), SymlinkStatus::notLinked());
        try {
            manager.disable(f.skill, f.target);
            QFAIL("disable ignored an unexaminable place");
        } catch (const SymlinkError& error) {
            QCOMPARE(error, SymlinkError::filesystemError("无法读取路径状态：" + place));
        }
        QCOMPARE(TestSupport::snapshotTree(f.home.path()), before);
    }
};

QTEST_GUILESS_MAIN(TestSymlinkManager)
#include "tst_symlinkmanager.moc"
