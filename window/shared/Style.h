#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QLabel;
class QWidget;

// The few text styles and colours the screens share. Sizes follow the application font by a fixed scale and
// colours come from the palette, so views never hard-code either and dark themes work unchanged.
namespace Style {

enum class TextStyle { title, title2, title3, headline, subheadline, body, callout, footnote, caption, caption2 };

// The application font scaled for the style; headline is semibold, the rest regular.
QFont font(TextStyle style);
// The system's fixed-pitch font at the style's size.
QFont monospacedFont(TextStyle style);

// Dimmed text: a blend of the window text and the window, opaque so tints derived from it stay predictable.
QColor secondary(const QPalette& palette);
QColor accent(const QPalette& palette);
// Thin rules between rows and sections.
QColor separator(const QPalette& palette);
QColor orange(const QPalette& palette);
QColor green(const QPalette& palette);
QColor red(const QPalette& palette);
QColor blue(const QPalette& palette);

// The colour with its alpha multiplied by opacity (0 to 1), for tints such as "secondary at 12 %".
QColor withOpacity(QColor color, qreal opacity);
// The colour as a style dialog value, alpha included.
QString cssColor(const QColor& color);
// Colours a label's text only; its other palette roles stay the parent's.
void setTextColor(QWidget* widget, const QColor& color);

// A label in `font` that shows its text as it is, never as rich text.
QLabel* plainLabel(const QString& objectName, const QFont& font, QWidget* parent);

} // namespace Style
