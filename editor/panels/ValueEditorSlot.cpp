/*
 * Holds at most one primitive value editor and decides on each showValue whether to keep it,
 * replace it or hide the slot. Edits made in the editor go out through write_ and are remembered
 * in shown_. building_ blocks re-entry while an editor is being created and drops the echo of its
 * unchanged start value.
 */
#include "editor/panels/ValueEditorSlot.h"

#include <QApplication>
#include <QHBoxLayout>

namespace lattiscope::editor {

ValueEditorSlot::ValueEditorSlot(WriteValue write, QWidget* parent)
    : QWidget(parent), write_(std::move(write)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

FieldKind ValueEditorSlot::editorKind(const TypePtr& type, const Value& value) {
    // A null or non-primitive type gets no editor; fieldKindFor decides for the rest.
    if (!type || !type->isPrimitive()) return FieldKind::None;
    return fieldKindFor(type, value);
}

void ValueEditorSlot::showValue(const TypePtr& type, const Value& value) {
    // Creating an editor can write a value, and that write can lead back here; the re-entry is
    // ignored.
    if (building_) return;
    FieldKind kind = editorKind(type, value);
    QWidget* focus = QApplication::focusWidget();
    // The user counts as typing when the focused widget is inside the current editor.
    bool typing = editor_ && focus && editor_->isAncestorOf(focus);
    // The editor is kept when the kind is unchanged and the user is typing or the value is
    // identical.
    if (editor_ && kind == kind_ && (typing || shown_.identical(value))) return;
    if (editor_) {
        // The old editor may be the one whose signal led here.
        editor_->hide();
        editor_->deleteLater();
        editor_ = nullptr;
    }
    kind_ = kind;
    shown_ = value;
    // Without an editor the whole slot is hidden.
    setVisible(kind != FieldKind::None);
    if (kind == FieldKind::None) return;
    building_ = true;
    // Int and Float editors write their normalised start value while being built.
    editor_ = createValueEditor(kind, type, value, [this](Value written) {
        // During creation, a write identical to shown_ is dropped. A different normalised value is
        // still written and becomes shown_.
        if (building_ && written.identical(shown_)) return;
        shown_ = written;
        write_(std::move(written));
    });
    building_ = false;
    editor_->setObjectName("value-editor");
    layout()->addWidget(editor_);
}

} // namespace lattiscope::editor
