#include "cli/CommandContext.h"

#include "cli/Arguments.h"
#include "cli/JsonForms.h"
#include "cli/Resolver.h"
#include "core/fs/Paths.h"
#include "core/links/StatusVocabulary.h"
#include "store/AppEnvironment.h"
#include "store/PlatformServices.h"
#include "store/SkillsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonDocument>

CommandContext::CommandContext(Output& output, bool json)
    : m_output(output)
    , m_json(json) {}

CommandContext::~CommandContext() {
    if (!m_environment)
        return;
    SkillsStore::waitForBackgroundWork();
    m_environment.reset();
}

void CommandContext::open(bool enableWatcher, ReloadScope scope) {
    // No desktop here: choosers read as cancelled, and the commands never call them.
    m_platformServices = std::make_unique<UnavailablePlatformServices>();
    // Running git status was a quarter of what a command like `status --json` cost, and holding every SKILL.md
    // body a good part of its memory; only the commands that show them read them.
    m_environment = std::make_unique<AppEnvironment>(enableWatcher, m_platformServices.get(), scope);
    m_store = m_environment->store();
}

void CommandContext::requireProjectList() const {
    if (const auto& error = m_store->projectListError())
        throw CommandRefused(*error);
}

void CommandContext::waitUntil(StoreSignal signal, const std::function<bool()>& done) {
    if (done())
        return;
    QEventLoop loop;
    QObject::connect(m_store, signal, &loop, [&] {
        if (done())
            loop.quit();
    });
    loop.exec();
}

void CommandContext::settleBackgroundWork() {
    SkillsStore::waitForBackgroundWork();
    // The finished work has posted its results; hand them to the store now.
    QCoreApplication::sendPostedEvents();
}

QList<SkillItem> CommandContext::filteredSkills(const Arguments& arguments) const {
    std::optional<QString> group;
    if (arguments.has(QStringLiteral("group")))
        group = Resolver::group(*m_store, arguments.value(QStringLiteral("group")));
    return m_store->skillsMatching(group, arguments.value(QStringLiteral("search")));
}

QString CommandContext::absolutePath(const QString& path) {
    // An empty word would become the current directory; a repository, project or agent folder set that way by
    // a stray "" in a script is a surprise nobody asked for.
    if (path.trimmed().isEmpty())
        throw UsageError(QStringLiteral("an empty path names no folder (write . for the current directory)"));
    QString expanded = path;
    if (expanded == QStringLiteral("~"))
        expanded = QDir::homePath();
    else if (expanded.startsWith(QStringLiteral("~/")))
        expanded = QDir::homePath() + expanded.sliced(1);
    return FileSystem::standardizedPath(QDir::current().absoluteFilePath(expanded));
}

int CommandContext::finishAction(const QStringList& failures, const QJsonObject& extra) {
    const bool ok = failures.isEmpty();
    if (m_json) {
        QJsonObject document = JsonForms::action(ok, failures);
        for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
            document.insert(it.key(), it.value());
        m_output.json(QJsonDocument(document));
    } else {
        for (const QString& line : failures)
            m_output.error(line);
    }
    return ok ? 0 : 1;
}

Output::Tone CommandContext::statusTone(const SymlinkStatus& status) {
    switch (statusLook(status, StatusPlace::commandLine).role) {
    case StatusRole::linked:
        return Output::Tone::good;
    case StatusRole::caution:
        return Output::Tone::warning;
    case StatusRole::conflict:
        return Output::Tone::bad;
    case StatusRole::idle:
        break;
    }
    return Output::Tone::dim;
}
