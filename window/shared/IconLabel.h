#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QWidget>

class QLabel;

// A text with a small theme icon before it, both in one font and colour: the labels of meta rows and status
// lines. The icon follows the text's size.
class IconLabel final : public QWidget {
    Q_OBJECT

public:
    IconLabel(const QString& iconName, const QString& text, QWidget* parent = nullptr);

    QString text() const;
    QString iconName() const { return m_iconName; }
    void setText(const QString& text);
    void setIconName(const QString& iconName);
    void setTextFont(const QFont& font);
    // Colours the text and the icon alike.
    void setTextColor(const QColor& color);
    void setElideMode(Qt::TextElideMode mode);

    // The icon's picture in one colour: the bundled theme draws in the text colour, and a label dimmed or tinted
    // wants its icon to match.
    static QPixmap tintedPixmap(const QIcon& icon, const QSize& size, const QColor& color, qreal devicePixelRatio);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateIcon();
    void updateText();

    QString m_iconName;
    QString m_text;
    Qt::TextElideMode m_elideMode = Qt::ElideNone;
    QColor m_color;
    QLabel* m_icon;
    QLabel* m_label;
};
