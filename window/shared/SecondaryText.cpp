#include "window/shared/SecondaryText.h"

#include "window/shared/Style.h"

#include <QLabel>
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

QLabel* sectionHeader(const QString& text, const QString& objectName, QWidget* parent) {
    QFont font = Style::font(Style::TextStyle::subheadline);
    font.setWeight(QFont::DemiBold);
    QLabel* label = Style::plainLabel(objectName, font, parent);
    label->setText(text);
    apply(label, label->palette());
    return label;
}

} // namespace SecondaryText
