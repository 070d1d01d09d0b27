#include "window/shell/DesktopPlatformServices.h"

#include "core/fs/Paths.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileDialog>
#include <QProcess>
#include <QUrl>

std::optional<QString> DesktopPlatformServices::chooseDirectory(const FolderChooserRequest& request) {
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // Without the right to create folders the dialog offers no "new folder".
    dialog.setOption(QFileDialog::ReadOnly, !request.canCreateDirectories);
    // The dialog has no place for a message of its own; a chooser that has only a message shows it as its title.
    dialog.setWindowTitle(request.title.isEmpty() ? request.message : request.title);
    if (!request.confirmButtonText.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, request.confirmButtonText);
    dialog.setDirectory(QDir::homePath());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return FileSystem::standardizedPath(dialog.selectedFiles().constFirst());
}

bool DesktopPlatformServices::revealInFileManager(const QStringList& paths, std::function<void()> failedLater) {
    if (paths.isEmpty())
        return false;
    const QUrl folder = QUrl::fromLocalFile(FileSystem::parentPath(FileSystem::standardizedPath(paths.constFirst())));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return QDesktopServices::openUrl(folder);

    QStringList uris;
    for (const QString& path : paths)
        uris.append(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
    // No check for a registered name first: file managers are started by the bus on demand.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), qApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qApp,
                     [folder, failedLater = std::move(failedLater)](QDBusPendingCallWatcher* finished) {
                         if (finished->isError() && !QDesktopServices::openUrl(folder) && failedLater)
                             failedLater();
                         finished->deleteLater();
                     });
    return true;
}

QList<DesktopPlatformServices::TerminalCommand>
DesktopPlatformServices::terminalCommands(const QString& directory, const QProcessEnvironment& environment) {
    QList<TerminalCommand> commands;
    // The user's choice is a program name, never a command line: nothing in it is run through a shell.
    const QString preferred = environment.value(QStringLiteral("TERMINAL")).trimmed();
    if (!preferred.isEmpty())
        commands.append({preferred, {}});
    commands.append({QStringLiteral("x-terminal-emulator"), {}});
    commands.append({QStringLiteral("gnome-terminal"), {QStringLiteral("--working-directory=") + directory}});
    commands.append({QStringLiteral("konsole"), {QStringLiteral("--workdir"), directory}});
    commands.append({QStringLiteral("xfce4-terminal"), {QStringLiteral("--working-directory=") + directory}});
    commands.append({QStringLiteral("kitty"), {QStringLiteral("--directory"), directory}});
    commands.append({QStringLiteral("alacritty"), {QStringLiteral("--working-directory"), directory}});
    commands.append({QStringLiteral("wezterm"), {QStringLiteral("start"), QStringLiteral("--cwd"), directory}});
    commands.append({QStringLiteral("foot"), {QStringLiteral("-D"), directory}});
    commands.append({QStringLiteral("xterm"), {}});
    return commands;
}

bool DesktopPlatformServices::openTerminal(const QString& directory) {
    // Every terminal also gets the directory as its working directory, for those that take no option for it.
    for (const TerminalCommand& command : terminalCommands(directory, QProcessEnvironment::systemEnvironment())) {
        if (QProcess::startDetached(command.program, command.arguments, directory))
            return true;
    }
    return false;
}

void DesktopPlatformServices::copyToClipboard(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}
