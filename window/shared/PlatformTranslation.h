#pragma once

// The interface's texts are written in Chinese as they read on macOS, naming the Finder and the Mac. Other desktops
// get their own words for exactly those texts from a translation built into the program.
namespace PlatformTranslation {

// Installs that translation into the running application (nothing on macOS). Call it once, after the application
// object exists and before any window is built; texts are translated when they are made.
bool install();

} // namespace PlatformTranslation
