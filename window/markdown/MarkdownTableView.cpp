#include "window/markdown/MarkdownTableView.h"

#include "window/markdown/MarkdownTextLabel.h"
#include "window/shared/HorizontalScrollArea.h"
#include "window/shared/Style.h"

#include <QGridLayout>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>
#include <numeric>

namespace {

constexpr qreal cornerRadius = 6;
constexpr int horizontalInset = 10;

// The grid itself: cells are labels, while row tints, rules and the outline are painted behind them so they
// span whole rows without widening any column.
class TableGrid final : public QWidget {
public:
    TableGrid(const QStringList& headers, const QList<QStringList>& rows) {
        m_grid = new QGridLayout(this);
        m_grid->setContentsMargins(0, 0, 0, 0);
        m_grid->setHorizontalSpacing(0);
        // The one-pixel gaps between rows hold the rules.
        m_grid->setVerticalSpacing(1);

        QFont headerFont = Style::font(Style::TextStyle::callout);
        headerFont.setWeight(QFont::DemiBold);
        const QFont bodyFont = Style::font(Style::TextStyle::callout);

        m_cells.append(makeRow(headers, headerFont, 7));
        for (const QStringList& row : rows)
            m_cells.append(makeRow(row, bodyFont, 6));

        // Each column is as wide as its widest text, up to the limit, and can narrow down to its longest word.
        const int columnCount = int(headers.size());
        m_naturalWidths.fill(0, columnCount);
        m_minimumWidths.fill(0, columnCount);
        for (const auto& row : std::as_const(m_cells)) {
            for (int column = 0; column < columnCount && column < row.size(); ++column) {
                MarkdownTextLabel* label = row[column];
                label->setWordWrap(false);
                m_cellNaturalWidths.insert(label, label->sizeHint().width());
                const int natural = std::min(m_cellNaturalWidths.value(label), maximumCellWidth());
                m_naturalWidths[column] = std::max(m_naturalWidths[column], natural);
                m_minimumWidths[column] = std::max(m_minimumWidths[column], std::min(longestWordWidth(label), natural));
            }
        }
        for (int rowIndex = 0; rowIndex < m_cells.size(); ++rowIndex) {
            const auto& row = m_cells[rowIndex];
            for (int column = 0; column < columnCount && column < row.size(); ++column)
                m_grid->addWidget(row[column], rowIndex, column, Qt::AlignLeading | Qt::AlignTop);
        }
        fitTo(QWIDGETSIZE_MAX);
    }

    // Lays the columns out for `available` pixels: at their natural widths when they fit, otherwise narrowed
    // towards their longest words in proportion to what each can give. Wider than `available` only when even the
    // longest words do not fit. Returns the grid's size.
    QSize fitTo(int available) {
        const qint64 natural = std::accumulate(m_naturalWidths.cbegin(), m_naturalWidths.cend(), qint64(0));
        const qint64 minimum = std::accumulate(m_minimumWidths.cbegin(), m_minimumWidths.cend(), qint64(0));
        QList<int> widths = m_naturalWidths;
        if (natural > available) {
            const qint64 room = std::max<qint64>(available - minimum, 0);
            const qint64 slack = natural - minimum;
            for (int column = 0; column < widths.size(); ++column) {
                const qint64 give = m_naturalWidths[column] - m_minimumWidths[column];
                widths[column] = m_minimumWidths[column] + int(slack > 0 ? give * room / slack : 0);
            }
        }
        if (widths != m_widths) {
            m_widths = widths;
            m_height = 0;
            for (const auto& row : std::as_const(m_cells)) {
                int rowHeight = 0;
                for (int column = 0; column < widths.size() && column < row.size(); ++column) {
                    MarkdownTextLabel* label = row[column];
                    const int width = widths[column];
                    const bool wrap = m_cellNaturalWidths.value(label) > width;
                    if (label->wordWrap() != wrap)
                        label->setWordWrap(wrap);
                    // Width first: a label measures its height at no less than its minimum width.
                    label->setFixedWidth(width);
                    const int height = label->wordWrap() ? label->heightForWidth(width) : label->sizeHint().height();
                    label->setFixedHeight(height);
                    rowHeight = std::max(rowHeight, height);
                }
                m_height += rowHeight;
            }
            m_height += std::max<int>(int(m_cells.size()) - 1, 0) * m_grid->verticalSpacing();
        }
        return {int(std::accumulate(widths.cbegin(), widths.cend(), qint64(0))), m_height};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor secondary = Style::secondary(palette());
        const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(frame, cornerRadius, cornerRadius);

        painter.save();
        painter.setClipPath(shape);
        const int rowCount = m_grid->rowCount();
        for (int row = 0; row < rowCount; ++row) {
            const QRect cell = m_grid->cellRect(row, 0);
            const QRect band(0, cell.top(), width(), cell.height());
            if (row == 0)
                painter.fillRect(band, Style::withOpacity(secondary, 0.12));
            else if ((row - 1) % 2 == 1)
                painter.fillRect(band, Style::withOpacity(secondary, 0.04));
            if (row + 1 < rowCount)
                painter.fillRect(QRect(0, cell.bottom() + 1, width(), 1), Style::separator(palette()));
        }
        painter.restore();

        painter.setPen(QPen(Style::withOpacity(secondary, 0.20), 1));
        painter.drawPath(shape);
    }

private:
    static int maximumCellWidth() { return MarkdownTableView::maximumCellTextWidth + 2 * horizontalInset; }

    // The widest single word of the cell with its insets: a column narrower than that would cut the word.
    static int longestWordWidth(const MarkdownTextLabel* label) {
        QTextDocument document;
        document.setDocumentMargin(0);
        document.setDefaultFont(label->font());
        document.setHtml(label->text());
        document.setTextWidth(0);
        const QMargins margins = label->contentsMargins();
        return int(std::ceil(document.idealWidth())) + margins.left() + margins.right();
    }

    QList<MarkdownTextLabel*> makeRow(const QStringList& texts, const QFont& font, int verticalInset) {
        QList<MarkdownTextLabel*> row;
        for (const QString& text : texts) {
            auto* label = new MarkdownTextLabel(text, font, 0, this);
            label->setContentsMargins(horizontalInset, verticalInset, horizontalInset, verticalInset);
            row.append(label);
        }
        return row;
    }

    QGridLayout* m_grid = nullptr;
    QList<QList<MarkdownTextLabel*>> m_cells;                 // header row first
    QHash<const MarkdownTextLabel*, int> m_cellNaturalWidths; // on one line
    QList<int> m_naturalWidths;
    QList<int> m_minimumWidths;
    QList<int> m_widths; // as laid out now
    int m_height = 0;
};

} // namespace

MarkdownTableView::MarkdownTableView(QStringList headers, QList<QStringList> rows, QWidget* parent)
    : QWidget(parent)
    , m_headers(std::move(headers))
    , m_rows(std::move(rows)) {
    auto* grid = new TableGrid(m_headers, m_rows);
    grid->setObjectName(QStringLiteral("tableGrid"));
    auto* scrollArea = new HorizontalScrollArea(grid, this);
    scrollArea->setObjectName(QStringLiteral("tableScrollArea"));
    scrollArea->setContentFitter([grid](int width) { return grid->fitTo(width); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollArea);
}
