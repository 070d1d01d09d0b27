#include "MarkdownTableView.h"

#include "HorizontalScrollArea.h"
#include "MarkdownTextLabel.h"
#include "Style.h"

#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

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

        QList<QList<MarkdownTextLabel*>> cells;
        cells.append(makeRow(headers, headerFont, 7));
        for (const QStringList& row : rows)
            cells.append(makeRow(row, bodyFont, 6));

        // Each column is as wide as its widest text, up to the limit; wider text wraps.
        const int columnCount = int(headers.size());
        QList<int> columnWidths(columnCount, 0);
        for (const auto& row : cells) {
            for (int column = 0; column < columnCount && column < row.size(); ++column) {
                MarkdownTextLabel* label = row[column];
                label->setWordWrap(false);
                const int natural = label->sizeHint().width();
                columnWidths[column] = qMax(columnWidths[column], qMin(natural, maximumCellWidth()));
            }
        }
        for (int rowIndex = 0; rowIndex < cells.size(); ++rowIndex) {
            const auto& row = cells[rowIndex];
            for (int column = 0; column < columnCount && column < row.size(); ++column) {
                MarkdownTextLabel* label = row[column];
                const int width = columnWidths[column];
                label->setWordWrap(label->sizeHint().width() > width);
                const int height = label->wordWrap() ? label->heightForWidth(width) : label->sizeHint().height();
                label->setFixedSize(width, height);
                m_grid->addWidget(label, rowIndex, column, Qt::AlignLeading | Qt::AlignTop);
            }
        }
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
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollArea);
}
