#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

// A pipe table: a tinted header row, rules between rows, every other body row tinted, all inside a rounded
// outline. Columns grow with their text up to a fixed limit, beyond which the text wraps. In a narrow column the
// cells wrap further, down to their longest words; only a table wider than that scrolls sideways.
class MarkdownTableView final : public QWidget {
    Q_OBJECT

public:
    // Cell text wraps beyond this width, in pixels, not counting the cell's insets.
    static constexpr int maximumCellTextWidth = 320;

    MarkdownTableView(QStringList headers, QList<QStringList> rows, QWidget* parent = nullptr);

    const QStringList& headers() const { return m_headers; }
    const QList<QStringList>& rows() const { return m_rows; }

private:
    QStringList m_headers;
    QList<QStringList> m_rows;
};
