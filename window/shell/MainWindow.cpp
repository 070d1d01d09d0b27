#include "window/shell/MainWindow.h"

#include "store/SkillsStore.h"
#include "window/shell/MainSplitView.h"
#include "window/shell/WindowState.h"

#include <QApplication>
#include <QHideEvent>
#include <QLineEdit>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QWindow>

#include <algorithm>

MainWindow::MainWindow(SkillsStore* store, QWidget* parent)
    : QMainWindow(parent)
    , m_store(store)
    , m_state(new WindowState(store, this))
    , m_splitView(new MainSplitView(store, m_state, this)) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Corvala"));
    setCentralWidget(m_splitView);
    m_splitView->setMinimumSize(minimumContentSize);
    resize(defaultSize);

    auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    find->setObjectName(QStringLiteral("findShortcut"));
    connect(find, &QShortcut::activated, this, &MainWindow::focusSearchField);
    auto* refresh = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    refresh->setObjectName(QStringLiteral("refreshShortcut"));
    connect(refresh, &QShortcut::activated, store, &SkillsStore::reload);
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    quit->setObjectName(QStringLiteral("quitShortcut"));
    connect(quit, &QShortcut::activated, qApp, &QApplication::quit, Qt::QueuedConnection);
}

namespace {

const QString geometryKey = QStringLiteral("geometry");
const QString maximizedKey = QStringLiteral("maximized");

} // namespace

QRect MainWindow::fitted(const QRect& wanted, const QRect& available) {
    QRect rect(wanted.topLeft(), wanted.size().boundedTo(available.size()));
    rect.moveLeft(std::clamp(rect.left(), available.left(), available.right() - rect.width() + 1));
    rect.moveTop(std::clamp(rect.top(), available.top(), available.bottom() - rect.height() + 1));
    return rect;
}

void MainWindow::restoreLayout() {
    AppSettingsStore* settings = m_store->settingsStore();
    const QRect saved = settings->windowValue(geometryKey).toRect();
    // The frame the window manager adds, as far as the platform knows it before the window is shown (many learn it
    // only once it is; what is left over is put right after the first show).
    create();
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    QScreen* screen = saved.isValid() ? QGuiApplication::screenAt(saved.center()) : nullptr;
    if (screen && screen->availableGeometry().contains(saved.marginsAdded(frame))) {
        setGeometry(saved);
    } else {
        screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        const QRect available = screen ? screen->availableGeometry().marginsRemoved(frame) : QRect();
        QRect wanted(QPoint(), defaultSize);
        if (available.isValid()) {
            // A small screen (a laptop at 150 %) still holds the whole window: the content's minimum gives way.
            m_splitView->setMinimumSize(minimumContentSize.boundedTo(available.size()));
            wanted.moveCenter(available.center());
            wanted = fitted(wanted, available);
        }
        setGeometry(wanted);
    }
    if (settings->windowValue(maximizedKey).toBool())
        setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::saveLayout() const {
    QHash<QString, QVariant> values = m_splitView->columnWidthsToSave();
    values.insert(geometryKey, normalGeometry().isValid() ? normalGeometry() : geometry());
    values.insert(maximizedKey, isMaximized());
    m_store->settingsStore()->setWindowValues(values);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_keptInsideScreen || isMaximized())
        return;
    m_keptInsideScreen = true;
    // Only now is the frame the window manager adds known: a title bar pushed past the screen's edge comes back.
    QTimer::singleShot(0, this, [this] {
        QScreen* screen = this->screen();
        if (!screen || isMaximized() || screen->availableGeometry().contains(frameGeometry()))
            return;
        const QRect available = screen->availableGeometry();
        const QSize frame = frameGeometry().size() - size();
        const QRect inside = fitted(frameGeometry(), available);
        // The content's minimum gives way to the frame and the menu bar too.
        const QSize chrome = size() - m_splitView->size();
        m_splitView->setMinimumSize(minimumContentSize.boundedTo(inside.size() - frame - chrome));
        resize(inside.size() - frame);
        move(inside.topLeft());
    });
}

void MainWindow::hideEvent(QHideEvent* event) {
    // Closing only hides the window (the tray keeps the program); quitting hides it too.
    if (!event->spontaneous())
        saveLayout();
    QMainWindow::hideEvent(event);
}

bool MainWindow::focusSearchField() {
    for (QWidget* column : {m_splitView->middleColumn(), m_splitView->detailColumn()}) {
        if (!column)
            continue;
        for (QLineEdit* field : column->findChildren<QLineEdit*>(QStringLiteral("searchField"))) {
            if (field->isVisibleTo(this)) {
                field->setFocus(Qt::ShortcutFocusReason);
                field->selectAll();
                return true;
            }
        }
    }
    return false;
}
