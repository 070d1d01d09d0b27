#pragma once

#include <QLabel>
#include <QMargins>

// A label showing one block's inline Markdown: wraps, can be selected and copied, and opens only the links
// MarkdownInline accepts.
class MarkdownTextLabel final : public QLabel {
    Q_OBJECT

public:
    // extraLineSpacing is added between wrapped lines, in pixels.
    MarkdownTextLabel(const QString& markdownText, const QFont& font, int extraLineSpacing = 0,
                      QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // The width `sizeHint` asks for, without margins: about sixty characters of `font`.
    static int preferredWidth(const QFont& font);
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

    // The distance from the label's top to the baseline of the first line of text, laid out `width` wide.
    int firstBaseline(int width) const;

private:
    struct CachedHeight {
        int width = -1;
        int height = 0;
        bool wordWrap = false;
        QMargins margins;
    };
    mutable CachedHeight m_cachedHeights[6];
    mutable int m_nextCachedHeight = 0;
};
