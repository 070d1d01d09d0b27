#include "tests/store/StoreFixture.h"
#include "window/shell/MainSplitView.h"
#include "window/shell/MainWindow.h"
#include "window/shell/SidebarView.h"
#include "window/shell/WindowState.h"

#include <QApplication>
#include <QScreen>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The window on a 1600×1000 screen at 150 %, as a laptop shows it: it must open inside the screen's available area,
// remember where the user put it and how wide they made the columns, and come back only where that still fits.
class WindowLayoutTest : public QObject {
    Q_OBJECT

private:
    static QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    static std::unique_ptr<MainWindow> opened(SkillsStore* store) {
        auto window = std::make_unique<MainWindow>(store);
        window->restoreLayout();
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            qWarning("window not exposed");
        QApplication::processEvents();
        return window;
    }

private slots:
    void screenIsScaled() {
        // What the rows below rely on: the screen in logical pixels is smaller than the window's default size.
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.5);
        QVERIFY(available().width() < MainWindow::defaultSize.width());
        QVERIFY(available().height() < MainWindow::defaultSize.height());
    }

    void opensInsideTheScreen_data() {
        QTest::addColumn<QRect>("saved"); // invalid: nothing saved
        QTest::addColumn<bool>("restoredAsSaved");

        QTest::newRow("first start") << QRect() << false;
        QTest::newRow("saved and still fits") << QRect(40, 10, 980, 640) << true;
        QTest::newRow("saved on a screen that is gone") << QRect(2200, 40, 980, 600) << false;
        QTest::newRow("saved larger than this screen") << QRect(0, 0, 1500, 900) << false;
        QTest::newRow("saved half off the edge") << QRect(-400, 200, 980, 600) << false;
    }

    void opensInsideTheScreen() {
        QFETCH(QRect, saved);
        QFETCH(bool, restoredAsSaved);
        StoreFixture fixture;
        if (saved.isValid())
            fixture.settings.setValue("window/geometry", saved);
        auto window = opened(&fixture.make());

        QTRY_VERIFY2(available().contains(window->frameGeometry()),
                     qPrintable(QString("%1,%2 %3x%4")
                                    .arg(window->frameGeometry().x())
                                    .arg(window->frameGeometry().y())
                                    .arg(window->frameGeometry().width())
                                    .arg(window->frameGeometry().height())));
        if (restoredAsSaved)
            QCOMPARE(window->geometry(), saved);
        // The sidebar and the switches of the detail column are on the screen too.
        MainSplitView* split = window->splitView();
        for (QWidget* part : {static_cast<QWidget*>(split->sidebar()), split->detailColumn()}) {
            const QRect onScreen(part->mapToGlobal(QPoint(0, 0)), part->size());
            QVERIFY2(available().contains(onScreen), part->metaObject()->className());
        }
    }

    void remembersSizePlaceAndColumns() {
        StoreFixture fixture;
        SkillsStore* store = &fixture.make();
        const QRect chosen(30, 12, 1000, 640);
        int sidebarWidth = 0;
        int listWidth = 0;
        {
            auto window = opened(store);
            window->setGeometry(chosen);
            QApplication::processEvents();
            QSplitter* splitter = window->splitView()->splitter();
            QList<int> sizes = splitter->sizes();
            sizes[0] = MainSplitView::sidebarMaximumWidth - 10;
            sizes[1] = 400;
            splitter->setSizes(sizes);
            // What a drag of the handle reports.
            emit splitter->splitterMoved(sizes[0], 1);
            sidebarWidth = splitter->sizes().value(0);
            listWidth = splitter->sizes().value(1);
            window->close();
        }
        fixture.settings.sync();
        QCOMPARE(fixture.settings.value("window/geometry").toRect(), chosen);

        auto window = opened(store);
        QCOMPARE(window->geometry(), chosen);
        QTRY_COMPARE(window->splitView()->splitter()->sizes().value(0), sidebarWidth);
        QCOMPARE(window->splitView()->splitter()->sizes().value(1), listWidth);

        // Another screen keeps its own list width; the skills list gets its own back on return.
        window->state()->setSelectedSidebarItem(SidebarSelection::plugins());
        QApplication::processEvents();
        window->state()->setSelectedSidebarItem(SidebarSelection::all());
        QApplication::processEvents();
        QCOMPARE(window->splitView()->splitter()->sizes().value(1), listWidth);
    }
};

int main(int argc, char** argv) {
    // The screen has to exist before the application does: a 1600×1000 screen at 150 %.
    QTemporaryDir directory;
    const QString config = directory.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1600, "height": 1000,
                       "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})") < 0)
        return 2;
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toUtf8());
    qputenv("QT_SCALE_FACTOR", "1.5");
    QApplication app(argc, argv);
    WindowLayoutTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowlayout.moc"
