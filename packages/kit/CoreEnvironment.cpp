/*
 * Fills the parts of a PackageEnvironment that come from a core: HTTP, printing, the runs that end
 * and the rehearsal. For each ended run it names the failed node by looking up the run's graph and
 * then the node in the core's project.
 */
#include "packages/kit/CoreEnvironment.h"

#include "core/engine/Core.h"
#include "core/graph/Graph.h"
#include "core/graph/Node.h"
#include "core/values/Error.h"

namespace lattiscope {

RunEnds runEndsOf(Core& core) {
    return {&core.runs().ended(), [&core](const RunRecord& run) {
                const Graph* graph = core.project().graph(run.graph);
                // Either lookup can come up empty (the graph is gone, or no node failed), and the
                // name is then empty.
                const Node* node = graph && run.failedNode ? graph->node(*run.failedNode) : nullptr;
                return node ? node->state().name : QString();
            }};
}

PackageEnvironment withCore(Core& core, PackageEnvironment environment) {
    environment.fetch = [&core](FetchRequest request) -> Task<FetchResponse> {
        // The core's fetch is checked on each request, not when this is built, so one set later is
        // still used. With none set, the task fails with an Error.
        if (!core.fetch) throw Error("HTTP requests are not available here");
        return core.fetch(std::move(request));
    };
    environment.print = [&core](const QString& text) { core.print(text); };
    environment.runs = runEndsOf(core);
    environment.rehearsal = core.rehearsal();
    return environment;
}

} // namespace lattiscope
