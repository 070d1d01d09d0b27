// Benchmarks of the refresh cycle and the parsers, with the reload set against a floor of the system calls it
// cannot avoid. Extra options before Google Benchmark's own:
//   --fixtures=DIR   where the generated homes are kept between runs (default: <temp>/corvala-bench-fixtures)
//   --sizes=A,B,...  skill counts (default 100,1000,10000)
//   --once=home --n=N  only generate (or find) home N and print its path
//   --once=store|floor --n=N --repeat=K
//                    no benchmark: build the store for home N (one reload) and reload K-1 more times, or run the
//                    floor K times; for strace and callgrind, which compare K=1 with K=2.
//   --once=targets --n=N  print home N's root and the directories the floor walks, for the corvala_floor program
#include "bench/FixtureHome.h"
#include "bench/FloorScan.h"

#include "core/config/AppSettingsStore.h"
#include "core/config/PluginConfigManager.h"
#include "core/config/ProjectStore.h"
#include "core/git/GitRepositoryManager.h"
#include "core/links/SymlinkManager.h"
#include "core/registry/RegistryClient.h"
#include "core/skills/SkillReviewer.h"
#include "core/skills/SkillScanner.h"
#include "store/GitModel.h"
#include "store/PluginModel.h"
#include "store/RegistryModel.h"
#include "store/SkillsStore.h"

#ifdef CORVALA_BENCH_HAS_MARKDOWN_BLOCKS
#include "window/markdown/MarkdownBlocks.h"
#include "window/markdown/MarkdownPreviewView.h"
#include "window/shell/WindowState.h"
#include "window/skills/SkillDetailView.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#endif

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <optional>

namespace {

// The services and the store for one fixture home, built the way the application builds them but with every
// location spelled out, so nothing of the user running the benchmark is read.
class StoreUnderTest {
public:
    explicit StoreUnderTest(const QString& home)
        : m_home(home)
        , m_preferences(home + QStringLiteral("/.config/Corvala/Corvala.conf"), QSettings::IniFormat)
        , m_settings(&m_preferences, home) {
        m_store = std::make_unique<SkillsStore>(
            &m_settings, SymlinkManager(), ProjectStore(home + QStringLiteral("/.local/share/Corvala/projects.json")),
            PluginConfigManager(home), AgentTarget::defaultTargets(home), false);
        RegistryModel::attach(*m_store, &m_registry);
        // As the window has them: every reload also reads the plugins and inspects git.
        GitModel::of(*m_store);
        PluginModel::of(*m_store);
        settle();
    }

    SkillsStore& store() { return *m_store; }

    // Lets the git inspection a reload started finish outside the measured time.
    static void settle() {
        SkillsStore::waitForBackgroundWork();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    std::vector<FloorScan::Target> floorTargets() const {
        std::vector<FloorScan::Target> targets;
        for (const AgentTarget& target : m_store->agentTargets()) {
            FloorScan::Target floor{QFile::encodeName(target.skillsDirectoryURL).toStdString(), {}};
            for (const QString& name : target.ignoredEntryNames)
                floor.ignoredNames.push_back(QFile::encodeName(name).toStdString());
            targets.push_back(std::move(floor));
        }
        for (const ProjectItem& project : m_store->projects())
            targets.push_back({QFile::encodeName(project.agentsSkillsURL()).toStdString(), {}});
        return targets;
    }

    std::string root() const { return QFile::encodeName(m_store->scanner().rootURL()).toStdString(); }

private:
    QString m_home;
    QSettings m_preferences;
    AppSettingsStore m_settings;
    RegistryClient m_registry;
    std::unique_ptr<SkillsStore> m_store;
};

struct Options {
    QString fixtures = QDir::tempPath() + QStringLiteral("/corvala-bench-fixtures");
    // Real skills collected for measuring (the largest SKILL.md among them is shown in the detail column).
    QString realWorld =
        qEnvironmentVariable("CORVALA_REALWORLD", QStringLiteral(CORVALA_SOURCE_DIR "/../shared/realworld"));
    QList<int> sizes{100, 1000, 10000};
    QString once;
    int onceSize = 1000;
    int repeat = 1;
};

// Medians by benchmark name, for the ratios printed after the run: wall time, and the process's CPU time
// (user and system), which a shared machine disturbs far less.
class SummaryReporter final : public benchmark::ConsoleReporter {
public:
    struct Median {
        double wall = 0;
        double cpu = 0;
    };

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.aggregate_name == "median" || (run.run_type == Run::RT_Iteration && run.repetitions <= 1)) {
                const double perSecond = benchmark::GetTimeUnitMultiplier(run.time_unit);
                m_medians[run.run_name.function_name] = {run.GetAdjustedRealTime() / perSecond,
                                                         run.GetAdjustedCPUTime() / perSecond};
            }
        }
    }

    std::optional<Median> median(const std::string& name) const {
        const auto found = m_medians.find(name);
        return found == m_medians.end() ? std::nullopt : std::optional<Median>(found->second);
    }

