#pragma once

#include <QColor>
#include <QRectF>
#include <QTimer>
#include <QWidget>

class QPainter;

// A small indeterminate progress indicator: a ring of fading ticks that turns while the widget is visible.
// List delegates that cannot host a widget draw the same frame with `paint` and repaint on their own timer.
class ActivitySpinner final : public QWidget {
    Q_OBJECT

public:
    explicit ActivitySpinner(QWidget* parent = nullptr, int diameter = 16);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // One frame, its phase taken from a steady clock so every spinner on screen turns in step.
    static void paint(QPainter* painter, const QRectF& rect, const QColor& color);
    // How often a spinner needs a new frame.
    static constexpr int frameInterval = 80;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_diameter;
    QTimer m_timer;
};
