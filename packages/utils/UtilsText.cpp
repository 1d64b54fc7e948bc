#include "core/Core.h"
#include "core/ExecutionContext.h"
#include "core/Node.h"
#include "core/SchemaHelpers.h"
#include "packages/utils/TextFunctions.h"
#include "packages/utils/UtilsFamilies.h"

namespace lattiscope::utils {

namespace {

const QString& str(const Value& v) {
    return v.toStringValue();
}

Value someOrNone(std::optional<QString> text) {
    return text ? Value(Option<Value>::some(*text)) : Value(Option<Value>(None));
}

// "Create String": always exactly one unconnected input at the end.
void declareCreateString(Package& p) {
    NodeSchema s;
    s.name = "Create String";
    s.kind = SchemaKind::Pure;
    s.createIO = [](IOContext& ctx) {
        ctx.dependOnConnections();
        std::vector<const Pin*> previous;
        if (const IOBuilder* before = ctx.io().previous())
            for (const auto& pin : before->inputs())
                previous.push_back(pin.get());
        auto connected = [&](size_t i) { return ctx.isConnected(*previous[i]); };
        size_t keep = 1;
        size_t n = previous.size();
        if (n > 0 && connected(n - 1))
            keep = n + 1;
        else if (n == 1 || (n >= 2 && connected(n - 2)))
            keep = n;
        else
            for (size_t i = n; i-- > 0;)
                if (connected(i)) {
                    keep = i + 2;
                    break;
                }
        std::vector<DataInput*> inputs;
        for (size_t i = 1; i <= keep; ++i)
            inputs.push_back(ctx.io().dataInput(QString::number(i), stringType()));
        return std::any(std::pair(inputs, ctx.io().dataOutput("output", stringType())));
    };
    s.runNow = [](RunArgs& args) {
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
    struct FormatIO {
        std::vector<text::TemplatePart> parts;
        std::vector<DataInput*> inputs; // per part; nullptr for text blocks
        DataOutput* output;
    };
    NodeSchema s;
    s.name = "Format String";
    s.kind = SchemaKind::Pure;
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
    p.createSchema(pureNode(
        "String Includes", {{"haystack", S, "String"}, {"needle", S, "Includes"}}, {{"bool", B}},
        [](const Values& in) -> Values { return {str(in[0]).contains(str(in[1]))}; }));
    std::vector<PinSpec> replaceInputs{
        {"input", S, "String"}, {"find", S, "Find"}, {"replace", S, "Replace"}};
    p.createSchema(
        pureNode("String Replace All", replaceInputs, {{"out", S}}, [](const Values& in) -> Values {
            return {text::replaceAll(str(in[0]), str(in[1]), str(in[2]))};
        }));
    p.createSchema(pureNode("String Replace First", replaceInputs, {{"out", S}},
                            [](const Values& in) -> Values {
                                return {text::replaceFirst(str(in[0]), str(in[1]), str(in[2]))};
                            }));
    p.createSchema(
        pureNode("String Length", {{"input", S, "String"}}, {{"int", I}},
                 [](const Values& in) -> Values { return {int64_t(str(in[0]).size())}; }));
    p.createSchema(pureNode(
        "String Starts With", {{"input", S, "String"}, {"prefix", S, "Starts With"}}, {{"bool", B}},
        [](const Values& in) -> Values { return {str(in[0]).startsWith(str(in[1]))}; }));
    p.createSchema(pureNode("Substring", {{"input", S}, {"start", I, "Start"}, {"end", I, "End"}},
                            {{"output", S}}, [](const Values& in) -> Values {
                                return {text::substring(str(in[0]), in[1].toInt(), in[2].toInt())};
                            }));
    p.createSchema(pureNode("String To Uppercase", {{"input", S}}, {{"output", S}},
                            [](const Values& in) -> Values { return {str(in[0]).toUpper()}; }));
    p.createSchema(pureNode("String To Lowercase", {{"input", S}}, {{"output", S}},
                            [](const Values& in) -> Values { return {str(in[0]).toLower()}; }));
    p.createSchema(
        pureNode("Reverse String", {{"input", S}}, {{"output", S}},
                 [](const Values& in) -> Values { return {text::reverseCodePoints(str(in[0]))}; }));
    p.createSchema(pureNode("Append String",
                            {{"one", S}, {"two", S}, {"three", S}, {"four", S}, {"five", S}},
                            {{"output", S}}, [](const Values& in) -> Values {
                                QString out;
                                for (const auto& v : in)
                                    out += str(v);
                                return {out};
                            }));
    declareCreateString(p);
    p.createSchema(pureNode("Split String", {{"input", S, "String"}, {"separator", S, "Separator"}},
                            {{"output", listOf(S)}}, [](const Values& in) -> Values {
                                std::vector<Value> pieces;
                                for (const auto& piece : text::split(str(in[0]), str(in[1])))
                                    pieces.emplace_back(piece);
                                return {ListValue::create(std::move(pieces))};
                            }));
    p.createSchema(pureNode("Nth Word", {{"input", S}, {"index", I, "N"}},
                            {{"output", optionOf(S)}}, [](const Values& in) -> Values {
                                return {someOrNone(text::nthWord(str(in[0]), in[1].toInt()))};
                            }));
    declareFormatString(p);
}

void declarePrinting(Package& p, Core& core) {
    p.createSchema(execNode("Print", {{"input", stringType(), "Input"}}, {},
                            [&core](const Values& in) -> Values {
                                core.print(str(in[0]));
                                return {};
                            }));
}

} // namespace lattiscope::utils
