#pragma once

#include <QLabel>

// One line of text, usually a path, shortened in the middle when the label is too narrow: both the start and the
// name at the end stay readable. The whole text is the tooltip and what `fullText()` returns.
class ElidedPathLabel final : public QLabel {
    Q_OBJECT

public:
    explicit ElidedPathLabel(QWidget* parent = nullptr);

    const QString& fullText() const { return m_fullText; }
    void setFullText(const QString& text);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateElidedText();
    int lineHeight() const;

    QString m_fullText;
};
