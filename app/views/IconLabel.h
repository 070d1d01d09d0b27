#pragma once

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
    // Dims the text (the icon is drawn as the theme made it).
    void setTextColor(const QColor& color);
    void setElideMode(Qt::TextElideMode mode);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateIcon();
    void updateText();

    QString m_iconName;
    QString m_text;
    Qt::TextElideMode m_elideMode = Qt::ElideNone;
    QLabel* m_icon;
    QLabel* m_label;
};
