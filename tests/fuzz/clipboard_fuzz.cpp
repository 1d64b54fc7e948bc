// Feeds arbitrary bytes to the clipboard decoder twice: as the clipboard text itself, and as
// the JSON inside it (Base64-encoded here, so the fuzzer reaches the records' validation).
// Bad input must end in an Error with a message, never a crash. An item that was read is
// pasted into a project as the editor pastes it; the project must then save, read again and
// save to the same bytes, and each of its graphs must copy and paste back the same.

#include "ProjectHarness.h"
#include "editor/clipboard/ClipboardItem.h"

#include <cstdint>

using namespace lattiscope;
using namespace lattiscope::editor;

namespace {

std::unique_ptr<Project> pasted(Core& core, const ClipboardItem& item) {
    auto project = core.newProject();
    if (const auto* selection = std::get_if<SelectionItem>(&item)) {
        Graph& graph = project->createGraph();
        readNodes(core, graph, selection->nodes, selection->commentBoxes, selection->connections);
    } else if (const auto* graph = std::get_if<GraphItem>(&item)) {
        int64_t id = project->generateGraphId();
        try {
            readGraph(core, *project, graph->graph, id);
        } catch (const Error&) {
            project->deleteGraph(id); // as the editor does: no half-read graph stays
        }
    } else {
        try {
            project = readProject(core, std::get<ProjectItem>(item).project);
        } catch (const Error&) {
        }
    }
    return project;
}

// What is copied pastes back the same: each graph, copied as the graph list copies it and
// imported into its project again under a new id.
void checkCopies(Core& core, Project& project) {
    std::vector<const Graph*> graphs;
    for (const auto& [id, graph] : project.graphs())
        graphs.push_back(graph.get());
    for (const Graph* graph : graphs) {
        boost::json::object copied = writeGraph(*graph);
        QString text = encodeClipboardItem({{"type", "graph"}, {"graph", copied}});
        int64_t id = project.generateGraphId();
        try {
            readGraph(core, project, std::get<GraphItem>(decodeClipboardItem(text)).graph, id);
        } catch (const Error& e) {
            fuzzing::fail(e.what(), writeJson(copied));
        }
        copied["id"] = id;
        // Compared as text, as the clipboard carries it: a whole number read as a double
        // (0e21) comes back as an integer and writes the same.
        if (writeJson(writeGraph(*project.graph(id))) != writeJson(copied))
            fuzzing::fail("a copied graph pastes differently", writeJson(copied));
    }
}

void paste(Core& core, const QString& text) {
    ClipboardItem item;
    try {
        item = decodeClipboardItem(text);
    } catch (const Error&) {
        return; // refused with a message, as bad input should be
    }
    auto project = pasted(core, item);
    fuzzing::checkRoundTrip(core, *project);
    checkCopies(core, *project);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzing::Harness harness;
    // No copy: reads past the input are then caught by the address sanitizer.
    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    paste(harness.core, QString::fromLatin1(bytes));
    paste(harness.core, QString::fromLatin1(bytes.toBase64()));
    return 0;
}