private:
    std::map<std::string, Median> m_medians;
};

struct LinkCounts {
    size_t linked = 0;
    size_t elsewhere = 0;
    size_t conflicts = 0;
};

LinkCounts countStatuses(const SkillsStore& store) {
    LinkCounts counts;
    const auto count = [&counts](const SymlinkStatus& status) {
        counts.linked += status.kind == SymlinkStatus::Kind::linked;
        counts.elsewhere += status.kind == SymlinkStatus::Kind::linkedElsewhere;
        counts.conflicts += status.kind == SymlinkStatus::Kind::conflictEntity;
    };
    for (const StatusRow& row : store.statuses()) {
        for (const StatusRow::Entry& entry : row)
            count(entry.second);
    }
    for (const auto& row : store.projectStatuses()) {
        for (const SymlinkStatus& status : row)
            count(status);
    }
    return counts;
}

std::string sizeName(const char* what, int size) {
    return std::string(what) + "/" + std::to_string(size);
}

void registerTreeBenchmarks(const QString& home, int size) {
    // One store per size for the whole run, as the application keeps one.
    auto subject = std::make_shared<StoreUnderTest>(home);

    benchmark::RegisterBenchmark(sizeName("scan", size).c_str(), [subject](benchmark::State& state) {
        const SkillScanner scanner(subject->store().scanner().rootURL());
        for (auto _ : state)
            benchmark::DoNotOptimize(scanner.scan());
    })->Unit(benchmark::kMillisecond);

    benchmark::RegisterBenchmark(sizeName("reload", size).c_str(), [subject](benchmark::State& state) {
        for (auto _ : state) {
            subject->store().reload();
            state.PauseTiming();
            StoreUnderTest::settle();
            state.ResumeTiming();
        }
    })->Unit(benchmark::kMillisecond);

    benchmark::RegisterBenchmark(sizeName("floor", size).c_str(), [subject](benchmark::State& state) {
        const std::string root = subject->root();
        const std::vector<FloorScan::Target> targets = subject->floorTargets();
        for (auto _ : state)
            benchmark::DoNotOptimize(FloorScan::run(root, targets));
    })->Unit(benchmark::kMillisecond);

    benchmark::RegisterBenchmark(sizeName("refreshStatuses", size).c_str(), [subject](benchmark::State& state) {
        SkillsStore& store = subject->store();
        const SkillItem skill = store.skills().at(store.skills().size() / 2);
        for (auto _ : state)
            store.refreshStatuses(skill);
    })->Unit(benchmark::kMicrosecond);

    benchmark::RegisterBenchmark(sizeName("filteredSkills", size).c_str(), [subject](benchmark::State& state) {
        const SkillsStore& store = subject->store();
        const QString search = QStringLiteral(" Review ");
        for (auto _ : state)
            benchmark::DoNotOptimize(store.skillsMatching(std::nullopt, search));
    })->Unit(benchmark::kMicrosecond);
}

