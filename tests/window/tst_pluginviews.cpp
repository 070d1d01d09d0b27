#include "tests/store/StoreFixture.h"
#include "window/shared/ErrorAlert.h"

#include "tests/support/LockedDirectory.h"
#include "window/plugins/PluginDetailView.h"
#include "window/plugins/PluginListModel.h"
#include "window/plugins/PluginRowDelegate.h"
#include "window/plugins/PluginsListView.h"
#include "window/shared/EmptyStatePanel.h"
#include "window/shared/IconTheme.h"
#include "window/shared/ToggleSwitch.h"
#include "window/shell/MainSplitView.h"
#include "window/shell/WindowState.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>

namespace {

// The rows of the list as text: "# Provider" for a section header, "name [market] on|off" for a plugin.
QStringList describeRows(const PluginListModel& model) {
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        if (index.data(PluginListModel::IsHeaderRole).toBool()) {
            rows << "# " + index.data().toString();
            continue;
        }
        QString text = index.data().toString();
        if (const QVariant market = index.data(PluginListModel::MarketplaceRole); market.isValid())
            text += " [" + market.toString() + "]";
        text += index.data(PluginListModel::IsEnabledRole).toBool() ? " on" : " off";
        rows << text;
    }
    return rows;
}

template <typename T> T* child(QWidget* parent, const QString& name) {
    T* found = parent->findChild<T*>(name);
    if (!found)
        qWarning() << "no child named" << name;
    return found;
}

QString labelText(QWidget* parent, const QString& name) {
    QLabel* label = child<QLabel>(parent, name);
    return label ? label->text() : QString();
}

bool showsEmptyState(QWidget* view) {
    auto* panel = view->findChild<EmptyStatePanel*>(QStringLiteral("emptyState"));
    return panel && panel->isVisibleTo(view);
}

} // namespace

class TestPluginViews : public QObject {
    Q_OBJECT

    QByteArray codexConfig(const QList<std::pair<QByteArray, bool>>& plugins) {
        QByteArray text = "model = \"o3\"\n\n";
        for (const auto& [key, enabled] : plugins)
            text += "[plugins.\"" + key + "\"]\nenabled = " + (enabled ? "true" : "false") + "\n\n";
        return text;
    }

    QByteArray claudeSettings(const QList<std::pair<QByteArray, bool>>& plugins) {
        QByteArray members;
        for (const auto& [key, enabled] : plugins)
            members += (members.isEmpty() ? "" : ",") + QByteArray("\"") + key + "\": " + (enabled ? "true" : "false");
        return "{\"theme\": \"dark\", \"enabledPlugins\": {" + members + "}}";
    }

    // Clicks the switch drawn in a plugin's row and waits until the store has answered.
    void clickRowSwitch(PluginsListView& view, const QString& pluginID) {
        const QModelIndex index = view.model()->indexOfPlugin(pluginID);
        QVERIFY(index.isValid());
        const QRect rect = PluginRowDelegate::switchRect(view.list()->visualRect(index));
        QSignalSpy answered(view.model(), &QAbstractItemModel::modelReset);
        QSignalSpy updated(view.model(), &QAbstractItemModel::dataChanged);
        QSignalSpy failed(&ErrorAlert::of(*fixture->store), &ErrorAlert::messageChanged);
        QTest::mouseClick(view.list()->viewport(), Qt::LeftButton, {}, rect.center());
        QTRY_VERIFY(answered.count() + updated.count() + failed.count() > 0);
    }

    std::unique_ptr<StoreFixture> fixture;

private slots:
    void initTestCase() { IconTheme::install(QApplication::palette().color(QPalette::Text)); }
    void init() { fixture = std::make_unique<StoreFixture>(); }
    void cleanup() { fixture.reset(); }

    void sectionsFollowTheProvidersPresent_data() {
        QTest::addColumn<QByteArray>("codex");
        QTest::addColumn<QByteArray>("claude");
        QTest::addColumn<QStringList>("rows");

        QTest::newRow("both providers, Codex first")
            << codexConfig({{"zeta@openai", true}, {"alpha", false}}) << claudeSettings({{"writer@anthropic", true}})
            << QStringList{"# Codex", "alpha off", "zeta [openai] on", "# Claude Code", "writer [anthropic] on"};
        QTest::newRow("only Claude Code: no empty Codex section")
            << QByteArray() << claudeSettings({{"b@m", false}, {"a@m", true}})
            << QStringList{"# Claude Code", "a [m] on", "b [m] off"};
        QTest::newRow("only Codex") << codexConfig({{"notes@market", false}}) << QByteArray()
                                    << QStringList{"# Codex", "notes [market] off"};
        QTest::newRow("files without plugins") << codexConfig({}) << claudeSettings({}) << QStringList{};
        QTest::newRow("no files at all") << QByteArray() << QByteArray() << QStringList{};
        QTest::newRow("malformed settings file contributes nothing")
            << codexConfig({{"notes", true}}) << QByteArray("{ not json") << QStringList{"# Codex", "notes on"};
    }

