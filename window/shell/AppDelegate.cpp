#include "window/shell/AppDelegate.h"

#include <QWidget>

void AppDelegate::applicationDidFinishLaunching() {
    activate();
}

void AppDelegate::activate() {
    if (!m_mainWindow)
        return;
    if (m_mainWindow->isMinimized())
        m_mainWindow->showNormal();
    else
        m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}
