#include "window/shared/Style.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QWidget>

namespace Style {

namespace {

qreal scale(TextStyle style) {
    switch (style) {
    case TextStyle::title:
        return 1.7;
    case TextStyle::title2:
        return 1.3;
    case TextStyle::title3:
        return 1.15;
    case TextStyle::headline:
    case TextStyle::body:
        return 1.0;
    case TextStyle::callout:
        return 0.95;
    case TextStyle::subheadline:
        return 0.9;
    case TextStyle::footnote:
    case TextStyle::caption:
        return 0.85;
    case TextStyle::caption2:
        return 0.8;
    }
    return 1.0;
}

void applySize(QFont& font, const QFont& base, TextStyle style) {
    // Some desktops size the application font in pixels; keep whichever unit it uses.
    if (base.pointSizeF() > 0)
        font.setPointSizeF(base.pointSizeF() * scale(style));
    else
        font.setPixelSize(qMax(1, qRound(base.pixelSize() * scale(style))));
}

bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor blend(const QColor& a, const QColor& b, qreal amountOfA) {
    return QColor::fromRgbF(float(a.redF() * amountOfA + b.redF() * (1 - amountOfA)),
                            float(a.greenF() * amountOfA + b.greenF() * (1 - amountOfA)),
                            float(a.blueF() * amountOfA + b.blueF() * (1 - amountOfA)));
}

} // namespace

QFont font(TextStyle style) {
    const QFont base = QGuiApplication::font();
    QFont result = base;
    applySize(result, base, style);
    if (style == TextStyle::headline)
        result.setWeight(QFont::DemiBold);
    return result;
}

QFont monospacedFont(TextStyle style) {
    QFont result = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    result.setStyleHint(QFont::Monospace);
    applySize(result, QGuiApplication::font(), style);
    return result;
}

QColor secondary(const QPalette& palette) {
    return blend(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.55);
}

QColor accent(const QPalette& palette) {
    return palette.color(QPalette::Highlight);
}

QColor separator(const QPalette& palette) {
    return withOpacity(secondary(palette), 0.35);
}

QColor orange(const QPalette& palette) {
    return isDark(palette) ? QColor(0xff, 0x9f, 0x0a) : QColor(0xe0, 0x82, 0x00);
}

QColor green(const QPalette& palette) {
    return isDark(palette) ? QColor(0x30, 0xd1, 0x58) : QColor(0x24, 0xa1, 0x48);
}

QColor red(const QPalette& palette) {
    return isDark(palette) ? QColor(0xff, 0x45, 0x3a) : QColor(0xe0, 0x2f, 0x25);
}

QColor blue(const QPalette& palette) {
    return isDark(palette) ? QColor(0x0a, 0x84, 0xff) : QColor(0x00, 0x7a, 0xff);
}

QColor withOpacity(QColor color, qreal opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QString cssColor(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF());
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

QLabel* plainLabel(const QString& objectName, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace Style
