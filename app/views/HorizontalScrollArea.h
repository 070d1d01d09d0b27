#pragma once

#include <QScrollArea>

// Shows a fixed-size content widget at its natural size and scrolls it sideways when the column is narrower.
// Its height is the content's, plus the scroll bar only while one is needed, so it sits in a vertical stack
// like any other block and never scrolls vertically.
class HorizontalScrollArea final : public QScrollArea {
    Q_OBJECT

public:
    explicit HorizontalScrollArea(QWidget* content, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool needsScrollBar(int width) const;

    bool m_showsScrollBar = false;
};