void registerParserBenchmarks(const QString& scratch) {
#ifdef CORVALA_BENCH_HAS_MARKDOWN_BLOCKS
    benchmark::RegisterBenchmark("parseBlocks/5000-lines", [](benchmark::State& state) {
        const QString markdown = FixtureHome::longSkillMarkdown(5000);
        for (auto _ : state)
            benchmark::DoNotOptimize(MarkdownBlocks::parseBlocks(markdown));
    })->Unit(benchmark::kMicrosecond);
#endif

    const QString codexHome = scratch + QStringLiteral("/codex-home");
    QDir().mkpath(codexHome + QStringLiteral("/.codex"));
    QFile config(codexHome + QStringLiteral("/.codex/config.toml"));
    if (!config.open(QIODevice::WriteOnly) || config.write(FixtureHome::codexConfig(2000)) < 0)
        qFatal("cannot write the Codex configuration");
    config.close();
    benchmark::RegisterBenchmark("loadCodexPlugins/2000-sections", [codexHome](benchmark::State& state) {
        const PluginConfigManager manager(codexHome);
        for (auto _ : state)
            benchmark::DoNotOptimize(manager.loadCodexPlugins());
    })->Unit(benchmark::kMicrosecond);

    // One flat table of many keys: each key is found by name, so the cost grows with the keys, not their square.
    const QString keysHome = scratch + QStringLiteral("/codex-keys-home");
    QDir().mkpath(keysHome + QStringLiteral("/.codex"));
    QFile keys(keysHome + QStringLiteral("/.codex/config.toml"));
    QByteArray keyLines;
    for (int i = 0; i < 80000; ++i)
        keyLines += "key" + QByteArray::number(i) + " = " + QByteArray::number(i) + "\n";
    if (!keys.open(QIODevice::WriteOnly) || keys.write(keyLines + "[plugins.a]\nenabled = true\n") < 0)
        qFatal("cannot write the Codex configuration");
    keys.close();
    benchmark::RegisterBenchmark("loadCodexPlugins/80000-keys", [keysHome](benchmark::State& state) {
        const PluginConfigManager manager(keysHome);
        for (auto _ : state)
            benchmark::DoNotOptimize(manager.loadCodexPlugins());
    })->Unit(benchmark::kMillisecond);

    benchmark::RegisterBenchmark("parsePorcelainStatus/20000-lines", [](benchmark::State& state) {
        const QString output = FixtureHome::porcelainStatus(20000);
        for (auto _ : state)
            benchmark::DoNotOptimize(GitRepositoryManager::parsePorcelainStatus(output));
    })->Unit(benchmark::kMicrosecond);
}

