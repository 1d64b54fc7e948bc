/*
 * Edits a name in place, commits the text once when focus leaves, and then deletes itself. Enter
 * only drops focus, which leads to the commit.
 */
#include "editor/canvas/RenameField.h"

#include <QKeyEvent>

namespace lattiscope::editor {

RenameField::RenameField(const QString& text, QString emptyText, QWidget* parent)
    : QLineEdit(text, parent), emptyText_(std::move(emptyText)) {
    setObjectName("rename-field");
    setFrame(false);
    connect(this, &QLineEdit::textEdited, this, [this](const QString& edited) {
        // Clearing the field puts emptyText back at once, so with a non-empty emptyText the field
        // is never left empty.
        if (edited.isEmpty() && !emptyText_.isEmpty()) setText(emptyText_);
    });
    // The old name starts selected, so typing replaces it.
    selectAll();
}

void RenameField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        clearFocus(); // leaving the field commits
        return;
    }
    QLineEdit::keyPressEvent(event);
    event->accept(); // nothing typed here reaches the editor's shortcuts
}

void RenameField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    finish();
}

void RenameField::finish() {
    // Focus can be lost more than once before deletion; the exchange lets only the first call
    // commit.
    if (std::exchange(finished_, true)) return;
    QString name = text();
    if (onCommit) onCommit(name);
    // deleteLater, not delete, because this runs inside the field's own event handling.
    deleteLater();
}

} // namespace lattiscope::editor
