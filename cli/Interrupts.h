#pragma once

// SIGINT, SIGTERM and SIGHUP during a command: the running children (a clone, a push) are ended at once, the
// action then fails and unwinds the normal way (a temporary clone is removed on every way out), and the program
// exits with 128 + the signal number. A second signal finds the default action again and ends the program.
namespace Interrupts {

void install();
// The first signal received since install(), or 0.
int received();

} // namespace Interrupts