#ifdef CORVALA_BENCH_HAS_MARKDOWN_BLOCKS
double threadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The detail column for the largest real SKILL.md: from selecting the skill to its first screen painted (the
// measured time), then the rest of the document built from the event loop, whose longest single step is reported
// as `longest_step_ms`. Skipped when no real skills are at hand.
void registerDetailBenchmark(const QString& realWorld, const QString& scratch) {
    QString largest;
    qint64 largestSize = 0;
    QDirIterator files(realWorld, {QStringLiteral("SKILL.md")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QFileInfo file(files.next());
        if (file.size() > largestSize) {
            largestSize = file.size();
            largest = file.filePath();
        }
    }
    if (largest.isEmpty()) {
        std::printf("no SKILL.md under %s: the detail benchmark is skipped\n", qPrintable(realWorld));
        return;
    }
    const QString home = scratch + QStringLiteral("/detail-home");
    const QString skillDirectory = home + QStringLiteral("/skills/realworld/largest");
    QDir().mkpath(skillDirectory);
    if (!QFile::copy(largest, skillDirectory + QStringLiteral("/SKILL.md")))
        qFatal("cannot copy %s", qPrintable(largest));
    std::printf("detail benchmark: %s (%lld bytes)\n", qPrintable(largest), static_cast<long long>(largestSize));

    auto subject = std::make_shared<StoreUnderTest>(home);
    benchmark::RegisterBenchmark("skillDetail/largest-real-SKILL.md", [subject](benchmark::State& state) {
        SkillsStore& store = subject->store();
        const QString id = store.skills().value(0).id;
        WindowState windowState(&store);
        SkillDetailView detail(&store, &windowState);
        detail.resize(560, 900);
        detail.show();
        QCoreApplication::processEvents();
        double longestStep = 0, longestStepCpu = 0;
        for (auto _ : state) {
            windowState.setSelectedSkillID(id);
            benchmark::DoNotOptimize(detail.grab());
            state.PauseTiming();
            auto* preview = detail.findChild<MarkdownPreviewView*>(QStringLiteral("markdownPreview"));
            // Bounded, so a preview that never completes shows as a failed run instead of a hang.
            QElapsedTimer rest;
            rest.start();
            bool stalled = false;
            // One turn more once the last block is in: its layout is part of the work.
            for (int after = 0; preview && after < 2; after += preview->isComplete() ? 1 : 0) {
                if (rest.elapsed() > 10000) {
                    stalled = true;
                    break;
                }
                QElapsedTimer step;
                step.start();
                const double cpuBefore = threadCpuMilliseconds();
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                longestStep = std::max(longestStep, step.nsecsElapsed() / 1e6);
                longestStepCpu = std::max(longestStepCpu, threadCpuMilliseconds() - cpuBefore);
            }
            windowState.setSelectedSkillID(std::nullopt);
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state.ResumeTiming();
            if (stalled) {
                state.SkipWithError("the preview did not complete within 10 s");
                break;
            }
        }
        // Wall time and this thread's CPU time: on a busy machine the wall time of a step also holds the time
        // other processes had the core.
        state.counters["longest_step_ms"] = longestStep;
        state.counters["longest_step_cpu_ms"] = longestStepCpu;
    })->Unit(benchmark::kMillisecond);
}
#endif

void printSummary(const SummaryReporter& reporter, const QList<int>& sizes) {
    const auto value = [&](const char* what, int size) { return reporter.median(sizeName(what, size)); };
    const auto ratio = [](const auto& a, const auto& b, double SummaryReporter::Median::*field) {
        return a && b ? (*a).*field / (*b).*field : -1.0;
    };
    std::printf("\nMedians, wall / CPU\n%7s %17s %17s %17s %11s %19s %19s\n", "skills", "scan (ms)", "reload (ms)",
                "floor (ms)", "reload/floor", "refresh (us)", "filtered (us)");
    for (const int size : sizes) {
        const auto scan = value("scan", size), reload = value("reload", size), floor = value("floor", size);
        const auto refresh = value("refreshStatuses", size), filtered = value("filteredSkills", size);
        const auto pair = [](std::optional<SummaryReporter::Median> m, double scale) {
            char text[64];
            std::snprintf(text, sizeof text, "%.2f / %.2f", m ? m->wall * scale : -1.0, m ? m->cpu * scale : -1.0);
            return std::string(text);
        };
        std::printf("%7d %17s %17s %17s %5.2f/%5.2f %19s %19s\n", size, pair(scan, 1e3).c_str(),
                    pair(reload, 1e3).c_str(), pair(floor, 1e3).c_str(),
                    ratio(reload, floor, &SummaryReporter::Median::wall),
                    ratio(reload, floor, &SummaryReporter::Median::cpu), pair(refresh, 1e6).c_str(),
                    pair(filtered, 1e6).c_str());
    }
    for (qsizetype i = 1; i < sizes.size(); ++i) {
        const auto small = value("reload", sizes[i - 1]), large = value("reload", sizes[i]);
        if (small && large)
            std::printf("reload growth %d -> %d: %.2fx wall, %.2fx CPU for %.0fx the skills\n", sizes[i - 1], sizes[i],
                        large->wall / small->wall, large->cpu / small->cpu, double(sizes[i]) / sizes[i - 1]);
    }
    for (const int size : sizes) {
        const auto reload = value("reload", size), refresh = value("refreshStatuses", size);
        if (reload && refresh)
            std::printf("refreshStatuses / reload at %d: %.3f %% wall, %.3f %% CPU\n", size,
                        100.0 * refresh->wall / reload->wall, 100.0 * refresh->cpu / reload->cpu);
    }
}

// The floor must have walked the same tree and reached the same verdicts, or the ratio means nothing.
void checkAgreement(const QString& home, int size) {
    StoreUnderTest subject(home);
    const FloorScan::Counts floor = FloorScan::run(subject.root(), subject.floorTargets());
    const LinkCounts store = countStatuses(subject.store());
    const bool agree = floor.skills == size_t(subject.store().skills().size()) && floor.linked == store.linked &&
                       floor.linkedElsewhere == store.elsewhere && floor.conflicts == store.conflicts;
    std::printf("home %d: %zu skills, %zu linked, %zu elsewhere, %zu conflicts, %.1f MB of SKILL.md; floor %s\n", size,
                floor.skills, store.linked, store.elsewhere, store.conflicts, floor.skillFileBytes / 1e6,
                agree ? "agrees" : "DISAGREES");
    if (!agree)
        std::printf("  floor: %zu skills, %zu linked, %zu elsewhere, %zu conflicts\n", floor.skills, floor.linked,
                    floor.linkedElsewhere, floor.conflicts);
}

int runOnce(const Options& options) {
    const QString home = FixtureHome::cachedHome(options.fixtures, options.onceSize);
    if (options.once == QLatin1String("home")) {
        std::printf("%s\n", qPrintable(home));
        return 0;
    }
    if (options.once == QLatin1String("store")) {
        StoreUnderTest subject(home);
        for (int i = 1; i < options.repeat; ++i) {
            subject.store().reload();
            StoreUnderTest::settle();
        }
        std::printf("%lld skills\n", static_cast<long long>(subject.store().skills().size()));
        return 0;
    }
    if (options.once == QLatin1String("floor")) {
        // The targets come from a store built without being measured: strace compares two floor runs.
        std::vector<FloorScan::Target> targets;
        std::string root;
        {
            StoreUnderTest subject(home);
            targets = subject.floorTargets();
            root = subject.root();
        }
        std::fprintf(stderr, "floor-start\n");
        size_t skills = 0;
        for (int i = 0; i < options.repeat; ++i)
            skills = FloorScan::run(root, targets).skills;
        std::printf("%zu skills\n", skills);
        return 0;
    }
    if (options.once == QLatin1String("targets")) {
        // What the floor program reads: the root, then each directory with the names it ignores, tab-separated.
        StoreUnderTest subject(home);
        std::printf("%s\n", subject.root().c_str());
        for (const FloorScan::Target& target : subject.floorTargets()) {
            std::printf("%s", target.directory.c_str());
            for (const std::string& name : target.ignoredNames)
                std::printf("\t%s", name.c_str());
            std::printf("\n");
        }
        return 0;
    }
    std::fprintf(stderr, "unknown --once mode\n");
    return 2;
}

Options takeOptions(std::vector<char*>& arguments) {
    Options options;
    std::vector<char*> rest;
    for (char* argument : arguments) {
        const QString text = QString::fromLocal8Bit(argument);
        const auto value = [&](const char* prefix) { return text.mid(qsizetype(std::strlen(prefix))); };
        if (text.startsWith(QLatin1String("--fixtures="))) {
            options.fixtures = value("--fixtures=");
        } else if (text.startsWith(QLatin1String("--realworld="))) {
            options.realWorld = value("--realworld=");
        } else if (text.startsWith(QLatin1String("--sizes="))) {
            options.sizes.clear();
            for (const QString& size : value("--sizes=").split(QLatin1Char(','), Qt::SkipEmptyParts))
                options.sizes.append(size.toInt());
        } else if (text.startsWith(QLatin1String("--once="))) {
            options.once = value("--once=");
        } else if (text.startsWith(QLatin1String("--n="))) {
            options.onceSize = value("--n=").toInt();
        } else if (text.startsWith(QLatin1String("--repeat="))) {
            options.repeat = value("--repeat=").toInt();
        } else {
            rest.push_back(argument);
        }
    }
    arguments = rest;
    return options;
}

} // namespace

namespace {

// The security review of every real skill folder: from the files each time (what the first look at a skill
// costs), and through the cache (what a later look at an unchanged skill costs: its content hash).
void registerReviewBenchmarks(const QString& realWorld) {
    QStringList folders;
    QDirIterator it(realWorld + QStringLiteral("/skills"), {QStringLiteral("SKILL.md")}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        folders.append(QFileInfo(it.next()).path());
    if (folders.isEmpty()) {
        std::printf("no SKILL.md under %s: the review benchmarks are skipped\n", qPrintable(realWorld));
        return;
    }
    folders.sort();
    std::printf("review benchmarks: %lld real skill folders\n", static_cast<long long>(folders.size()));
    benchmark::RegisterBenchmark("review/real-skills", [folders](benchmark::State& state) {
        for (auto _ : state) {
            for (const QString& folder : folders)
                benchmark::DoNotOptimize(SkillReviewer::review(folder));
        }
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("review/real-skills-cached", [folders](benchmark::State& state) {
        for (const QString& folder : folders)
            SkillReviewer::reviewCached(folder);
        for (auto _ : state) {
            for (const QString& folder : folders)
                benchmark::DoNotOptimize(SkillReviewer::reviewCached(folder));
        }
    })->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
#ifdef CORVALA_BENCH_HAS_MARKDOWN_BLOCKS
    // The detail column is a real widget tree; no screen is needed to lay it out and paint it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
#else
    QCoreApplication application(argc, argv);
#endif
    std::vector<char*> arguments(argv, argv + argc);
    const Options options = takeOptions(arguments);
    QDir().mkpath(options.fixtures);
    if (!options.once.isEmpty())
        return runOnce(options);

    // Medians of five repetitions unless told otherwise: the machine is shared and single runs wander. The
    // repetitions of all benchmarks are shuffled together, so a busy spell on the machine falls on the reload and
    // on its floor alike instead of on one of them, which would skew their ratio.
    static char repetitions[] = "--benchmark_repetitions=5";
    static char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, {repetitions, aggregatesOnly, interleaving});
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 2;

    QTemporaryDir scratch;
    for (const int size : options.sizes) {
        const QString home = FixtureHome::cachedHome(options.fixtures, size);
        checkAgreement(home, size);
        registerTreeBenchmarks(home, size);
    }
    registerParserBenchmarks(scratch.path());
    registerReviewBenchmarks(options.realWorld);
#ifdef CORVALA_BENCH_HAS_MARKDOWN_BLOCKS
    registerDetailBenchmark(options.realWorld, scratch.path());
#endif

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter, options.sizes);
    benchmark::Shutdown();
    return 0;
}
