#include "cli/CommandLine.h"
#include "cli/WindowLauncher.h"

// The `corvala` executable: the command line, linking Qt Core, Network and Concurrent only, so a command never
// loads and relocates the window's libraries. Without a command it becomes the desktop app beside it.
int main(int argc, char* argv[]) {
    if (CommandLine::wantsCommandLine(argc, argv))
        return CommandLine::run(argc, argv);
    return WindowLauncher::exec(argc, argv);
}
