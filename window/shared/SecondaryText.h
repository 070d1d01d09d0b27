#pragma once

class QPalette;
class QWidget;

// Dimmed text that stays dimmed when the palette changes (light and dark themes): a widget marked here gets the
// secondary colour of the palette it sits in, and `refresh` colours every marked widget again from its root.
namespace SecondaryText {

void apply(QWidget* widget, const QPalette& palette);
// For a root's palette change; the marked widgets below it take the secondary colour of the root's palette.
void refresh(QWidget* root);

} // namespace SecondaryText
