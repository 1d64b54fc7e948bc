/*
 * Builds the "Execute Regex" exec node. When the pins are built, it compiles the Regex property
 * through ecmaScriptRegex and adds one string output for each non-empty named group, with "group-"
 * plus the name as its id. At run time it matches the one text input and writes each group's
 * captured text to that group's output. If any step cannot succeed, it fails the run instead.
 */
#include "core/engine/ExecutionContext.h"
#include "core/graph/Node.h"
#include "packages/utils/EcmaScriptRegex.h"
#include "packages/utils/UtilsFamilies.h"

namespace lattiscope::utils {

namespace {

struct RegexIO {
    QRegularExpression regex;
    DataInput* in;
    std::vector<DataOutput*> groups; // "group-<name>", in the order the groups appear
};

} // namespace

void declareRegex(Package& p) {
    NodeSchema s;
    s.name = "Execute Regex";
    s.kind = SchemaKind::Exec;
    // One output per named group of the Regex property, named after it.
    s.description = "Matches a text against the regular expression of the Regex property; each "
                    "named group, (?<name>...), becomes an output. Fails the run when the "
                    "expression is not valid, the text does not match or it has no named group.";
    s.pinDescriptions = {{"", "The text to match"}};
    s.properties = {PropertyDecl::value("regex", "Regex", stringType())};
    s.createIO = [](IOContext& ctx) {
        RegexIO io{ecmaScriptRegex(ctx.getProperty("regex").toStringValue()),
                   ctx.io().dataInput("", stringType()),
                   {}};
        if (io.regex.isValid())
            for (const QString& name : io.regex.namedCaptureGroups())
                if (!name.isEmpty())
                    io.groups.push_back(ctx.io().dataOutput("group-" + name, stringType(), name));
        return std::any(io);
    };
    s.runNow = [](RunArgs& args) {
        const auto& io = nodeIO<RegexIO>(args);
        if (!io.regex.isValid()) throw Error("Invalid regex!");
        auto match = io.regex.match(args.ctx.getInput(io.in).toStringValue());
        if (!match.hasMatch() || io.groups.empty()) throw Error("Input doesn't match regex");
        for (auto* out : io.groups) {
            // Drops the six characters of "group-" to get the group name back, so "group-year"
            // gives "year".
            QString name = out->id().mid(6);
            // A group that took no part in the match, such as one inside an unused alternative,
            // has a start below 0.
            if (match.capturedStart(name) < 0)
                throw Error("Group " + out->id() + " not found in regex result");
            args.ctx.setOutput(out, match.captured(name));
        }
    };
    p.createSchema(std::move(s));
}

} // namespace lattiscope::utils
