#include "editor/panels/TextField.h"

#include <QKeyEvent>

namespace lattiscope::editor {

TextField::TextField(QWidget* parent) : QLineEdit(parent) {}

bool TextField::event(QEvent* event) {
    // Claiming the override turns a would-be shortcut into a plain key press for the field.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void TextField::keyPressEvent(QKeyEvent* event) {
    QLineEdit::keyPressEvent(event);
    event->accept();
}

SearchField::SearchField(QWidget* parent) : TextField(parent) {
    setObjectName("search");
    setPlaceholderText("Search");
    setFixedHeight(24);
    setClearButtonEnabled(true);
}

} // namespace lattiscope::editor
