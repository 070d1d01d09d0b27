#include "core/git/GitRepositoryManager.h"

#include "core/base/BoundedProcess.h"
#include "core/fs/FileSystem.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <array>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace {

// Exact decoding: a stream with any invalid or truncated sequence is treated as unreadable, not patched up.
QString decodeUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return QString();
    return text;
}

QString joinTrimmedOutputs(const QString& standardError, const QString& standardOutput) {
    QStringList parts;
    for (const QString& text : {standardError, standardOutput}) {
        QString trimmed = text.trimmed();
        if (!trimmed.isEmpty())
            parts.append(trimmed);
    }
    return parts.join(QLatin1Char('\n'));
}

// Offsets (in UTF-16 units) where the 2nd, 3rd and 4th user-perceived characters of `line` start; -1 where the line
// has fewer. Status lines are ASCII in practice, so the boundary finder only runs on the rare line that is not.
std::array<qsizetype, 3> characterStarts(QStringView line) {
    // Between ASCII characters every position is a boundary except inside CR LF; a combining mark after the
    // fourth unit can only extend the fourth character, which does not move where it starts.
    bool plainAscii = line.size() >= 4;
    for (qsizetype i = 0; plainAscii && i < 4; ++i)
        plainAscii = line[i].unicode() < 0x80 && !(i > 0 && line[i - 1] == u'\r' && line[i] == u'\n');
    if (plainAscii)
        return {1, 2, 3};

    std::array<qsizetype, 3> starts{-1, -1, -1};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line.data(), line.size());
    for (std::size_t found = 0; found < starts.size();) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0 || next >= line.size())
            break;
        starts[found++] = next;
    }
    return starts;
}

} // namespace

GitChangedFile::GitChangedFile(QString statusCode, QString path)
    : id(statusCode % QLatin1Char(':') % path)
    , statusCode(std::move(statusCode))
    , path(std::move(path)) {}

size_t qHash(const GitChangedFile& file, size_t seed) noexcept {
    return qHashMulti(seed, file.id, file.statusCode, file.path);
}

GitRepositoryManager::GitRepositoryManager(QString repositoryURL, GitDeadlines deadlines)
    : m_repositoryURL(std::move(repositoryURL))
    , m_deadlines(deadlines) {}

QString GitRepositoryManager::CommandResult::combinedOutput() const {
    QString message = joinTrimmedOutputs(standardError, standardOutput);
    if (message.isEmpty())
        return QCoreApplication::translate("CommandResult", "Git 命令执行失败（退出码 ") % QString::number(exitStatus) %
               QCoreApplication::translate("CommandResult", "）");
    return message;
}

GitCommandError GitCommandError::timedOut(const QString& command, std::chrono::milliseconds deadline) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(deadline).count();
    return {Kind::timedOut,
            QCoreApplication::translate("GitCommandError", "Git 操作超时：") % command %
                QCoreApplication::translate("GitCommandError", " 超过 ") % QString::number(qMax<qint64>(seconds, 1)) %
                QCoreApplication::translate("GitCommandError", " 秒仍未完成，已终止。请检查网络和远端仓库后重试。")};
}

GitCommandError GitCommandError::interrupted(const QString& command) {
    return {Kind::interrupted, QCoreApplication::translate("GitCommandError", "Git 操作已中断：") % command};
}

GitCommandError GitCommandError::unresolvedConflicts(const QStringList& paths) {
    return {Kind::unresolvedConflicts,
            QCoreApplication::translate("GitCommandError", "存在未解决的合并冲突，未提交任何内容：\n") %
                paths.join(QLatin1Char('\n')) %
                QCoreApplication::translate("GitCommandError",
                                            "\n请先解决这些文件中的冲突，并用 git add 标记为已解决后再提交。")};
}

GitCommandError GitCommandError::missingIdentity() {
    return {Kind::missingIdentity,
            QCoreApplication::translate(
                "GitCommandError",
                "尚未设置 Git 提交身份（user.name 和 user.email），无法提交。请在 Git 页面填写姓名和邮箱后"
                "保存，或在仓库中运行 git config user.name \"你的名字\" 和 git config user.email "
                "\"you@example.com\"，然后重新提交。")};
}

GitCommandError GitCommandError::noUpstream(const QString& branch) {
    return {Kind::noUpstream,
            QCoreApplication::translate("GitCommandError", "当前分支 ") % branch %
                QCoreApplication::translate("GitCommandError",
                                            " 还没有上游分支（首次推送）。请使用“推送并设置上游”，即运行 git push -u "
                                            "origin ") %
                branch % QCoreApplication::translate("GitCommandError", "。")};
}

