#include "window/markdown/MarkdownPreviewView.h"

#include "window/markdown/CodeBlockView.h"
#include "window/markdown/MarkdownListItemView.h"
#include "window/markdown/MarkdownTableView.h"
#include "window/markdown/MarkdownTextLabel.h"
#include "window/shared/Style.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int blockSpacing = 10;

// The thin coloured bar in front of a quoted line.
class QuoteBar final : public QWidget {
public:
    explicit QuoteBar(QWidget* parent)
        : QWidget(parent) {
        setFixedWidth(3);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 2, 2);
        painter.fillPath(shape, Style::withOpacity(Style::accent(palette()), 0.6));
    }
};

class DividerLine final : public QWidget {
public:
    explicit DividerLine(QWidget* parent)
        : QWidget(parent) {
        setFixedHeight(4 + 1 + 4);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(0, 4, width(), 1), Style::separator(palette()));
    }
};

QWidget* renderHeading(const MarkdownBlock& block) {
    QFont font;
    int spaceAbove = 4;
    switch (block.level) {
    case 1:
        font = Style::font(Style::TextStyle::title2);
        font.setBold(true);
        spaceAbove = 6;
        break;
    case 2:
        font = Style::font(Style::TextStyle::title3);
        font.setBold(true);
        break;
    case 3:
        font = Style::font(Style::TextStyle::headline);
        break;
    default:
        font = Style::font(Style::TextStyle::subheadline);
        font.setBold(true);
        break;
    }
    auto* label = new MarkdownTextLabel(block.text, font);
    label->setObjectName(QStringLiteral("heading%1").arg(block.level));
    label->setContentsMargins(0, spaceAbove, 0, 0);
    return label;
}

QWidget* renderListItem(const MarkdownBlock& block, const QPalette& palette) {
    return new MarkdownListItemView(block.marker, block.text, palette);
}

QWidget* renderQuote(const MarkdownBlock& block, const QPalette& palette) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("blockquote"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(10);
    layout->addWidget(new QuoteBar(row));
    auto* text = new MarkdownTextLabel(block.text, Style::font(Style::TextStyle::body), 0, row);
    Style::setTextColor(text, Style::secondary(palette));
    layout->addWidget(text, 1);
    return row;
}

// The blocks' column. Qt measures a column whose text wraps, when asked for its preferred size, by laying out all of
// its text again at its widest block's preferred width (a long code line's): with a long document that is most of
// the work each time a block is added, for a size that only hints. The hint here is the column's own, and the
// real height always comes from height-for-width at the width the column is given.
class BlockColumn final : public QWidget {
public:
    QSize sizeHint() const override {
        if (!layout())
            return QWidget::sizeHint();
        // No wider than a paragraph's own preferred width, so that measuring at this width asks the paragraphs for
        // a width they have already answered.
        QSize hint = layout()->sizeHint();
        hint.setWidth(qMin(hint.width(), MarkdownTextLabel::preferredWidth(Style::font(Style::TextStyle::body))));
        return hint;
    }
};

} // namespace

MarkdownPreviewView::MarkdownPreviewView(const QString& markdown, QWidget* parent)
    : QWidget(parent)
    , m_markdown(markdown) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    rebuild();
}

void MarkdownPreviewView::setMarkdown(const QString& markdown) {
    if (markdown == m_markdown)
        return;
    m_markdown = markdown;
    rebuild();
}

QWidget* MarkdownPreviewView::renderBlock(const Block& block, const QPalette& palette) {
    switch (block.kind) {
    case Block::Kind::heading:
        return renderHeading(block);
    case Block::Kind::paragraph: {
        auto* label = new MarkdownTextLabel(block.text, Style::font(Style::TextStyle::body), 3);
        label->setObjectName(QStringLiteral("paragraph"));
        return label;
    }
    case Block::Kind::codeBlock:
        return new CodeBlockView(block.language, block.code);
    case Block::Kind::listItem:
        return renderListItem(block, palette);
    case Block::Kind::blockquote:
        return renderQuote(block, palette);
    case Block::Kind::table:
        return new MarkdownTableView(block.headers, block.rows);
    case Block::Kind::divider: {
        auto* line = new DividerLine(nullptr);
        line->setObjectName(QStringLiteral("divider"));
        return line;
    }
    }
    return new QWidget;
}

void MarkdownPreviewView::rebuild() {
    m_rebuildScheduled = false;
    ++m_generation;
    // A fresh container replaces the old one in one step, which is cheaper than removing blocks one by one.
    auto* content = new BlockColumn;
    content->setObjectName(QStringLiteral("markdownContent"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(blockSpacing);

    m_blocks = MarkdownBlocks::parseBlocks(m_markdown);
    m_nextBlock = 0;
    if (m_blocks.isEmpty()) {
        auto* empty = new QLabel(tr("(正文为空)"), content);
        empty->setObjectName(QStringLiteral("emptyLabel"));
        empty->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
        empty->setTextInteractionFlags(Qt::TextSelectableByMouse);
        Style::setTextColor(empty, Style::secondary(palette()));
        layout->addWidget(empty);
    }
    layout->addStretch(1);

    if (m_content) {
        this->layout()->replaceWidget(m_content, content);
        delete m_content;
    } else {
        this->layout()->addWidget(content);
    }
    m_content = content;
    m_layout = layout;
    buildSome(firstStepBlocks, -1);
    if (isComplete())
        emit completed();
    else
        scheduleNextStep();
}

void MarkdownPreviewView::buildSome(qsizetype maximumBlocks, qint64 budgetMilliseconds) {
    if (isComplete())
        return;
    QElapsedTimer clock;
    clock.start();
    const qsizetype end = qMin(m_blocks.size(), m_nextBlock + maximumBlocks);
    // Always at least one block, so every step makes progress.
    const int width = m_content->width();
    do {
        QWidget* block = renderBlock(m_blocks.at(m_nextBlock), palette());
        // Measured now, inside the step's budget: laying out a block's text is most of its cost, and the layout
        // pass that follows the step then finds the answers ready.
        block->sizeHint();
        if (width > 0 && block->hasHeightForWidth())
            block->heightForWidth(width);
        // Before the stretch, which keeps the blocks at the top.
        m_layout->insertWidget(m_layout->count() - 1, block);
        ++m_nextBlock;
    } while (m_nextBlock < end && (budgetMilliseconds < 0 || clock.elapsed() < budgetMilliseconds));
}

void MarkdownPreviewView::scheduleNextStep() {
    QTimer::singleShot(0, this, [this, generation = m_generation] {
        if (generation != m_generation || isComplete())
            return;
        buildSome(m_blocks.size(), stepBudgetMilliseconds);
        if (isComplete())
            emit completed();
        else
            scheduleNextStep();
    });
}

void MarkdownPreviewView::finishBuilding() {
    if (isComplete())
        return;
    buildSome(m_blocks.size(), -1);
    emit completed();
}

void MarkdownPreviewView::scheduleRebuild() {
    if (m_rebuildScheduled)
        return;
    m_rebuildScheduled = true;
    // Deferred: palette and font changes reach many widgets in one pass, and none may vanish during it.
    QTimer::singleShot(0, this, [this] {
        if (m_rebuildScheduled)
            rebuild();
    });
}

void MarkdownPreviewView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        scheduleRebuild();
}
