#pragma once

#include <QLabel>

// A label showing one block's inline Markdown: wraps, can be selected and copied, and opens only the links
// MarkdownInline accepts.
class MarkdownTextLabel final : public QLabel {
    Q_OBJECT

public:
    // extraLineSpacing is added between wrapped lines, in pixels.
    MarkdownTextLabel(const QString& markdownText, const QFont& font, int extraLineSpacing = 0,
                      QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

    // The distance from the label's top to the baseline of the first line of text, laid out `width` wide.
    int firstBaseline(int width) const;

private:
    mutable int m_cachedWidth = -1;
    mutable int m_cachedHeight = 0;
    mutable bool m_cachedWordWrap = false;
    mutable QMargins m_cachedMargins;
};