namespace {

// Index-writing actions take a folder exclusively and inspections share it, so a commit waits for a status that
// is still running instead of colliding with it. Only this process is covered; against other programs the
// read-only commands simply take no optional lock.
std::shared_ptr<std::shared_mutex> repositoryLock(const QString& path) {
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<std::shared_mutex>> locks;
    const QMutexLocker locker(&mutex);
    std::shared_ptr<std::shared_mutex>& lock = locks[path];
    if (!lock)
        lock = std::make_shared<std::shared_mutex>();
    return lock;
}

QString commandName(const QStringList& arguments) {
    // "git push", "git clone": the first word that is not an option or its value.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& word = arguments.at(i);
        if (word == QLatin1String("-C") || word == QLatin1String("-c")) {
            ++i;
            continue;
        }
        if (!word.startsWith(QLatin1Char('-')))
            return QStringLiteral("git ") % word;
    }
    return QStringLiteral("git");
}

bool mentionsMissingIdentity(const QString& output) {
    for (const char* sign : {"Please tell me who you are", "unable to auto-detect email address",
                             "auto-detection is disabled", "empty ident name"}) {
        if (output.contains(QLatin1String(sign)))
            return true;
    }
    return false;
}

} // namespace

GitRepositoryManager::CommandResult GitRepositoryManager::run(const QStringList& arguments, Access access,
                                                              std::chrono::milliseconds deadline,
                                                              bool discardStandardOutput) {
    const QString lowSpeedLimit = QString::number(GitDeadlines::lowSpeedLimitBytesPerSecond);
    const QString lowSpeedTime = QString::number(GitDeadlines::lowSpeedTimeSeconds);
    QStringList bounded;
    if (access == Access::readOnly)
        bounded << QStringLiteral("--no-optional-locks");
    bounded << QStringLiteral("-c") << QStringLiteral("http.lowSpeedLimit=") + lowSpeedLimit << QStringLiteral("-c")
            << QStringLiteral("http.lowSpeedTime=") + lowSpeedTime;
    // A repository's own config can name programs to run. None of them may run because we looked at a folder (a
    // .git unpacked from an archive, or a parent repository, carries whatever config it likes): no file-system
    // monitor and no signature check of the log line, ever, and hooks only on the user's own commit and push.
    bounded << QStringLiteral("-c") << QStringLiteral("core.fsmonitor=false") << QStringLiteral("-c")
            << QStringLiteral("log.showSignature=false");
    const QString name = commandName(arguments);
    if (name != QLatin1String("git commit") && name != QLatin1String("git push"))
        bounded << QStringLiteral("-c") << QStringLiteral("core.hooksPath=/dev/null");

    BoundedProcess::Options options;
    options.deadline = deadline;
    options.discardStandardOutput = discardStandardOutput;
    // No one sees a terminal prompt from here: a push or clone that wants credentials must fail with git's
    // message instead of waiting forever. The low-speed pair also reaches helpers that read only the environment.
    options.environment = {
        {QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0")},
        {QStringLiteral("GIT_HTTP_LOW_SPEED_LIMIT"), lowSpeedLimit},
        {QStringLiteral("GIT_HTTP_LOW_SPEED_TIME"), lowSpeedTime},
    };
    if (access == Access::readOnly)
        options.environment.append({QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0")});

    const BoundedProcess::Result process = BoundedProcess::run(executablePath(), bounded + arguments, options);
    CommandResult result;
    switch (process.outcome) {
    case BoundedProcess::Result::Outcome::failedToStart:
        result.ending = CommandResult::Ending::failedToStart;
        result.standardError = process.startError;
        return result;
    case BoundedProcess::Result::Outcome::timedOut:
        result.ending = CommandResult::Ending::timedOut;
        break;
    case BoundedProcess::Result::Outcome::interrupted:
        result.ending = CommandResult::Ending::interrupted;
        break;
    case BoundedProcess::Result::Outcome::exited:
        result.ending = CommandResult::Ending::exited;
        break;
    }
    result.standardOutput = decodeUtf8(process.standardOutput);
    result.standardError = decodeUtf8(process.standardError);
    result.exitStatus = process.exitStatus;
    return result;
}

QString GitRepositoryManager::reasonText(const QString& output) {
    QStringList reasons;
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("fatal:")) || trimmed.startsWith(QLatin1String("error:")))
            reasons.append(trimmed);
    }
    return reasons.isEmpty() ? output.trimmed() : reasons.join(QLatin1Char('\n'));
}

