#pragma once

#include "PlatformServices.h"

#include <QList>
#include <QStringList>

#include <optional>

// Answers folder choosers from a queue prepared by the test (a path, or nothing for "cancelled") and records
// every request, so a test can drive the store's pick-… actions and check what the user would have seen.
// An empty queue answers as a cancel.
class ScriptedPlatformServices final : public PlatformServices {
public:
    QList<std::optional<QString>> chooserAnswers; // answered front first
    QList<FolderChooserRequest> chooserRequests;
    QList<QStringList> revealedPaths;
    QStringList terminalDirectories;

    std::optional<QString> chooseDirectory(const FolderChooserRequest& request) override {
        chooserRequests.append(request);
        return chooserAnswers.isEmpty() ? std::nullopt : chooserAnswers.takeFirst();
    }
    bool revealInFileManager(const QStringList& paths) override {
        revealedPaths.append(paths);
        return true;
    }
    bool openTerminal(const QString& directory) override {
        terminalDirectories.append(directory);
        return true;
    }
};
