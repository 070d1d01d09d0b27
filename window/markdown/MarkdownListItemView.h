#pragma once

#include <QWidget>

class QLabel;
class MarkdownTextLabel;

// One list item: the marker ("•" or "12.") in a narrow column and the item's text beside it. The marker sits on
// the baseline of the text's first line, which an inline code span at its start moves down.
class MarkdownListItemView final : public QWidget {
    Q_OBJECT

public:
    MarkdownListItemView(const QString& marker, const QString& markdownText, const QPalette& palette,
                         QWidget* parent = nullptr);

    QLabel* marker() const { return m_marker; }
    MarkdownTextLabel* text() const { return m_text; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void alignMarker();

    QLabel* m_marker;
    MarkdownTextLabel* m_text;
};
