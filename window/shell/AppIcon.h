#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

// The application's mark: a rounded frame with the "link" symbol in it. The tray gets a monochrome drawing in
// the palette's text colour (redrawn when the palette changes); the window and the desktop use the same mark
// as a bundled picture.
namespace AppIcon {

inline constexpr int menuBarIconSize = 18;

// The mark drawn at `size` × `size` device-independent pixels in `color`. Without a symbol, only the frame.
QPixmap menuBarImage(const QColor& color, const QIcon& symbol, int size = menuBarIconSize,
                     qreal devicePixelRatio = 1.0);

// The tray icon: the mark in `color` at the sizes tray hosts ask for, with the theme's "link" symbol.
QIcon menuBarIcon(const QColor& color);

// The window icon: the same mark as the installed desktop icon.
QIcon windowIcon();

} // namespace AppIcon
