#include "MarkdownTextLabel.h"

#include "MarkdownInline.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

MarkdownTextLabel::MarkdownTextLabel(const QString& markdownText, const QFont& font, int extraLineSpacing,
                                     QWidget* parent)
    : QLabel(parent) {
    setFont(font);
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeading | Qt::AlignTop);
    // Keyboard selection would put every block into the tab order; a click gives focus, so Ctrl+C still works.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    setOpenExternalLinks(false);
    connect(this, &QLabel::linkActivated, this, [](const QString& address) { MarkdownInline::openLink(address); });

    QString html = MarkdownInline::inlineText(markdownText);
    if (extraLineSpacing > 0) {
        html = QStringLiteral("<div style=\"line-height:%1px; -qt-line-height-type:line-distance\">")
                   .arg(extraLineSpacing) +
               html + QStringLiteral("</div>");
    }
    setText(html);
}

QSize MarkdownTextLabel::sizeHint() const {
    if (!wordWrap())
        return QLabel::sizeHint();
    const int width = fontMetrics().averageCharWidth() * 60 + contentsMargins().left() + contentsMargins().right();
    return {width, heightForWidth(width)};
}

QSize MarkdownTextLabel::minimumSizeHint() const {
    if (!wordWrap())
        return QLabel::minimumSizeHint();
    const QMargins margins = contentsMargins();
    return {fontMetrics().averageCharWidth() * 4 + margins.left() + margins.right(),
            fontMetrics().lineSpacing() + margins.top() + margins.bottom()};
}

int MarkdownTextLabel::heightForWidth(int width) const {
    // Layouts ask for the same width many times and each answer lays out the whole text again.
    const QMargins margins = contentsMargins();
    if (width != m_cachedWidth || wordWrap() != m_cachedWordWrap || margins != m_cachedMargins) {
        m_cachedHeight = QLabel::heightForWidth(width);
        m_cachedWidth = width;
        m_cachedWordWrap = wordWrap();
        m_cachedMargins = margins;
    }
    return m_cachedHeight;
}

int MarkdownTextLabel::firstBaseline(int width) const {
    const QMargins margins = contentsMargins();
    // Only a code span brings a second font into a line; without one the first line is the label's own font.
    if (!text().contains(QLatin1String("font-family")))
        return margins.top() + fontMetrics().ascent();
    // Laid out the way the label lays out its own copy of the text.
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(font());
    document.setHtml(text());
    document.setTextWidth(std::max(1, width - margins.left() - margins.right()));
    const QTextLayout* layout = document.firstBlock().layout();
    if (!layout || layout->lineCount() == 0)
        return margins.top() + fontMetrics().ascent();
    const QTextLine line = layout->lineAt(0);
    return margins.top() + qRound(layout->position().y() + line.y() + line.ascent());
}
