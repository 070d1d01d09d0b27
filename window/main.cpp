#include "window/shell/CorvalaApp.h"

// The `corvala-window` executable: the desktop app. `corvala` without a command starts this one.
int main(int argc, char* argv[]) {
    return CorvalaApp::run(argc, argv);
}
