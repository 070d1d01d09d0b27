#pragma once

#include "window/markdown/MarkdownBlocks.h"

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

    // A long document shows its first blocks at once and builds the rest in short steps from the event loop, so
    // selecting it never freezes the window. True once every block has its widget.
    bool isComplete() const { return m_nextBlock >= m_blocks.size(); }
    // Builds whatever is left now (printing, tests).
    void finishBuilding();

    // Blocks built before the view first returns to the event loop: more than a tall window shows.
    static constexpr qsizetype firstStepBlocks = 40;
    // How long one later step may build blocks, in milliseconds. The layout and paint that follow the step add to
    // it (more with every block already in the column), so it is kept well below what a user would feel.
    static constexpr qint64 stepBudgetMilliseconds = 6;

signals:
    // Every block has its widget.
    void completed();

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void scheduleRebuild();
    void buildSome(qsizetype maximumBlocks, qint64 budgetMilliseconds);
    void scheduleNextStep();

    QString m_markdown;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QList<Block> m_blocks;
    qsizetype m_nextBlock = 0;
    // Counts rebuilds, so a step scheduled for an older text does nothing.
    quint64 m_generation = 0;
    bool m_rebuildScheduled = false;
};
