#include "packages/json/json.h"

#include "core/engine/ExecutionContext.h"
#include "core/file/ProjectDocument.h"
#include "core/graph/Node.h"
#include "core/schemas/SchemaHelpers.h"
#include "core/values/JsonValueType.h"

namespace lattiscope {

namespace {

using json::jsonType;

struct PassIO {
    DataInput* in;
    DataOutput* out;
};

// A node whose one input or output follows the wildcard W.
NodeSchema wildcardNode(const char* name, const char* description, bool inputIsWildcard,
                        std::function<Value(const Value&, const TypePtr& wildcardType)> convert) {
    NodeSchema s;
    s.name = name;
    s.description = description;
    s.pinDescriptions = {{"in", "The value to convert"}, {"out", "The converted value"}};
    s.kind = SchemaKind::Pure;
    s.createIO = [inputIsWildcard](IOContext& ctx) {
        TypePtr w = wildcardOf(ctx.io().wildcard(""));
        return std::any(PassIO{ctx.io().dataInput("in", inputIsWildcard ? w : jsonType()),
                               ctx.io().dataOutput("out", inputIsWildcard ? jsonType() : w)});
    };
    s.runNow = [inputIsWildcard, convert](RunArgs& args) {
        const auto& io = nodeIO<PassIO>(args);
        const TypePtr& w = inputIsWildcard ? io.in->type() : io.out->type();
        args.ctx.setOutput(io.out, convert(args.ctx.getInput(io.in), w));
    };
    return s;
}

// Some of the variant's value when the JSON value is of that variant, else None.
NodeSchema getter(const char* name, const char* variant, TypePtr type) {
    return pureNode(name, {{"in", jsonType(), {}, "A JSON value"}},
                    {{"out", optionOf(std::move(type)), {}, "Its content, if it is of this kind"}},
                    [variant](const Values& in) -> Values {
                        const EnumValue& e = in[0].toEnum();
                        if (e.variant != variant || !e.data) return {Value(Option<Value>(None))};
                        return {Value(Option<Value>::fromNullable(*e.data->find("value")))};
                    });
}

// Steps into record members (or list elements by index) along ".a.b.1"; nothing found is Null.
Value query(const Value& input, const QString& path) {
    if (!path.startsWith('.')) return json::null();
    Value at = input;
    for (const QString& segment : path.mid(1).split('.')) {
        const EnumValue& e = at.toEnum();
        const Value* inner = e.data ? e.data->find("value") : nullptr;
        const Value* next = nullptr;
        if (e.variant == "Map" && inner) {
            next = inner->toMap()->find(segment);
        } else if (e.variant == "List" && inner) {
            bool ok = false;
            qulonglong index = segment.toULongLong(&ok);
            if (ok && index < inner->toList()->size()) next = &inner->toList()->at(size_t(index));
        }
        if (!next) return json::null();
        Value copy = *next;
        at = std::move(copy);
    }
    return at;
}

} // namespace

std::unique_ptr<Package> createJsonPackage(const PackageEnvironment&) {
    auto p = std::make_unique<Package>("JSON");
    p->registerType(json::jsonEnum());
    p->createSchema(wildcardNode(
        "To JSON",
        "Turns any value into a JSON value: lists become arrays, "
        "maps and structs objects.",
        true, [](const Value& v, const TypePtr& type) { return json::jsonFromValue(type, v); }));
    p->createSchema(wildcardNode("From JSON",
                                 "Turns a JSON value into the type its output is connected "
                                 "to.",
                                 false, [](const Value& v, const TypePtr& type) {
                                     const auto& target =
                                         static_cast<const WildcardType&>(*type).resolved();
                                     return json::jsonToPlain(v, target.unwrap());
                                 }));
    p->createSchema(described(
        execNode("Parse JSON", {{"in", stringType(), {}, "JSON text"}},
                 {{"out", jsonType(), {}, "The value it holds"}},
                 [](const Values& in) -> Values {
                     return {json::jsonFromPlain(parseJson(in[0].toStringValue().toUtf8()))};
                 }),
        "Reads JSON text into a JSON value. Fails the run when the text is not valid JSON."));
    NodeSchema queryNode =
        execNode("Query JSON", {{"in", jsonType(), {}, "The JSON value to look in"}},
                 {{"out", optionOf(jsonType()), {}, "What the query found, or null"}}, nullptr);
    queryNode.description = "Looks inside a JSON value along the Query property, such as "
                            ".user.name or .items.0; what is not there gives null.";
    queryNode.properties = {PropertyDecl::value("query", "Query", stringType())};
    queryNode.runNow = [](RunArgs& args) {
        Value result = query(args.ctx.getInput("in"),
                             args.ctx.getProperty(args.properties[0]).toStringValue());
        args.ctx.setOutput("out", Value(Option<Value>::some(std::move(result))));
    };
    p->createSchema(std::move(queryNode));
    p->createSchema(
        described(getter("JSON Get String", "String", stringType()),
                  "Gives the text of a JSON value that is a string, otherwise nothing."));
    p->createSchema(
        described(getter("JSON Get Number", "Number", floatType()),
                  "Gives the number of a JSON value that is a number, otherwise nothing."));
    p->createSchema(described(getter("JSON Get Boolean", "Bool", boolType()),
                              "Gives true or false of a JSON value that is a boolean, otherwise "
                              "nothing."));
    p->createSchema(described(getter("JSON Get List", "List", listOf(jsonType())),
                              "Gives the elements of a JSON value that is an array, otherwise "
                              "nothing."));
    p->createSchema(described(getter("JSON Get Map", "Map", mapOf(jsonType())),
                              "Gives the members of a JSON value that is an object, otherwise "
                              "nothing."));
    return p;
}

} // namespace lattiscope
