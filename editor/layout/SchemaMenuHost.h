#pragma once

#include "editor/context/InteractionState.h"

#include <QPointF>
#include <optional>

class QWidget;

namespace lattiscope::editor {

class EditorContext;
class SchemaMenu;

// Shows the schema menu whenever the interaction state asks for it, over the editor, and
// takes it away when the state moves on.
class SchemaMenuHost {
public:
    SchemaMenuHost(EditorContext& context, QWidget& editor) : context_(context), editor_(editor) {}

    SchemaMenu* menu() const { return menu_; }
    // Brings the menu in line with the interaction state.
    void update();
    // Ctrl/Cmd+Shift+K: closes a plain menu at the pointer, or opens one there for the shown
    // tab. Returns whether it did anything.
    bool toggleAt(QPointF pointer);

private:
    EditorContext& context_;
    QWidget& editor_;
    SchemaMenu* menu_ = nullptr;
    std::optional<InteractionState> shownFor_; // the state the open menu was made for
};

} // namespace lattiscope::editor
