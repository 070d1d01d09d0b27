#include "window/shared/SecondaryText.h"

#include "window/shared/Style.h"

#include <QPalette>
#include <QWidget>

namespace SecondaryText {

namespace {

const char* const marker = "corvalaSecondaryText";

} // namespace

void apply(QWidget* widget, const QPalette& palette) {
    widget->setProperty(marker, true);
    QPalette colours = widget->palette();
    colours.setColor(QPalette::WindowText, Style::secondary(palette));
    widget->setPalette(colours);
}

void refresh(QWidget* root) {
    const QPalette& palette = root->palette();
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (widget->property(marker).toBool())
            apply(widget, palette);
    }
}

} // namespace SecondaryText
