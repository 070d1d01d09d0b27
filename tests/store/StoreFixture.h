#pragma once

#include "core/agents/AgentTarget.h"
#include "core/config/AppSettingsStore.h"
#include "core/config/PluginConfigManager.h"
#include "core/config/ProjectStore.h"
#include "core/fs/Paths.h"
#include "core/links/SymlinkManager.h"
#include "core/registry/RegistryClient.h"
#include "core/registry/SkillInstaller.h"
#include "store/GitModel.h"
#include "store/RegistryModel.h"
#include "store/SkillsStore.h"
#include "tests/support/ScriptedPlatformServices.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// One fake home with everything a store needs: preferences in a file of their own, the projects file, the plugin
// files and the nine built-in agents under the fake home. The repository is <home>/skills unless a test moves it.
class StoreFixture {
public:
    explicit StoreFixture(RegistryEndpoints endpoints = unreachableEndpoints())
        : settings(home.filePath(QStringLiteral(".config/Corvala/Corvala.conf")), QSettings::IniFormat)
        , settingsStore(&settings, home.path())
        , registry(nullptr, std::move(endpoints)) {}

    ~StoreFixture() {
        // Background git work may still be running in the fake home; let it end before the directory goes.
        store.reset();
        SkillsStore::waitForBackgroundWork();
        QCoreApplication::processEvents();
    }

    QString path(const QString& relative) const { return home.filePath(relative); }
    QString root() const { return settingsStore.skillsRootURL(); }
    QString projectsFile() const { return path(QStringLiteral(".local/share/Corvala/projects.json")); }
    QList<AgentTarget> builtIns() const { return AgentTarget::defaultTargets(home.path()); }
    AgentTarget builtIn(const QString& id) const {
        for (const AgentTarget& target : builtIns()) {
            if (target.id == id)
                return target;
        }
        return {};
    }

    // <root>/<group>/<directory>/SKILL.md with a front matter.
    QString addSkill(const QString& group, const QString& directory, const QString& name = {},
                     const QString& description = {}) const {
        const QString skillDirectory = root() + QLatin1Char('/') + group + QLatin1Char('/') + directory;
        QByteArray text = "---\n";
        if (!name.isEmpty())
            text += "name: " + name.toUtf8() + "\n";
        if (!description.isEmpty())
            text += "description: " + description.toUtf8() + "\n";
        text += "---\n# " + directory.toUtf8() + "\n";
        TestSupport::writeFile(skillDirectory + QStringLiteral("/SKILL.md"), text);
        return skillDirectory;
    }

    SkillsStore& make(bool enableWatcher = false, std::optional<QString> projectsFileOverride = std::nullopt) {
        store = std::make_unique<SkillsStore>(
            &settingsStore, SymlinkManager(),
            ProjectStore(projectsFileOverride ? projectsFileOverride : std::optional(projectsFile())),
            PluginConfigManager(home.path()), builtIns(), enableWatcher, &platform);
        RegistryModel::attach(*store, &registry);
        // As the application builds it: a store that shows git state has it inspected from the first reload on.
        GitModel::of(*store);
        return *store;
    }

    // Waits until every piece of background work the store started has been delivered (or dropped), so that a
    // late status inspection cannot land on top of what a test checks next.
    bool settle() {
        for (int round = 0; round < 3000; ++round) {
            SkillsStore::waitForBackgroundWork();
            QTest::qWait(10);
            if (!store || store->findChildren<QFutureWatcherBase*>().isEmpty())
                return true;
        }
        return false;
    }

    // The watcher registers its directories on a thread of its own, a moment after the reload that asked for
    // them, and nothing says when it is done. Touch a hidden file in `directory` (the repository by default)
    // until a reload answers.
    bool waitUntilWatching(QString directory = {}) {
        QSignalSpy reloads(store.get(), &SkillsStore::reloaded);
        const QString probe = (directory.isEmpty() ? root() : directory) + QStringLiteral("/.watch-probe");
        for (int attempt = 0; attempt < 30; ++attempt) {
            if (attempt % 2 == 0)
                TestSupport::writeFile(probe, "probe");
            else
                QFile::remove(probe);
            // Well past the debounce: a poke that was seen has answered by then, so pokes never pile up.
            if (reloads.wait(1000))
                return true;
        }
        return false;
    }

    SkillItem skill(const QString& id) const {
        for (const SkillItem& item : store->skills()) {
            if (item.id == id)
                return item;
        }
        return {};
    }

    ProjectItem project(const QString& path) const {
        for (const ProjectItem& item : store->projects()) {
            if (item.path == path)
                return item;
        }
        return {};
    }

    QStringList skillIDs(const QList<SkillItem>& skills) const {
        QStringList ids;
        for (const SkillItem& item : skills)
            ids.append(item.id);
        return ids;
    }

    // Runs git in `directory` and reports whether it exited cleanly; the tests' own repository set-up.
    static bool git(const QString& directory, const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(directory);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("/usr/bin/git"), arguments);
        if (!process.waitForFinished(60000))
            return false;
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            qWarning().noquote() << "git" << arguments.join(QLatin1Char(' ')) << "failed:" << process.readAll();
            return false;
        }
        return true;
    }

    // Fixed identity and no signing, whatever the machine's git configuration says.
    static bool configureIdentity(const QString& repository) {
        return git(repository,
                   {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Corvala Test")}) &&
               git(repository,
                   {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("test@example.invalid")}) &&
               git(repository, {QStringLiteral("config"), QStringLiteral("commit.gpgsign"), QStringLiteral("false")});
    }

    // Nothing listens there: a test that forgets its server fails fast instead of reaching the internet.
    static RegistryEndpoints unreachableEndpoints() {
        RegistryEndpoints endpoints;
        endpoints.registryBaseURL = QStringLiteral("http://127.0.0.1:9");
        endpoints.codeHostWebOrigin = QStringLiteral("http://127.0.0.1:9/");
        endpoints.codeHostRawOrigin = QStringLiteral("http://127.0.0.1:9/");
        return endpoints;
    }

    FakeHome home;
    QSettings settings;
    AppSettingsStore settingsStore;
    RegistryClient registry;
    ScriptedPlatformServices platform;
    std::unique_ptr<SkillsStore> store;
};
