#include "core/ExecutionContext.h"
#include "core/Node.h"
#include "packages/utils/UtilsFamilies.h"

namespace lattiscope::utils {

void declareEvents(Package& p) {
    NodeSchema started;
    started.name = "Lattiscope Started";
    started.event = QString("LTLoaded");
    started.createIO = [](IOContext& ctx) { return std::any(ctx.io().execOutput("exec")); };
    started.run = [](RunArgs& args) -> Task<void> {
        co_await args.ctx.exec(std::any_cast<ExecOutput*>(args.io));
    };
    p.createEventSchema(std::move(started));
}

} // namespace lattiscope::utils
