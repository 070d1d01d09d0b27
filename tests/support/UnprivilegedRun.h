#pragma once

// Root reads, searches and writes whatever a test has made unreadable, so a test of how unreadable entries are
// handled proves nothing when the suite runs as root (as it does in many containers). Such a test starts with
// `CORVALA_RERUN_UNPRIVILEGED()`: as root, the current test function (with its data row) runs again in a child
// process as the user nobody, the child's verdict becomes this test's, and the test function returns; as any other
// user the test simply goes on.
//
// The child runs a copy of the test binary from a fresh folder that everybody may search and execute, with TMPDIR
// and HOME in a world-writable folder beside it, so neither the build tree nor $TMPDIR has to be reachable for
// nobody (a checkout under /root is not). The test is skipped only when no child can start as nobody: root may not
// change its user here, or no candidate folder lets programs run.
namespace UnprivilegedRun {

// True when this process ignores file modes, so the test must run again as nobody.
bool needed();

// Runs the current test function and data row again as nobody and reports the child's pass, failure or skip
// through QTest. Call only from a test function, and return right after it.
void rerunCurrentTest();

} // namespace UnprivilegedRun

#define CORVALA_RERUN_UNPRIVILEGED()                                                                                   \
    do {                                                                                                               \
        if (UnprivilegedRun::needed()) {                                                                               \
            UnprivilegedRun::rerunCurrentTest();                                                                       \
            return;                                                                                                    \
        }                                                                                                              \
    } while (false)
