/*
 * Connects the editor to the system clipboard. Copying encodes the current selection or a graph as
 * text; pasting decodes that text and routes it by kind: a selection goes into the current graph
 * under the pointer, a graph goes into the project, and a project goes to the replace callback.
 * Decoding and pasting errors are logged, and paste errors are also shown to the user as a note.
 */
#include "editor/layout/EditorClipboard.h"

#include "core/graph/Project.h"
#include "core/services/Log.h"
#include "core/values/Error.h"
#include "editor/clipboard/ClipboardActions.h"
#include "editor/context/EditorContext.h"

#include <QClipboard>
#include <QGuiApplication>

namespace lattiscope::editor {

bool EditorClipboard::copySelection() {
    auto copied = editor::copySelection(context_);
    // With nothing copied, the result is false, so the caller can tell that the clipboard was left
    // alone.
    if (!copied) return false;
    QGuiApplication::clipboard()->setText(encodeClipboardItem(copied->item));
    notify_(QString::number(copied->count) + " items copied to clipboard");
    return true;
}

bool EditorClipboard::paste() {
    ClipboardItem item;
    try {
        item = decodeClipboardItem(QGuiApplication::clipboard()->text());
    } catch (const Error& e) {
        qCWarning(lcModel) << "Nothing pasted:" << e.message();
        // Unreadable clipboard text is only logged, and the paste still counts as handled.
        return true;
    }
    try {
        if (auto* selection = std::get_if<SelectionItem>(&item)) {
            // A selection lands under the pointer, on the canvas it is over.
            GraphViewState* view = context_.currentGraphState();
            Graph* graph = context_.currentGraph();
            // Without an open graph, or with the pointer away from the canvas, the paste is
            // dropped but still counts as handled.
            if (!graph || !context_.pointerOverCanvas) return true;
            QPointF target =
                toGraphSpace(*view, context_.canvasOffset, pointer_() - QPointF(10, 10));
            pasteSelection(context_, *graph, *selection, target);
        } else if (auto* graph = std::get_if<GraphItem>(&item)) {
            pasteGraph(context_.core(), graph->graph);
        } else if (replaceProject_) {
            // The only variant left is a project; without a callback it is ignored.
            replaceProject_(std::get<ProjectItem>(item).project);
        }
    } catch (const Error& e) {
        qCWarning(lcModel) << "Paste failed:" << e.message();
        notify_("Paste failed: " + e.message());
    }
    return true;
}

void EditorClipboard::copyGraph(int64_t graphId) {
    if (Graph* graph = context_.project().graph(graphId))
        QGuiApplication::clipboard()->setText(encodeClipboardItem(graphItem(*graph)));
}

void EditorClipboard::importGraph() {
    try {
        ClipboardItem item = decodeClipboardItem(QGuiApplication::clipboard()->text());
        if (auto* graph = std::get_if<GraphItem>(&item))
            context_.history().editData("Import Graph",
                                        [&] { pasteGraph(context_.core(), graph->graph); });
    } catch (const Error& e) {
        qCWarning(lcModel) << "Nothing imported:" << e.message();
    }
}

} // namespace lattiscope::editor
