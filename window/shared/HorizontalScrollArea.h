#pragma once

#include <QScrollArea>

#include <functional>

// Shows a fixed-size content widget at its natural size and scrolls it sideways when the column is narrower.
// Its height is the content's, plus the scroll bar only while one is needed, so it sits in a vertical stack
// like any other block and never scrolls vertically. The wheel with Shift held scrolls it sideways.
class HorizontalScrollArea final : public QScrollArea {
    Q_OBJECT

public:
    explicit HorizontalScrollArea(QWidget* content, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Content that can narrow itself (a table whose cells wrap) is asked to fit each new width first, and
    // answers with its size for that width; only what still does not fit scrolls.
    void setContentFitter(std::function<QSize(int width)> fitter);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    bool needsScrollBar(int width) const;

    bool m_showsScrollBar = false;
    std::function<QSize(int width)> m_fitter;
};