    void sectionsFollowTheProvidersPresent() {
        QFETCH(QByteArray, codex);
        QFETCH(QByteArray, claude);
        QFETCH(QStringList, rows);
        if (!codex.isNull())
            QVERIFY(TestSupport::writeFile(fixture->path(".codex/config.toml"), codex));
        if (!claude.isNull())
            QVERIFY(TestSupport::writeFile(fixture->path(".claude/settings.json"), claude));
        SkillsStore& store = fixture->make();
        WindowState state(&store);

        PluginsListView view(&store, &state);
        QAbstractItemModelTester tester(view.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(describeRows(*view.model()), rows);
        QCOMPARE(showsEmptyState(&view), rows.isEmpty());
        QCOMPARE(labelText(&view, "navigationTitle"), QString("插件开关"));
        if (rows.isEmpty()) {
            auto* panel = child<EmptyStatePanel>(&view, "emptyState");
            QCOMPARE(panel->title(), QString("未检测到官方插件配置"));
            QCOMPARE(panel->description(),
                     QString("请确认 ~/.codex/config.toml 或 ~/.claude/settings.json 中存在插件配置"));
        }
        // Section headers cannot be selected; plugin rows can.
        for (int row = 0; row < view.model()->rowCount(); ++row) {
            const QModelIndex index = view.model()->index(row);
            QCOMPARE(index.flags().testFlag(Qt::ItemIsSelectable), !index.data(PluginListModel::IsHeaderRole).toBool());
        }
    }

    // A file that cannot be read is named above the list with what is wrong with it, until it is mended.
    void unreadableFileIsNamedAboveTheList() {
        QVERIFY(TestSupport::writeFile(fixture->path(".codex/config.toml"), codexConfig({{"notes", true}})));
        QVERIFY(TestSupport::writeFile(fixture->path(".claude/settings.json"), "{\"enabledPlugins\": {\"a\": true},}"));
        SkillsStore& store = fixture->make();
        WindowState state(&store);
        PluginsListView view(&store, &state);
        auto* problems = child<QLabel>(&view, "pluginLoadProblems");
        QVERIFY(problems->isVisibleTo(&view));
        QCOMPARE(problems->text(), "插件配置文件格式异常：" + fixture->path(".claude/settings.json") +
                                       " 第 1 行第 32 列不是有效的 JSON：最后一个成员后多了逗号");
        QCOMPARE(describeRows(*view.model()), QStringList({"# Codex", "notes on"}));

        QVERIFY(TestSupport::writeFile(fixture->path(".claude/settings.json"), "{\"enabledPlugins\": {\"a\": true}}"));
        QTest::mouseClick(child<QPushButton>(&view, "refreshButton"), Qt::LeftButton);
        QTRY_VERIFY(!problems->isVisibleTo(&view));
        QCOMPARE(describeRows(*view.model()), QStringList({"# Codex", "notes on", "# Claude Code", "a on"}));
    }

    void refreshButtonRereadsBothFiles() {
        SkillsStore& store = fixture->make();
        WindowState state(&store);
        PluginsListView view(&store, &state);
        QAbstractItemModelTester tester(view.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(showsEmptyState(&view));

        QVERIFY(TestSupport::writeFile(fixture->path(".claude/settings.json"), claudeSettings({{"new@m", true}})));
        QTest::mouseClick(child<QPushButton>(&view, "refreshButton"), Qt::LeftButton);
        QCOMPARE(describeRows(*view.model()), QStringList({"# Claude Code", "new [m] on"}));
        QVERIFY(!showsEmptyState(&view));
    }

    void rowSwitchWritesTheFileWithoutSelecting_data() {
        QTest::addColumn<QString>("pluginID");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("expectedLine");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("Codex on") << "codex:notes@market"
                                  << ".codex/config.toml" << QByteArray("enabled = true")
                                  << QStringList{"# Codex", "notes [market] on", "# Claude Code", "writer [m] on"};
        QTest::newRow("Claude Code off") << "claude:writer@m"
                                         << ".claude/settings.json" << QByteArray("\"writer@m\": false")
                                         << QStringList{"# Codex", "notes [market] off", "# Claude Code",
                                                        "writer [m] off"};
    }

    void rowSwitchWritesTheFileWithoutSelecting() {
        QFETCH(QString, pluginID);
        QFETCH(QString, file);
        QFETCH(QByteArray, expectedLine);
        QFETCH(QStringList, rows);
        QVERIFY(TestSupport::writeFile(fixture->path(".codex/config.toml"), codexConfig({{"notes@market", false}})));
        QVERIFY(TestSupport::writeFile(fixture->path(".claude/settings.json"), claudeSettings({{"writer@m", true}})));
        SkillsStore& store = fixture->make();
        WindowState state(&store);
        state.setSelectedPluginID(std::nullopt);
        const QByteArray otherFile = TestSupport::readFile(
            fixture->path(file.startsWith(".codex") ? ".claude/settings.json" : ".codex/config.toml"));

        PluginsListView view(&store, &state);
        QAbstractItemModelTester tester(view.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        view.resize(360, 500);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        clickRowSwitch(view, pluginID);

        QTRY_COMPARE(describeRows(*view.model()), rows);
        QVERIFY(TestSupport::readFile(fixture->path(file)).contains(expectedLine));
        QCOMPARE(TestSupport::readFile(
                     fixture->path(file.startsWith(".codex") ? ".claude/settings.json" : ".codex/config.toml")),
                 otherFile);
        QVERIFY(!state.selectedPluginID());
        QVERIFY(!ErrorAlert::of(store).message());
    }

    void listSelectionIsTheStoreSelection() {
        QVERIFY(TestSupport::writeFile(fixture->path(".codex/config.toml"),
                                       codexConfig({{"alpha@m", true}, {"beta@m", false}})));
        SkillsStore& store = fixture->make();
        WindowState state(&store);
        PluginsListView view(&store, &state);
        view.resize(360, 500);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        const QModelIndex beta = view.model()->indexOfPlugin("codex:beta@m");
        QTest::mouseClick(view.list()->viewport(), Qt::LeftButton, {},
                          view.list()->visualRect(beta).topLeft() + QPoint(20, 8));
        QCOMPARE(state.selectedPluginID(), std::optional<QString>("codex:beta@m"));

        state.setSelectedPluginID("codex:alpha@m");
        const QModelIndexList selected = view.list()->selectionModel()->selectedIndexes();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().data(PluginListModel::PluginIDRole).toString(), QString("codex:alpha@m"));

        // Space flips the selected row's switch.
        view.list()->setFocus();
        QTest::keyClick(view.list(), Qt::Key_Space);
        QCOMPARE(describeRows(*view.model()), QStringList({"# Codex", "alpha [m] off", "beta [m] off"}));
        QCOMPARE(state.selectedPluginID(), std::optional<QString>("codex:alpha@m"));
    }

    // The section is removed behind the store's back: the write fails, the alert shows the reason and the plugin
    // leaves the list.
    void failedRowSwitchShowsTheAlertAndTheFile() {
        QVERIFY(TestSupport::writeFile(fixture->path(".codex/config.toml"),
                                       codexConfig({{"gone@m", false}, {"kept@m", false}})));
        SkillsStore& store = fixture->make();
        WindowState state(&store);
        state.setSelectedSidebarItem(SidebarSelection::plugins());
        MainSplitView window(&store, &state);
        window.resize(1100, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* list = qobject_cast<PluginsListView*>(window.middleColumn());
        QVERIFY(list);
        QVERIFY(qobject_cast<PluginDetailView*>(window.detailColumn()));

        QVERIFY(TestSupport::writeFile(fixture->path(".codex/config.toml"), codexConfig({{"kept@m", false}})));
        clickRowSwitch(*list, "codex:gone@m");

        QTRY_VERIFY(window.errorAlert());
        QCOMPARE(window.errorAlert()->windowTitle(), QString("操作提示"));
        QCOMPARE(window.errorAlert()->text(), QString("未在配置文件中找到插件项：gone@m"));
        QCOMPARE(describeRows(*list->model()), QStringList({"# Codex", "kept [m] off"}));
        QCOMPARE(TestSupport::readFile(fixture->path(".codex/config.toml")), codexConfig({{"kept@m", false}}));
    }

    // A write that fails while the file still lists the plugin changes nothing the store holds, so no change
    // signal comes; the detail's switch, which flipped under the click, must still go back.
    void failedDetailSwitchSnapsBack() {
        QVERIFY(TestSupport::writeFile(fixture->path(".claude/settings.json"), claudeSettings({{"writer@m", true}})));
        SkillsStore& store = fixture->make();
        WindowState state(&store);
        state.setSelectedPluginID("claude:writer@m");
        PluginDetailView view(&store, &state);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto* toggle = child<ToggleSwitch>(&view, "pluginSwitch");
        QVERIFY(toggle->isChecked());

        const QByteArray before = TestSupport::readFile(fixture->path(".claude/settings.json"));
        LockedDirectory locked(fixture->path(".claude"));
        if (!locked.isLocked())
            QSKIP("this file system cannot lock a directory");
        QTest::mouseClick(toggle, Qt::LeftButton);

        QVERIFY(ErrorAlert::of(store).message());
        QVERIFY(toggle->isChecked());
        QCOMPARE(labelText(&view, "pluginSwitchLabel"), QString("已启用"));
        QCOMPARE(TestSupport::readFile(fixture->path(".claude/settings.json")), before);
    }

    void detailShowsTheSelectedPlugin_data() {
        QTest::addColumn<QString>("pluginID");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("marketplace");
        QTest::addColumn<QString>("switchLabel");
        QTest::newRow("Claude Code with marketplace") << "claude:writer@anthropic-tools"
                                                      << "writer"
                                                      << "Claude Code · writer@anthropic-tools"
                                                      << ".claude/settings.json"
                                                      << "anthropic-tools"
                                                      << "已启用";
        QTest::newRow("Codex without marketplace") << "codex:notes"
                                                   << "notes"
                                                   << "Codex · notes"
                                                   << ".codex/config.toml" << QString() << "已禁用";
    }

    void detailShowsTheSelectedPlugin() {
        QFETCH(QString, pluginID);
        QFETCH(QString, name);
        QFETCH(QString, subtitle);
        QFETCH(QString, file);
        QFETCH(QString, marketplace);
        QFETCH(QString, switchLabel);
        QVERIFY(TestSupport::writeFile(fixture->path(".codex/config.toml"), codexConfig({{"notes", false}})));
        QVERIFY(TestSupport::writeFile(fixture->path(".claude/settings.json"),
                                       claudeSettings({{"writer@anthropic-tools", true}})));
        SkillsStore& store = fixture->make();
        WindowState state(&store);
        state.setSelectedPluginID(pluginID);
        PluginDetailView view(&store, &state);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        QVERIFY(!showsEmptyState(&view));
        QCOMPARE(view.windowTitle(), name);
        QCOMPARE(labelText(&view, "pluginName"), name);
        QCOMPARE(labelText(&view, "pluginSubtitle"), subtitle);
        QCOMPARE(labelText(&view, "configHeading"), QString("配置文件路径"));
        QCOMPARE(labelText(&view, "configPath"), fixture->path(file));
        QCOMPARE(labelText(&view, "pluginSwitchLabel"), switchLabel);
        QCOMPARE(child<ToggleSwitch>(&view, "pluginSwitch")->isChecked(), switchLabel == "已启用");
        QCOMPARE(child<QWidget>(&view, "marketplaceBlock")->isVisible(), !marketplace.isEmpty());
        if (!marketplace.isEmpty()) {
            QCOMPARE(labelText(&view, "marketplaceHeading"), QString("来源市场"));
            QCOMPARE(labelText(&view, "marketplace"), marketplace);
        }

        QTest::mouseClick(child<QPushButton>(&view, "revealConfigButton"), Qt::LeftButton);
        QCOMPARE(fixture->platform.revealedPaths, QList<QStringList>{{fixture->path(file)}});

        // The switch writes through the store and then shows what the file says.
        QTest::mouseClick(child<ToggleSwitch>(&view, "pluginSwitch"), Qt::LeftButton);
        QCOMPARE(child<ToggleSwitch>(&view, "pluginSwitch")->isChecked(), switchLabel != "已启用");
        QCOMPARE(labelText(&view, "pluginSwitchLabel"), QString(switchLabel == "已启用" ? "已禁用" : "已启用"));
        QCOMPARE(state.selectedPlugin()->isEnabled, switchLabel != "已启用");
    }

    void detailFallsBackWhenThePluginDisappears() {
        QVERIFY(TestSupport::writeFile(fixture->path(".codex/config.toml"), codexConfig({{"notes@m", true}})));
        SkillsStore& store = fixture->make();
        WindowState state(&store);
        state.setSelectedPluginID("codex:notes@m");
        PluginDetailView view(&store, &state);
        QVERIFY(!showsEmptyState(&view));

        QVERIFY(TestSupport::writeFile(fixture->path(".codex/config.toml"), codexConfig({})));
        store.reload();
        QVERIFY(showsEmptyState(&view));
        auto* panel = child<EmptyStatePanel>(&view, "emptyState");
        QCOMPARE(panel->title(), QString("请选择一个插件"));
        QCOMPARE(panel->description(), QString("从左侧列表选择插件以查看配置文件与开关状态"));
    }
};

QTEST_MAIN(TestPluginViews)
#include "tst_pluginviews.moc"
