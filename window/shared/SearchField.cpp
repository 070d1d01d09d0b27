#include "window/shared/SearchField.h"

#include <QIcon>
#include <QKeyEvent>

SearchField::SearchField(QWidget* parent)
    : QLineEdit(parent) {
    setObjectName(QStringLiteral("searchField"));
    setClearButtonEnabled(true);
    addAction(QIcon::fromTheme(QStringLiteral("edit-find")), QLineEdit::LeadingPosition);
}

void SearchField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !text().isEmpty()) {
        // Typed like the clear button: the list filters through textChanged and the change can be undone.
        selectAll();
        del();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
