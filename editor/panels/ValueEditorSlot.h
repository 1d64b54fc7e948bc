#pragma once

#include "editor/canvas/ValueField.h"

#include <QWidget>

namespace lattiscope::editor {

// Holds the value editor for a primitive value (tick box, text, integer or decimal field)
// and keeps it in step with a value that may also change elsewhere. An editor that has the
// focus or already shows the value is left alone, so typing is never interrupted.
class ValueEditorSlot : public QWidget {
public:
    explicit ValueEditorSlot(WriteValue write, QWidget* parent = nullptr);

    // Which editor a value of `type` gets here: Option, Enum and non-primitive types none.
    static FieldKind editorKind(const TypePtr& type, const Value& value);

    void showValue(const TypePtr& type, const Value& value);

private:
    WriteValue write_;
    QWidget* editor_ = nullptr;
    FieldKind kind_ = FieldKind::None;
    Value shown_;
    bool building_ = false;
};

} // namespace lattiscope::editor
