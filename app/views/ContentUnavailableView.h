#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

// The centred panel a screen shows instead of its content when there is nothing to show: a large icon, a title,
// a description and optionally a few buttons under them.
class ContentUnavailableView final : public QWidget {
    Q_OBJECT

public:
    ContentUnavailableView(const QString& iconName, const QString& title, const QString& description,
                           QWidget* parent = nullptr);

    QString title() const;
    QString description() const;
    void setTitle(const QString& title);
    void setDescription(const QString& description);

    // Adds a button below the description; `prominent` gives it the accent fill of a primary action.
    QPushButton* addButton(const QString& text, const QString& objectName, bool prominent = true);

private:
    QLabel* m_title;
    QLabel* m_description;
    QVBoxLayout* m_buttons;
};