GitCommandError GitRepositoryManager::failure(const CommandResult& result, const QStringList& arguments,
                                              std::chrono::milliseconds deadline) {
    switch (result.ending) {
    case CommandResult::Ending::timedOut:
        return GitCommandError::timedOut(commandName(arguments), deadline);
    case CommandResult::Ending::interrupted:
        return GitCommandError::interrupted(commandName(arguments));
    default:
        return GitCommandError::commandFailed(result.combinedOutput());
    }
}

GitRepositoryManager::CommandResult GitRepositoryManager::runGit(const QStringList& arguments, Access access) const {
    return run(QStringList{QStringLiteral("-C"), m_repositoryURL} + arguments, access,
               access == Access::network ? m_deadlines.network : m_deadlines.local);
}

void GitRepositoryManager::runGitOrThrow(const QStringList& arguments, Access access) const {
    const CommandResult result = runGit(arguments, access);
    if (!result.succeeded())
        throw failure(result, arguments, access == Access::network ? m_deadlines.network : m_deadlines.local);
}

GitRepositoryManager::Place GitRepositoryManager::place() const {
    // Anything git cannot place in a work tree (a plain folder, a bare repository, inside .git) is answered by
    // this first command alone.
    Place place;
    const CommandResult inside =
        runGit({QStringLiteral("rev-parse"), QStringLiteral("--is-inside-work-tree")}, Access::readOnly);
    if (!inside.succeeded() || inside.standardOutput.trimmed() != QLatin1String("true"))
        return place;
    place.isWorkTree = true;
    const CommandResult where =
        runGit({QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel"), QStringLiteral("--show-prefix")},
               Access::readOnly);
    const QStringList lines = where.standardOutput.split(QLatin1Char('\n'));
    if (where.succeeded() && lines.size() >= 2) {
        place.top = lines.at(0);
        place.prefix = lines.at(1);
    }
    return place;
}

QString GitRepositoryManager::currentBranch() const {
    const CommandResult branch = runGit(
        {QStringLiteral("symbolic-ref"), QStringLiteral("--quiet"), QStringLiteral("--short"), QStringLiteral("HEAD")},
        Access::readOnly);
    return branch.succeeded() ? branch.standardOutput.trimmed() : QString();
}

GitStatusSnapshot GitRepositoryManager::inspectStatus() const {
    const std::shared_ptr<std::shared_mutex> lock = repositoryLock(m_repositoryURL);
    const std::shared_lock shared(*lock);

    const Place where = place();
    if (!where.isWorkTree)
        return GitStatusSnapshot::notARepository();

    GitStatusSnapshot snapshot;
    snapshot.isGitRepository = true;
    if (!where.prefix.isEmpty())
        snapshot.enclosingRepository = where.top;

    const CommandResult branch =
        runGit({QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")}, Access::readOnly);
    if (branch.succeeded())
        snapshot.branch = branch.standardOutput.trimmed();

    const CommandResult remotes = runGit({QStringLiteral("remote")}, Access::readOnly);
    snapshot.hasRemote = remotes.succeeded() && !remotes.standardOutput.trimmed().isEmpty();

    const CommandResult log =
        runGit({QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--oneline")}, Access::readOnly);
    if (log.succeeded()) {
        QString summary = log.standardOutput.trimmed();
        if (!summary.isEmpty())
            snapshot.lastCommitSummary = std::move(summary);
    }

    // Names as written: with quotePath on, git spells every byte outside ASCII as an octal escape. Only this
    // folder's part of the work tree is listed, which is all a commit from here takes.
    QStringList statusArguments = withoutLocalFilters();
    statusArguments << QStringLiteral("-c") << QStringLiteral("core.quotePath=false") << QStringLiteral("status")
                    << QStringLiteral("--porcelain") << QStringLiteral("--") << QStringLiteral(".");
    const CommandResult status = runGit(statusArguments, Access::readOnly);
    if (status.succeeded())
        snapshot.changedFiles = parsePorcelainStatus(status.standardOutput);

    return snapshot;
}

QStringList GitRepositoryManager::withoutLocalFilters() const {
    // Status compares a file whose time stamps changed by running it through its clean filter. A filter named
    // in the repository's own config is switched off for the inspection (an empty command is no filter); the
    // user's global ones (Git LFS) stay, as they are the user's own choice.
    const CommandResult listed = runGit({QStringLiteral("config"), QStringLiteral("--local"), QStringLiteral("--null"),
                                         QStringLiteral("--name-only"), QStringLiteral("--get-regexp"),
                                         QStringLiteral("^filter\\.")},
                                        Access::readOnly);
    QStringList arguments;
    if (!listed.succeeded())
        return arguments;
    QSet<QString> drivers;
    for (const QString& key : listed.standardOutput.split(QLatin1Char('\0'), Qt::SkipEmptyParts)) {
        const qsizetype lastDot = key.lastIndexOf(QLatin1Char('.'));
        if (lastDot > 7)
            drivers.insert(key.mid(7, lastDot - 7));
    }
    for (const QString& driver : std::as_const(drivers)) {
        for (const char* variable : {"clean=", "smudge=", "process=", "required=false"})
            arguments << QStringLiteral("-c") << QStringLiteral("filter.") % driver % QLatin1Char('.') %
                                                     QLatin1String(variable);
    }
    return arguments;
}

QList<GitChangedFile> GitRepositoryManager::parsePorcelainStatus(const QString& output) {
    QList<GitChangedFile> files;
    files.reserve(output.count(QLatin1Char('\n')) + 1);

    const QStringView text(output);
    qsizetype lineStart = 0;
    while (lineStart <= text.size()) {
        qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        const QStringView line = text.mid(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;

        if (line.size() <= 3)
            continue; // fewer code units than four can never be four characters
        const std::array<qsizetype, 3> starts = characterStarts(line);
        if (starts[2] < 0)
            continue;

        QStringView code = line.first(starts[1]);
        while (!code.isEmpty() && (code.front() == u' ' || code.front() == u'\t'))
            code = code.sliced(1);
        while (!code.isEmpty() && (code.back() == u' ' || code.back() == u'\t'))
            code.chop(1);
        files.append(
            GitChangedFile(code.isEmpty() ? QStringLiteral("M") : code.toString(), line.sliced(starts[2]).toString()));
    }
    return files;
}

void GitRepositoryManager::initializeRepository() const {
    const std::shared_ptr<std::shared_mutex> lock = repositoryLock(m_repositoryURL);
    const std::unique_lock exclusive(*lock);
    runGitOrThrow({QStringLiteral("init")});
}

void GitRepositoryManager::commitAll(const QString& message) const {
    const QString trimmed = message.trimmed();
    if (trimmed.isEmpty())
        throw GitCommandError::commandFailed(
            QCoreApplication::translate("GitRepositoryManager", "请输入提交说明（Commit Message）"));

    const std::shared_ptr<std::shared_mutex> lock = repositoryLock(m_repositoryURL);
    const std::unique_lock exclusive(*lock);

    // Staging would mark every conflicted file resolved, markers and all; git's own refusal would come too late.
    const QStringList unmergedArguments{QStringLiteral("ls-files"), QStringLiteral("--unmerged"), QStringLiteral("-z"),
                                        QStringLiteral("--"), QStringLiteral(".")};
    const CommandResult unmerged = runGit(unmergedArguments, Access::readOnly);
    if (!unmerged.succeeded())
        throw failure(unmerged, unmergedArguments, m_deadlines.local);
    QStringList conflicted;
    for (const QString& entry : unmerged.standardOutput.split(QLatin1Char('\0'), Qt::SkipEmptyParts)) {
        const QString path = entry.section(QLatin1Char('\t'), 1);
        if (!path.isEmpty() && !conflicted.contains(path))
            conflicted.append(path);
    }
    if (!conflicted.isEmpty())
        throw GitCommandError::unresolvedConflicts(conflicted);

    // "." is this folder, never the whole work tree: when the folder lies inside another repository (a dotfiles
    // repository at the home folder), the rest of that repository is none of our business.
    // Asked the way the commit will ask, before anything is staged: a commit refused for want of a name must leave
    // the index as the user had it.
    for (const char* identity : {"GIT_AUTHOR_IDENT", "GIT_COMMITTER_IDENT"}) {
        const QStringList arguments{QStringLiteral("var"), QLatin1String(identity)};
        const CommandResult known = runGit(arguments, Access::readOnly);
        if (known.succeeded())
            continue;
        if (known.ending == CommandResult::Ending::exited && mentionsMissingIdentity(known.combinedOutput()))
            throw GitCommandError::missingIdentity();
        throw failure(known, arguments, m_deadlines.local);
    }

    const Place where = place();
    // The folders a running or killed skill update keeps beside a skill, and the atomic writer's temporary record
    // file, are never part of a commit; the next update settles them.
    runGitOrThrow({QStringLiteral("add"), QStringLiteral("-A"), QStringLiteral("--"), QStringLiteral("."),
                   QStringLiteral(":(exclude,glob)**/.*.corvala-update-*/**"),
                   QStringLiteral(":(exclude,glob)**/.*.corvala-parked-*/**"),
                   QStringLiteral(":(exclude,glob)..corvala-sources.json.*")});
    QStringList commit{QStringLiteral("commit"), QStringLiteral("-m"), trimmed};
    // Inside another repository, whatever the user staged elsewhere stays staged and out of this commit. At the
    // top a plain commit is the same and can still conclude a merge, which a commit limited to paths cannot.
    if (!where.prefix.isEmpty())
        commit << QStringLiteral("--") << QStringLiteral(".");
    const CommandResult result = runGit(commit);
    if (result.succeeded())
        return;
    if (result.ending == CommandResult::Ending::exited && mentionsMissingIdentity(result.combinedOutput()))
        throw GitCommandError::missingIdentity();
    throw failure(result, commit, m_deadlines.local);
}

void GitRepositoryManager::push() const {
    const QStringList arguments{QStringLiteral("push")};
    const CommandResult result = runGit(arguments, Access::network);
    if (result.succeeded())
        return;
    if (result.ending == CommandResult::Ending::exited &&
        result.standardError.contains(QLatin1String("has no upstream branch"))) {
        const QString branch = currentBranch();
        if (!branch.isEmpty())
            throw GitCommandError::noUpstream(branch);
    }
    throw failure(result, arguments, m_deadlines.network);
}

void GitRepositoryManager::pushSettingUpstream() const {
    const QString branch = currentBranch();
    if (branch.isEmpty())
        throw GitCommandError::commandFailed(QCoreApplication::translate(
            "GitRepositoryManager", "当前不在任何分支上（detached HEAD），无法设置上游分支"));
    runGitOrThrow({QStringLiteral("push"), QStringLiteral("-u"), QStringLiteral("origin"), branch}, Access::network);
}

void GitRepositoryManager::setIdentity(const QString& name, const QString& email) const {
    const QString trimmedName = name.trimmed();
    const QString trimmedEmail = email.trimmed();
    if (trimmedName.isEmpty() || trimmedEmail.isEmpty())
        throw GitCommandError::commandFailed(
            QCoreApplication::translate("GitRepositoryManager", "请同时填写姓名（user.name）和邮箱（user.email）"));
    if (trimmedName.contains(QLatin1Char('\n')) || trimmedEmail.contains(QLatin1Char('\n')))
        throw GitCommandError::commandFailed(
            QCoreApplication::translate("GitRepositoryManager", "姓名和邮箱不能包含换行"));

    const std::shared_ptr<std::shared_mutex> lock = repositoryLock(m_repositoryURL);
    const std::unique_lock exclusive(*lock);
    runGitOrThrow({QStringLiteral("config"), QStringLiteral("--local"), QStringLiteral("user.name"), trimmedName});
    runGitOrThrow({QStringLiteral("config"), QStringLiteral("--local"), QStringLiteral("user.email"), trimmedEmail});
}

void GitRepositoryManager::cloneRepository(const QString& from, const QString& to, GitDeadlines deadlines) {
    const QString address = from.trimmed();
    if (address.isEmpty())
        throw GitCommandError::commandFailed(
            QCoreApplication::translate("GitRepositoryManager", "请输入有效的 Git 仓库地址"));

    const QString destination = FileSystem::standardizedPath(to);
    if (FileSystem::exists(destination)) {
        bool hasEntries = false;
        try {
            hasEntries = !FileSystem::listDirectoryIncludingHidden(destination).empty();
        } catch (const FileSystemError&) {
            // Not a listable directory: git is the one to explain why it cannot clone there.
        }
        if (hasEntries)
            throw GitCommandError::commandFailed(
                QCoreApplication::translate("GitRepositoryManager", "目标目录非空，无法克隆：") % destination);
    } else {
        FileSystem::createDirectories(FileSystem::parentPath(destination));
    }

    // "--" ends the options, so an address that begins with "-" is still only an address.
    const QStringList arguments{QStringLiteral("clone"), QStringLiteral("--"), address, destination};
    const CommandResult result = run(arguments, Access::network, deadlines.network);
    if (result.ending == CommandResult::Ending::failedToStart)
        throw PlatformError(result.standardError);
    if (result.succeeded())
        return;
    if (result.ending != CommandResult::Ending::exited)
        throw failure(result, arguments, deadlines.network);
    QString message = reasonText(joinTrimmedOutputs(result.standardError, result.standardOutput));
    if (message.isEmpty())
        message = QCoreApplication::translate("GitRepositoryManager", "git clone 失败");
    throw GitCommandError::commandFailed(message);
}
