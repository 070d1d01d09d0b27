#pragma once

#include "store/PlatformServices.h"

#include <QList>
#include <QPair>
#include <QProcessEnvironment>
#include <QStringList>

// The desktop's own folder chooser, file manager and terminal behind the store's seam.
class DesktopPlatformServices final : public PlatformServices {
public:
    std::optional<QString> chooseDirectory(const FolderChooserRequest& request) override;
    // Asks the session's file manager over D-Bus to show the items selected; when it cannot be reached, the
    // folder of the first item is opened instead. Answers at once: the call itself goes on in the background.
    bool revealInFileManager(const QStringList& paths, std::function<void()> failedLater) override;
    bool openTerminal(const QString& directory) override;

    static void copyToClipboard(const QString& text);

    struct TerminalCommand {
        QString program;
        QStringList arguments;
        friend bool operator==(const TerminalCommand&, const TerminalCommand&) = default;
    };
    // The terminals to try, in order, for a window whose working directory is `directory`.
    static QList<TerminalCommand> terminalCommands(const QString& directory, const QProcessEnvironment& environment);
};
