#pragma once

#include "store/PlatformServices.h"

#include <QList>
#include <QStringList>
#include <QTimer>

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
    // As on a desktop without them: the file manager fails after the call has returned, the terminal at once.
    bool hasFileManager = true;
    bool hasTerminal = true;

    std::optional<QString> chooseDirectory(const FolderChooserRequest& request) override {
        chooserRequests.append(request);
        return chooserAnswers.isEmpty() ? std::nullopt : chooserAnswers.takeFirst();
    }
    bool revealInFileManager(const QStringList& paths, std::function<void()> failedLater) override {
        revealedPaths.append(paths);
        if (!hasFileManager)
            QTimer::singleShot(0, std::move(failedLater));
        return true;
    }
    bool openTerminal(const QString& directory) override {
        terminalDirectories.append(directory);
        return hasTerminal;
    }
};
