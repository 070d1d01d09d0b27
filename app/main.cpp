#include "CorvalaApp.h"

#ifdef CORVALA_HAS_CLI
#include "CommandLine.h"
#endif

// One executable: with a command it is the command line, without one the desktop application.
int main(int argc, char* argv[]) {
#ifdef CORVALA_HAS_CLI
    if (CommandLine::wantsCommandLine(argc, argv))
        return CommandLine::run(argc, argv);
#endif
    return CorvalaApp::run(argc, argv);
}
