#include "cli/Interrupts.h"

#include "core/base/BoundedProcess.h"

#include <csignal>

namespace Interrupts {

namespace {

volatile std::sig_atomic_t receivedSignal = 0;

void restoreDefault(int signal) {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

// Only async-signal-safe work here: remember, end the children, step aside for the next signal.
void onSignal(int signal) {
    if (receivedSignal == 0)
        receivedSignal = signal;
    BoundedProcess::endAll();
    restoreDefault(signal);
}

} // namespace

void install() {
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

int received() {
    return receivedSignal;
}

} // namespace Interrupts
