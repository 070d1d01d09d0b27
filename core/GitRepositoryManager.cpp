#include "GitRepositoryManager.h"

#include "FileSystem.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <array>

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

GitRepositoryManager::GitRepositoryManager(QString repositoryURL)
    : m_repositoryURL(std::move(repositoryURL)) {}

QString GitRepositoryManager::CommandResult::combinedOutput() const {
    QString message = joinTrimmedOutputs(standardError, standardOutput);
    if (message.isEmpty())
        return QStringLiteral("Git 命令执行失败（退出码 ") % QString::number(exitStatus) % QStringLiteral("）");
    return message;
}

GitRepositoryManager::CommandResult GitRepositoryManager::runGitProcess(const QStringList& arguments,
                                                                        bool* startFailed) {
    // A local process with no parent and the blocking waits: no event loop or thread affinity is involved, so
    // this runs the same on any worker thread. The waits service both pipes together, so a child that fills one
    // while we would be reading the other can never stall.
    QProcess process;
    process.setProgram(executablePath());
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No one sees a terminal prompt from here: a push or clone that wants credentials must fail with git's
    // message instead of waiting forever.
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    process.setProcessEnvironment(environment);

    CommandResult result;
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        if (startFailed)
            *startFailed = true;
        result.exitStatus = -1;
        result.standardError = process.errorString();
        return result;
    }
    process.waitForFinished(-1);

    result.standardOutput = decodeUtf8(process.readAllStandardOutput());
    result.standardError = decodeUtf8(process.readAllStandardError());
    // A child killed by a signal reports the signal number, which is never 0, so it never counts as success.
    result.exitStatus = process.exitCode();
    if (process.exitStatus() == QProcess::CrashExit && result.exitStatus == 0)
        result.exitStatus = -1;
    return result;
}

GitRepositoryManager::CommandResult GitRepositoryManager::runGit(const QStringList& arguments) const {
    return runGitProcess(QStringList{QStringLiteral("-C"), m_repositoryURL} + arguments);
}

void GitRepositoryManager::runGitOrThrow(const QStringList& arguments) const {
    const CommandResult result = runGit(arguments);
    if (!result.succeeded())
        throw GitCommandError::commandFailed(result.combinedOutput());
}

GitStatusSnapshot GitRepositoryManager::inspectStatus() const {
    const CommandResult inside = runGit({QStringLiteral("rev-parse"), QStringLiteral("--is-inside-work-tree")});
    if (!inside.succeeded() || inside.standardOutput.trimmed() != QLatin1String("true"))
        return GitStatusSnapshot::notARepository();

    GitStatusSnapshot snapshot;
    snapshot.isGitRepository = true;

    const CommandResult branch =
        runGit({QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")});
    if (branch.succeeded())
        snapshot.branch = branch.standardOutput.trimmed();

    const CommandResult remotes = runGit({QStringLiteral("remote")});
    snapshot.hasRemote = remotes.succeeded() && !remotes.standardOutput.trimmed().isEmpty();

    const CommandResult log = runGit({QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--oneline")});
    if (log.succeeded()) {
        QString summary = log.standardOutput.trimmed();
        if (!summary.isEmpty())
            snapshot.lastCommitSummary = std::move(summary);
    }

    const CommandResult status = runGit({QStringLiteral("status"), QStringLiteral("--porcelain")});
    if (status.succeeded())
        snapshot.changedFiles = parsePorcelainStatus(status.standardOutput);

    return snapshot;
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
    runGitOrThrow({QStringLiteral("init")});
}

void GitRepositoryManager::commitAll(const QString& message) const {
    const QString trimmed = message.trimmed();
    if (trimmed.isEmpty())
        throw GitCommandError::commandFailed(QStringLiteral("请输入提交说明（Commit Message）"));
    runGitOrThrow({QStringLiteral("add"), QStringLiteral("-A")});
    runGitOrThrow({QStringLiteral("commit"), QStringLiteral("-m"), trimmed});
}

void GitRepositoryManager::push() const {
    runGitOrThrow({QStringLiteral("push")});
}

void GitRepositoryManager::cloneRepository(const QString& from, const QString& to) {
    const QString address = from.trimmed();
    if (address.isEmpty())
        throw GitCommandError::commandFailed(QStringLiteral("请输入有效的 Git 仓库地址"));

    const QString destination = FileSystem::standardizedPath(to);
    if (FileSystem::exists(destination)) {
        bool hasEntries = false;
        try {
            hasEntries = !FileSystem::listDirectoryIncludingHidden(destination).empty();
        } catch (const FileSystemError&) {
            // Not a listable directory: git is the one to explain why it cannot clone there.
        }
        if (hasEntries)
            throw GitCommandError::commandFailed(QStringLiteral("目标目录非空，无法克隆：") % destination);
    } else {
        FileSystem::createDirectories(FileSystem::parentPath(destination));
    }

    // "--" ends the options, so an address that begins with "-" is still only an address.
    bool startFailed = false;
    const CommandResult result =
        runGitProcess({QStringLiteral("clone"), QStringLiteral("--"), address, destination}, &startFailed);
    if (startFailed)
        throw PlatformError(result.standardError);
    if (result.succeeded())
        return;
    QString message = joinTrimmedOutputs(result.standardError, result.standardOutput);
    if (message.isEmpty())
        message = QStringLiteral("git clone 失败");
    throw GitCommandError::commandFailed(message);
}
