/*
 * Declares the text nodes of the utils package and the Print node. Most are fixed pure nodes made
 * with pureNode and described, each a lambda over the input values in pin order. Create String and
 * Format String instead build their pins in createIO, from the connections and from a template
 * property, and keep those pin pointers in the node IO for runNow. Printing goes through a
 * function the caller passes in.
 */
#include "core/engine/ExecutionContext.h"
#include "core/graph/Node.h"
#include "core/schemas/SchemaHelpers.h"
#include "packages/utils/TextFunctions.h"
#include "packages/utils/UtilsFamilies.h"

namespace lattiscope::utils {

namespace {

const QString& str(const Value& v) {
    return v.toStringValue();
}

// An absent text becomes None and a present one becomes Some holding it.
Value someOrNone(std::optional<QString> text) {
    return text ? Value(Option<Value>::some(*text)) : Value(Option<Value>(None));
}

// "Create String": always exactly one unconnected input at the end.
void declareCreateString(Package& p) {
    NodeSchema s;
    s.name = "Create String";
    s.kind = SchemaKind::Pure;
    // The inputs grow with the connections, one at a time.
    s.description = "Joins texts end to end; a new input appears each time the last one is "
                    "connected.";
    s.pinDescriptions = {{"output", "The joined text"}};
    s.createIO = [](IOContext& ctx) {
        // Makes createIO run again whenever connections change, which is how the inputs grow and
        // shrink.
        ctx.dependOnConnections();
        // Connections are read from the pins of the previous build, since the new pins do not
        // exist yet; the first build has none, so n is 0 and keep stays 1.
        std::vector<const Pin*> previous;
        if (const IOBuilder* before = ctx.io().previous())
            for (const auto& pin : before->inputs())
                previous.push_back(pin.get());
        auto connected = [&](size_t i) { return ctx.isConnected(*previous[i]); };
        size_t keep = 1;
        size_t n = previous.size();
        // Example: with inputs 1 to 4 where only 1 and 2 are connected, neither the last nor the
        // one before it is connected. The scan from the end then finds index 1 and keeps 3 inputs,
        // the third being the single empty input after the connected ones.
        if (n > 0 && connected(n - 1))
            keep = n + 1;
        else if (n == 1 || (n >= 2 && connected(n - 2)))
            keep = n;
        else
            for (size_t i = n; i-- > 0;)
                if (connected(i)) {
                    // The connected input at index i has id i+1, so keeping i+2 keeps it plus one
                    // empty input after it.
                    keep = i + 2;
                    break;
                }
        std::vector<DataInput*> inputs;
        // Input ids run from "1" to keep, so the same position gets the same id in every build.
        for (size_t i = 1; i <= keep; ++i)
            inputs.push_back(ctx.io().dataInput(QString::number(i), stringType()));
        return std::any(std::pair(inputs, ctx.io().dataOutput("output", stringType())));
    };
    s.runNow = [](RunArgs& args) {
        // Must name the exact pair type createIO stored, or any_cast throws.
        const auto& [inputs, output] =
            std::any_cast<const std::pair<std::vector<DataInput*>, DataOutput*>&>(args.io);
        QString joined;
        for (auto* in : inputs)
            joined += str(args.ctx.getInput(in));
        args.ctx.setOutput(output, joined);
    };
    p.createSchema(std::move(s));
}

// "Format String": one input per placeholder of the template property.
void declareFormatString(Package& p) {
    // Built by createIO from the String property and read in runNow; a placeholder used twice has
    // both its entries pointing at one pin.
    struct FormatIO {
        std::vector<text::TemplatePart> parts;
        std::vector<DataInput*> inputs; // per part; nullptr for text blocks
        DataOutput* output;
    };
    NodeSchema s;
    s.name = "Format String";
    s.kind = SchemaKind::Pure;
    // One input per placeholder of the String property, named after it.
    s.description = "Fills a text template: each {name} in the String property becomes an input "
                    "and is replaced by its value.";
    s.pinDescriptions = {{"", "The filled-in text"}};
    s.properties = {PropertyDecl::value("string", "String", stringType())};
    s.createIO = [](IOContext& ctx) {
        FormatIO io;
        io.parts = text::parseTemplate(ctx.getProperty("string").toStringValue());
        for (const auto& part : io.parts) {
            DataInput* in = nullptr;
            if (part.placeholder) {
                // A name used twice is one input.
                for (const auto& existing : ctx.io().inputs())
                    if (existing->id() == part.text) in = pinAs<DataInput>(existing.get());
                if (!in) in = ctx.io().dataInput(part.text, stringType(), part.text);
            }
            io.inputs.push_back(in);
        }
        // Created after all inputs, so the input search above only ever sees placeholder pins.
        io.output = ctx.io().dataOutput("", stringType());
        return std::any(std::move(io));
    };
    s.runNow = [](RunArgs& args) {
        const auto& io = nodeIO<FormatIO>(args);
        QString out;
        for (size_t i = 0; i < io.parts.size(); ++i)
            out += io.inputs[i] ? str(args.ctx.getInput(io.inputs[i])) : io.parts[i].text;
        args.ctx.setOutput(io.output, out);
    };
    p.createSchema(std::move(s));
}

} // namespace

void declareText(Package& p) {
    const TypePtr S = stringType(), I = intType(), B = boolType();
    // text and result are shared pin specs, reused by several nodes below.
    const PinSpec text{"input", S, "String", "The text"};
    const PinSpec result{"output", S, {}, "The changed text"};
    p.createSchema(described(
        pureNode("String Includes",
                 {{"haystack", S, "String", "The text to look in"},
                  {"needle", S, "Includes", "The text to look for"}},
                 {{"bool", B, {}, "True when it is there"}},
                 [](const Values& in) -> Values { return {str(in[0]).contains(str(in[1]))}; }),
        "Tells whether a text holds another, with capitals counting."));
    // One input list shared by both replace nodes, so they have the same pins.
    std::vector<PinSpec> replaceInputs{{"input", S, "String", "The text to change"},
                                       {"find", S, "Find", "The text to look for"},
                                       {"replace", S, "Replace", "What to put in its place"}};
    p.createSchema(described(
        pureNode("String Replace All", replaceInputs, {{"out", S, {}, "The changed text"}},
                 [](const Values& in) -> Values {
                     return {text::replaceAll(str(in[0]), str(in[1]), str(in[2]))};
                 }),
        "Replaces every place a text holds another."));
    p.createSchema(described(
        pureNode("String Replace First", replaceInputs, {{"out", S, {}, "The changed text"}},
                 [](const Values& in) -> Values {
                     return {text::replaceFirst(str(in[0]), str(in[1]), str(in[2]))};
                 }),
        "Replaces the first place a text holds another."));
    p.createSchema(
        described(pureNode("String Length", {text}, {{"int", I, {}, "Its length"}},
                           [](const Values& in) -> Values { return {int64_t(str(in[0]).size())}; }),
                  "Counts the characters of a text; some emoji count as two."));
    p.createSchema(described(
        pureNode("String Starts With",
                 {text, {"prefix", S, "Starts With", "The beginning to look for"}},
                 {{"bool", B, {}, "True when it starts so"}},
                 [](const Values& in) -> Values { return {str(in[0]).startsWith(str(in[1]))}; }),
        "Tells whether a text begins with another."));
    p.createSchema(described(
        pureNode("Substring",
                 {{"input", S, {}, "The text"},
                  {"start", I, "Start", "Where the piece begins, from 0"},
                  {"end", I, "End", "Where it ends (not included); 0: the end of the text"}},
                 {{"output", S, {}, "The piece"}},
                 [](const Values& in) -> Values {
                     return {text::substring(str(in[0]), in[1].toInt(), in[2].toInt())};
                 }),
        "Gives the piece of a text from Start up to End. Positions outside the text are "
        "taken as its ends, and Start after End swaps them."));
    p.createSchema(
        described(pureNode("String To Uppercase", {{"input", S, {}, "The text"}}, {result},
                           [](const Values& in) -> Values { return {str(in[0]).toUpper()}; }),
                  "Writes a text in capitals."));
    p.createSchema(
        described(pureNode("String To Lowercase", {{"input", S, {}, "The text"}}, {result},
                           [](const Values& in) -> Values { return {str(in[0]).toLower()}; }),
                  "Writes a text in small letters."));
    p.createSchema(described(
        pureNode("Reverse String", {{"input", S, {}, "The text"}}, {result},
                 [](const Values& in) -> Values { return {text::reverseCodePoints(str(in[0]))}; }),
        "Writes a text back to front."));
    p.createSchema(described(pureNode("Append String",
                                      {{"one", S, {}, "The first text"},
                                       {"two", S, {}, "The second text"},
                                       {"three", S, {}, "The third text"},
                                       {"four", S, {}, "The fourth text"},
                                       {"five", S, {}, "The fifth text"}},
                                      {{"output", S, {}, "The joined text"}},
                                      [](const Values& in) -> Values {
                                          QString out;
                                          // Joins the five inputs in pin order, one to five.
                                          for (const auto& v : in)
                                              out += str(v);
                                          return {out};
                                      }),
                             "Joins five texts end to end."));
    declareCreateString(p);
    p.createSchema(described(
        pureNode("Split String", {text, {"separator", S, "Separator", "The text between pieces"}},
                 {{"output", listOf(S), {}, "The pieces"}},
                 [](const Values& in) -> Values {
                     std::vector<Value> pieces;
                     // Each piece becomes its own string value in the list.
                     for (const auto& piece : text::split(str(in[0]), str(in[1])))
                         pieces.emplace_back(piece);
                     return {ListValue::create(std::move(pieces))};
                 }),
        "Cuts a text into a list of pieces wherever the separator is."));
    p.createSchema(described(
        pureNode("Nth Word",
                 {{"input", S, {}, "The text"}, {"index", I, "N", "Which word, from 0"}},
                 {{"output", optionOf(S), {}, "The word, if there is one"}},
                 [](const Values& in) -> Values {
                     // The index is passed on as given; a missing word becomes None through
                     // someOrNone.
                     return {someOrNone(text::nthWord(str(in[0]), in[1].toInt()))};
                 }),
        "Gives one word of a text, counting words between spaces from 0; nothing when there are "
        "fewer words."));
    declareFormatString(p);
}

// The print function may be empty, in which case Print still runs but shows nothing.
void declarePrinting(Package& p, std::function<void(const QString&)> print) {
    p.createSchema(
        described(execNode("Print", {{"input", stringType(), "Input", "The text to show"}}, {},
                           [print = std::move(print)](const Values& in) -> Values {
                               if (print) print(str(in[0]));
                               return {};
                           }),
                  "Shows a text in the Print Output panel (or on the runner's output), for "
                  "checking what a graph does."));
}

} // namespace lattiscope::utils
