#pragma once

#include "MarkdownBlocks.h"

#include <QWidget>

class QVBoxLayout;

// Renders a SKILL.md text as a stack of blocks: headings, paragraphs, list items, quotes, tables, code and
// dividers. It has no scrolling of its own; the screen that shows it puts it in a scroll area. All text can be
// selected and copied.
class MarkdownPreviewView final : public QWidget {
    Q_OBJECT

public:
    using Block = MarkdownBlock;

    explicit MarkdownPreviewView(const QString& markdown = QString(), QWidget* parent = nullptr);

    const QString& markdown() const { return m_markdown; }
    void setMarkdown(const QString& markdown);

    // The widget showing one block, styled from the application font and the given palette.
    static QWidget* renderBlock(const Block& block, const QPalette& palette);

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void scheduleRebuild();

    QString m_markdown;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_layout = nullptr;
    bool m_rebuildScheduled = false;
};
