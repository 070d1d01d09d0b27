#include "window/markdown/MarkdownListItemView.h"

#include "window/markdown/MarkdownTextLabel.h"
#include "window/shared/Style.h"

#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

MarkdownListItemView::MarkdownListItemView(const QString& marker, const QString& markdownText, const QPalette& palette,
                                           QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("listItem"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 0, 0);
    layout->setSpacing(8);

    const QFont body = Style::font(Style::TextStyle::body);
    m_marker = new QLabel(marker, this);
    m_marker->setObjectName(QStringLiteral("listMarker"));
    m_marker->setTextFormat(Qt::PlainText);
    m_marker->setFont(body);
    m_marker->setMinimumWidth(16);
    m_marker->setAlignment(Qt::AlignTrailing | Qt::AlignTop);
    m_marker->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Style::setTextColor(m_marker, Style::secondary(palette));

    m_text = new MarkdownTextLabel(markdownText, body, 2, this);
    layout->addWidget(m_marker, 0, Qt::AlignTop);
    layout->addWidget(m_text, 1, Qt::AlignTop);
    alignMarker();
}

void MarkdownListItemView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Which words share the first line depends on the width.
    alignMarker();
}

void MarkdownListItemView::alignMarker() {
    const int width = m_text->width() > 0 && m_text->isVisible() ? m_text->width() : m_text->sizeHint().width();
    const int drop = std::max(0, m_text->firstBaseline(width) - m_marker->fontMetrics().ascent());
    QMargins margins = m_marker->contentsMargins();
    if (margins.top() == drop)
        return;
    margins.setTop(drop);
    m_marker->setContentsMargins(margins);
}
