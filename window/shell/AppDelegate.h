#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// What the desktop does with the application as a whole: bring it to the front at launch and whenever the main
// window is asked for.
class AppDelegate final : public QObject {
    Q_OBJECT

public:
    explicit AppDelegate(QObject* parent = nullptr)
        : QObject(parent) {}

    void setMainWindow(QWidget* window) { m_mainWindow = window; }

    // The launch is done: an ordinary application with its window in front and the keyboard focus.
    void applicationDidFinishLaunching();
    // Shows the main window (the same one, with all its state), lifts it above other windows and activates it.
    void activate();

private:
    QPointer<QWidget> m_mainWindow;
};
