#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

// A centred message for a column with nothing to show: a large icon, a title, a description and, below them,
// an optional row of buttons.
class EmptyStatePanel final : public QWidget {
    Q_OBJECT

public:
    explicit EmptyStatePanel(QWidget* parent = nullptr);
    // A panel filled in at once; an empty description hides its line.
    static EmptyStatePanel* create(const QString& themeIconName, const QString& title, const QString& description,
                                   QWidget* parent = nullptr);
    // A holder that keeps `panel` at its natural size in its middle, for a column's stack.
    static QWidget* centred(EmptyStatePanel* panel, QWidget* parent);

    void setIconName(const QString& themeIconName);
    void setTitle(const QString& title);
    void setDescription(const QString& description);
    QString title() const;
    QString description() const;
    // Buttons are added left to right, 10 apart, centred under the text.
    void addButton(QWidget* button);
    // Adds the panel's primary action, filled with the accent colour.
    QPushButton* addProminentButton(const QString& text, const QString& objectName);

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateColours();

    QString m_iconName;
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_description;
    QHBoxLayout* m_buttons;
};
