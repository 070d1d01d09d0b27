#pragma once

#include "store/SkillsStore.h"
#include "window/shell/WindowState.h"

#include <QString>

// The market's answers, staged without a network: the store keeps these setters to itself and lets this tool in.
struct RegistryStaging {
    static void setSkills(SkillsStore& store, const QList<RegistrySkillItem>& items) { store.setRegistrySkills(items); }
    static void setErrorMessage(SkillsStore& store, const std::optional<QString>& message) {
        store.setRegistryErrorMessage(message);
    }
    static void setPreviewMarkdown(SkillsStore& store, const QHash<QString, QString>& markdown) {
        store.setRegistryPreviewMarkdown(markdown);
    }
    static void setInstallingIDs(SkillsStore& store, const QSet<QString>& ids) {
        store.setInstallingRegistrySkillIDs(ids);
    }
};

// A made-up home with something on every screen: a repository of several groups under git with uncommitted
// changes, agent links in every state, two projects (one with a mount), and plugin files of both providers.
// Add what a new screen needs to show here.
namespace ScreenshotFixture {

// Writes the files; `home` is HOME for the run and empty at first.
void build(const QString& home);

// What is easiest done through the running store (projects and mounts, a registry list with a cached preview).
void populate(SkillsStore& store, WindowState& state, const QString& home);

} // namespace ScreenshotFixture
