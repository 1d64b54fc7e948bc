/*
 * Declares the time nodes of the utils package: a random ID, two readings of the current time,
 * date parsing and time formatting. Times are Int milliseconds since the epoch, and parsing and
 * formatting go through timefn.
 */
#include "core/engine/ExecutionContext.h"
#include "core/graph/Node.h"
#include "core/schemas/SchemaHelpers.h"
#include "packages/utils/TimeFunctions.h"
#include "packages/utils/UtilsFamilies.h"

#include <QDateTime>
#include <QUuid>

namespace lattiscope::utils {

void declareTime(Package& p) {
    const TypePtr S = stringType(), I = intType();
    p.createSchema(
        described(execNode("UUID", {}, {{"uuid", S, "UUID", "A new random ID"}},
                           [](const Values&) -> Values {
                               // The ID is written without braces.
                               return {QUuid::createUuid().toString(QUuid::WithoutBraces)};
                           }),
                  "Makes a new random ID that no other will share, such as for naming a sound."));
    // One lambda serves both clock nodes; only their kind, pure or exec, decides when it runs.
    auto now = [](const Values&) -> Values { return {QDateTime::currentMSecsSinceEpoch()}; };
    const QString sinceEpoch = "Milliseconds since 1 January 1970 (UTC)";
    p.createSchema(
        described(pureNode("Date Now (ms)", {}, {{"time", I, "Time (ms)", sinceEpoch}}, now),
                  "Gives the time now, each time it is read."));
    p.createSchema(described(
        execNode("Current Timestamp (ms)", {}, {{"out", I, "Timestamp", sinceEpoch}}, now),
        "Notes the time when the chain reaches it; later nodes read that moment."));
    // A text that is no date fails the node: an Int has no "not a number".
    p.createSchema(described(
        pureNode("Date Parse", {{"timeIn", S, "Time", "A date, such as 2024-03-05T10:00:00"}},
                 {{"timeOut", I, "Time (ms)", sinceEpoch}},
                 [](const Values& in) -> Values {
                     const QString& text = in[0].toStringValue();
                     // parseDate gives an empty optional for text that is not a date, which leads
                     // to the error below.
                     if (auto ms = timefn::parseDate(text)) return {*ms};
                     throw Error("Date Parse: '" + text + "' is not a date");
                 }),
        "Reads a date written as text into a time in milliseconds. Fails when the text is not a "
        "date."));
    // Starts from an empty pure node and then replaces its pins and run code, because the template
    // comes from a property rather than an input.
    NodeSchema format = pureNode("Format Time", {}, {}, nullptr);
    format.properties = {PropertyDecl::value("string", "String", S)};
    format.description = "Writes a time in milliseconds as text after the String property's "
                         "template, such as HH:mm:ss; an empty template writes "
                         "YYYY-MM-DDTHH:mm:ss.";
    format.pinDescriptions = {{"timeIn", "The time, in milliseconds"},
                              {"timeOut", "It written out"}};
    format.createIO = [](IOContext& ctx) {
        return std::any(std::pair(ctx.io().dataInput("timeIn", intType()),
                                  ctx.io().dataOutput("timeOut", stringType())));
    };
    format.runNow = [](RunArgs& args) {
        auto [in, out] = nodeIO<std::pair<DataInput*, DataOutput*>>(args);
        // Reads the first declared property, which is the only one: the "string" template.
        QString templ = args.ctx.getProperty(*args.properties.data()).toStringValue();
        // The Int input is passed as milliseconds, with the template, to timefn::formatDuration.
        args.ctx.setOutput(out, timefn::formatDuration(args.ctx.getInput(in).toInt(), templ));
    };
    p.createSchema(std::move(format));
}

} // namespace lattiscope::utils
