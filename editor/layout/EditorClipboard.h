#pragma once

#include <QPointF>
#include <QString>
#include <functional>

namespace lattiscope::editor {

class EditorContext;

// The editor's side of the system clipboard: copying the selection or a graph, pasting
// what the clipboard holds. Failures go to the log and change nothing.
class EditorClipboard {
public:
    // `pointer`: where the pointer was last seen, in window coordinates. `notify`: shows a
    // short note to the user.
    EditorClipboard(EditorContext& context, std::function<QPointF()> pointer,
                    std::function<void(const QString&)> notify)
        : context_(context), pointer_(std::move(pointer)), notify_(std::move(notify)) {}

    bool copySelection();
    bool paste();
    void copyGraph(int64_t graphId);
    void importGraph();

private:
    EditorContext& context_;
    std::function<QPointF()> pointer_;
    std::function<void(const QString&)> notify_;
};

} // namespace lattiscope::editor
