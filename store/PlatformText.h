#pragma once

#include <QString>

#include <utility>

// A few texts of the interface name things of macOS: the Finder and the Mac itself. They are written as they read
// there and pass through here, which gives them this desktop's generic words everywhere else.
namespace PlatformText {

inline QString adapted(QString text) {
#ifndef Q_OS_MACOS
    // Longest first; the Latin words take a space on either side in the originals, which the Chinese ones drop.
    static const std::pair<QString, QString> words[] = {
        {QStringLiteral("在 Finder 中显示"), QStringLiteral("在文件管理器中显示")},
        {QStringLiteral("在 Finder 中打开"), QStringLiteral("在文件管理器中打开")},
        {QStringLiteral("Finder"), QStringLiteral("文件管理器")},
        {QStringLiteral("多台 Mac "), QStringLiteral("多台电脑")},
        {QStringLiteral("多台 Mac"), QStringLiteral("多台电脑")},
        {QStringLiteral("新 Mac "), QStringLiteral("新电脑")},
        {QStringLiteral("新 Mac"), QStringLiteral("新电脑")},
    };
    for (const auto& [original, generic] : words)
        text.replace(original, generic);
#endif
    return text;
}

} // namespace PlatformText
