#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What a folder chooser shows. Only directories can be chosen, one at a time.
struct FolderChooserRequest {
    QString title;
    QString confirmButtonText;
    QString message;
    bool canCreateDirectories = false;

    friend bool operator==(const FolderChooserRequest&, const FolderChooserRequest&) = default;
};

// The few desktop services the store's actions need. They sit behind this seam so that the store holds no
// widgets: the desktop shell supplies the real ones, the command line and the tests supply their own.
class PlatformServices {
public:
    virtual ~PlatformServices() = default;

    // Shows a modal folder chooser; the chosen directory's absolute path, or nothing when the user cancelled.
    virtual std::optional<QString> chooseDirectory(const FolderChooserRequest& request) = 0;
    // Opens the file manager with the items selected. False when that could not be started; a file manager is
    // often asked in the background, and when that fails later `failedLater` runs on the calling thread.
    virtual bool revealInFileManager(const QStringList& paths, std::function<void()> failedLater) = 0;
    // Opens a terminal window whose working directory is `directory`. False when none could be started.
    virtual bool openTerminal(const QString& directory) = 0;
};

// For front ends without a desktop (the command line, a headless run): no chooser, no file manager, no terminal.
// Choosing always reads as cancelled and the other two report that they are not available.
class UnavailablePlatformServices final : public PlatformServices {
public:
    std::optional<QString> chooseDirectory(const FolderChooserRequest&) override { return std::nullopt; }
    bool revealInFileManager(const QStringList&, std::function<void()>) override { return false; }
    bool openTerminal(const QString&) override { return false; }
};
