#include "window/markdown/MarkdownTextLabel.h"

#include "window/markdown/MarkdownInline.h"

#include <QFontMetrics>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <iterator>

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
    const int width = preferredWidth(font()) + contentsMargins().left() + contentsMargins().right();
    return {width, heightForWidth(width)};
}

int MarkdownTextLabel::preferredWidth(const QFont& font) {
    return QFontMetrics(font).averageCharWidth() * 60;
}

QSize MarkdownTextLabel::minimumSizeHint() const {
    if (!wordWrap())
        return QLabel::minimumSizeHint();
    const QMargins margins = contentsMargins();
    return {fontMetrics().averageCharWidth() * 4 + margins.left() + margins.right(),
            fontMetrics().lineSpacing() + margins.top() + margins.bottom()};
}

int MarkdownTextLabel::heightForWidth(int width) const {
    // Layouts ask for the same few widths many times (the column's, and the preferred width of `sizeHint`, in turn)
    // and each answer lays out the whole text again: a few answers are kept.
    const QMargins margins = contentsMargins();
    const bool wrap = wordWrap();
    for (const CachedHeight& cached : m_cachedHeights) {
        if (cached.width == width && cached.wordWrap == wrap && cached.margins == margins)
            return cached.height;
    }
    const int height = QLabel::heightForWidth(width);
    m_cachedHeights[m_nextCachedHeight] = {width, height, wrap, margins};
    m_nextCachedHeight = (m_nextCachedHeight + 1) % int(std::size(m_cachedHeights));
    return height;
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
    // The document lays itself out only when asked for a size; before that its first block has no lines, and a
    // code font taller than the body's would go unnoticed.
    document.size();
    const QTextLayout* layout = document.firstBlock().layout();
    if (!layout || layout->lineCount() == 0)
        return margins.top() + fontMetrics().ascent();
    const QTextLine line = layout->lineAt(0);
    return margins.top() + qRound(layout->position().y() + line.y() + line.ascent());
}
