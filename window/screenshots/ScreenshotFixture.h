#pragma once

#include "store/SkillsStore.h"
#include "window/shell/WindowState.h"

#include <QString>

// A made-up home with something on every screen: a repository of several groups under git with uncommitted
// changes, agent links in every state, two projects (one with a mount), and plugin files of both providers.
// Add what a new screen needs to show here.
namespace ScreenshotFixture {

// Writes the files; `home` is HOME for the run and empty at first.
void build(const QString& home);

// What is easiest done through the running store (projects and mounts, a registry list with a cached preview).
void populate(SkillsStore& store, WindowState& state, const QString& home);

} // namespace ScreenshotFixture
