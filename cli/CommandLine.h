#pragma once

// The terminal front end of Corvala: `corvala <command> …` drives the same store as the window, prints, and
// exits; `corvala` alone starts the desktop app.
namespace CommandLine {

// True when the arguments ask for the command line rather than the window. Qt's own single-dash window options
// (-platform, -style…) still go to the desktop app.
bool wantsCommandLine(int argc, char** argv);

// Builds a QCoreApplication (no display needed), runs the command and returns the exit status: 0 done, 1 the
// action failed (for a batch: at least one skill failed; the others were done), 2 the command line was wrong.
int run(int argc, char** argv);

} // namespace CommandLine
