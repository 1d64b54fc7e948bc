#include "core/ExecutionContext.h"
#include "core/Node.h"
#include "core/SchemaHelpers.h"
#include "packages/utils/TimeFunctions.h"
#include "packages/utils/UtilsFamilies.h"

#include <QDateTime>
#include <QUuid>

namespace lattiscope::utils {

void declareTime(Package& p) {
    const TypePtr S = stringType(), I = intType();
    p.createSchema(execNode("UUID", {}, {{"uuid", S, "UUID"}}, [](const Values&) -> Values {
        return {QUuid::createUuid().toString(QUuid::WithoutBraces)};
    }));
    auto now = [](const Values&) -> Values { return {QDateTime::currentMSecsSinceEpoch()}; };
    p.createSchema(pureNode("Date Now (ms)", {}, {{"time", I, "Time (ms)"}}, now));
    p.createSchema(execNode("Current Timestamp (ms)", {}, {{"out", I, "Timestamp"}}, now));
    // A text that is no date fails the node: an Int has no "not a number".
    p.createSchema(pureNode("Date Parse", {{"timeIn", S, "Time"}}, {{"timeOut", I, "Time (ms)"}},
                            [](const Values& in) -> Values {
                                const QString& text = in[0].toStringValue();
                                if (auto ms = timefn::parseDate(text)) return {*ms};
                                throw Error("Date Parse: '" + text + "' is not a date");
                            }));
    NodeSchema format = pureNode("Format Time", {}, {}, nullptr);
    format.properties = {PropertyDecl::value("string", "String", S)};
    format.createIO = [](IOContext& ctx) {
        return std::any(std::pair(ctx.io().dataInput("timeIn", intType()),
                                  ctx.io().dataOutput("timeOut", stringType())));
    };
    format.runNow = [](RunArgs& args) {
        auto [in, out] = nodeIO<std::pair<DataInput*, DataOutput*>>(args);
        QString templ = args.ctx.getProperty(*args.properties.data()).toStringValue();
        args.ctx.setOutput(out, timefn::formatDuration(args.ctx.getInput(in).toInt(), templ));
    };
    p.createSchema(std::move(format));
}

} // namespace lattiscope::utils
