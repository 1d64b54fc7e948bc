#pragma once

#include "core/file/ProjectDocument.h"

#include <QPointF>
#include <QString>
#include <functional>

namespace lattiscope::editor {

class EditorContext;

// The editor's side of the system clipboard: copying the selection or a graph, pasting
// what the clipboard holds. Failures are told to the user and change nothing.
class EditorClipboard {
public:
    // `pointer`: where the pointer was last seen, in window coordinates. `notify`: shows a
    // short note to the user. `replaceProject`: takes a pasted project, which replaces the
    // shown one only the way loading a file does (the window asks first, after this key
    // press: replacing the project replaces this editor).
    EditorClipboard(EditorContext& context, std::function<QPointF()> pointer,
                    std::function<void(const QString&)> notify,
                    std::function<void(const StoredProject&)> replaceProject = {})
        : context_(context), pointer_(std::move(pointer)), notify_(std::move(notify)),
          replaceProject_(std::move(replaceProject)) {}

    bool copySelection();
    bool paste();
    void copyGraph(int64_t graphId);
    void importGraph();

private:
    EditorContext& context_;
    std::function<QPointF()> pointer_;
    std::function<void(const QString&)> notify_;
    std::function<void(const StoredProject&)> replaceProject_;
};

} // namespace lattiscope::editor
