#pragma once

class QLabel;
class QPalette;
class QString;
class QWidget;

// Dimmed text that stays dimmed when the palette changes (light and dark themes): a widget marked here gets the
// secondary colour of the palette it sits in, and `refresh` colours every marked widget again from its root.
namespace SecondaryText {

void apply(QWidget* widget, const QPalette& palette);
// For a root's palette change; the marked widgets below it take the secondary colour of the root's palette.
void refresh(QWidget* root);
// The dimmed, semi-bold heading of a section of a page (the environment screen, an agent's page).
QLabel* sectionHeader(const QString& text, const QString& objectName, QWidget* parent);

} // namespace SecondaryText
