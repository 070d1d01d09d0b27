#pragma once

#include <QList>
#include <QWidget>

// Buttons side by side while the row is wide enough, wrapping onto further lines when it is not, so a narrow
// column never cuts one off. Only as wide at least as its widest button; its height follows its width.
class WrappingButtonRow final : public QWidget {
    Q_OBJECT

public:
    explicit WrappingButtonRow(QWidget* parent = nullptr);

    void addWidget(QWidget* widget);
    int spacing() const { return m_spacing; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Places the shown widgets for `width` (or only measures, when `apply` is false); returns the height used.
    int arrange(int width, bool apply) const;

    QList<QWidget*> m_widgets;
    int m_spacing = 8;
};
