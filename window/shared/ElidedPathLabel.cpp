#include "window/shared/ElidedPathLabel.h"

#include <QEvent>

ElidedPathLabel::ElidedPathLabel(QWidget* parent)
    : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedPathLabel::setFullText(const QString& text) {
    if (text == m_fullText && !QLabel::text().isEmpty())
        return;
    m_fullText = text;
    setToolTip(text);
    updateElidedText();
    updateGeometry();
}

int ElidedPathLabel::lineHeight() const {
    // Room below the baseline for underscores, which many monospaced fonts draw at the very bottom of the line.
    return fontMetrics().lineSpacing() + 2 + contentsMargins().top() + contentsMargins().bottom();
}

QSize ElidedPathLabel::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 4, lineHeight()};
}

QSize ElidedPathLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(m_fullText) + 2, lineHeight()};
}

void ElidedPathLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    updateElidedText();
}

void ElidedPathLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateElidedText();
}

void ElidedPathLabel::updateElidedText() {
    setText(fontMetrics().elidedText(m_fullText, Qt::ElideMiddle, qMax(0, contentsRect().width())));
}
