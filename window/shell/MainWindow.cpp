#include "window/shell/MainWindow.h"

#include "store/SkillsStore.h"
#include "window/shell/MainSplitView.h"
#include "window/shell/WindowState.h"

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QShortcut>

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

void MainWindow::centerOnScreen() {
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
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
