#pragma once

// `corvala` without a command is the desktop app, which lives in an executable of its own beside this one
// (`corvala-window`), so the command line never loads the window's libraries.
namespace WindowLauncher {

// Replaces this process with the window executable from the folder this executable really sits in (links
// followed), with the same arguments. Returns only when that fails, after saying why on standard error: 127 when
// there is no window executable, 126 when it cannot be started.
int exec(int argc, char** argv);

} // namespace WindowLauncher
