#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

// A small icon theme bundled in the resources, so `QIcon::fromTheme` finds every name the screens use on any
// desktop, also where no theme is installed at all (offscreen, bare window managers). The pictures are
// single-colour; they are drawn in the palette's text colour, so call `install` again when the palette changes.
namespace IconTheme {

// The theme's name, set as the fallback theme (and as the theme itself where the desktop names none).
inline constexpr auto name = "corvala";

// Makes the bundled pictures available in `textColor`. Icons already made from the theme pick up the colour.
void install(const QColor& textColor);

// The names the bundled theme answers.
QStringList bundledNames();

// Registers the compiled-in resources; safe to call more than once.
void initializeResources();

} // namespace IconTheme
