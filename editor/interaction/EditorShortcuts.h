#pragma once

#include "editor/context/GraphViewState.h"
#include "editor/interaction/PhysicalKey.h"

#include <Qt>
#include <functional>
#include <vector>

namespace lattiscope {
class Graph;
}

namespace lattiscope::editor {

class EditorContext;

// What the shortcuts reach beyond the model and the context.
struct ShortcutHooks {
    std::function<bool()> copy, paste;      // false when nothing was done
    std::function<bool()> toggleSchemaMenu; // at the pointer
    std::function<bool()> cancel;           // Escape: pin drags, the assign mode, the menu
    std::function<bool(bool saveAs)> save;  // the project, to its file or to a chosen one
    std::function<bool()> load;
};

// The editor's keyboard shortcuts. Returns whether a key acted (its default action and
// propagation are then stopped); ignored keys are left alone.
class EditorShortcuts {
public:
    EditorShortcuts(EditorContext& context, ShortcutHooks hooks)
        : context_(context), hooks_(std::move(hooks)) {}

    bool handle(PhysicalKey key, Qt::KeyboardModifiers modifiers);

private:
    bool switchesTabs(Qt::KeyboardModifiers modifiers) const;
    bool switchTab(int step);
    // Runs the change on the shown tab's graph and its selection; false when there is none.
    bool editSelection(const std::function<void(Graph&, const std::vector<ItemRef>&)>& change);

    EditorContext& context_;
    ShortcutHooks hooks_;
};

} // namespace lattiscope::editor
