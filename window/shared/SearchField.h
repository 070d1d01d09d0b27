#pragma once

#include <QLineEdit>

// The search field of a list's toolbar: a find icon, a clear button, and Esc that empties it. Esc in an empty
// field goes on to whatever else listens for it (a dialog, the window).
class SearchField final : public QLineEdit {
    Q_OBJECT

public:
    explicit SearchField(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
