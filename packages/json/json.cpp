#include "packages/json/json.h"

#include "core/ExecutionContext.h"
#include "core/JsonValueType.h"
#include "core/Node.h"
#include "core/ProjectDocument.h"
#include "core/SchemaHelpers.h"

namespace lattiscope {

namespace {

using json::jsonType;

struct PassIO {
    DataInput* in;
    DataOutput* out;
};

// A node whose one input or output follows the wildcard W.
NodeSchema wildcardNode(const char* name, bool inputIsWildcard,
                        std::function<Value(const Value&, const TypePtr& wildcardType)> convert) {
    NodeSchema s;
    s.name = name;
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
    return pureNode(name, {{"in", jsonType()}}, {{"out", optionOf(std::move(type))}},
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

std::unique_ptr<Package> createJsonPackage(Core&) {
    auto p = std::make_unique<Package>("JSON");
    p->registerType(json::jsonEnum());
    p->createSchema(wildcardNode("To JSON", true, [](const Value& v, const TypePtr& type) {
        return json::jsonFromValue(type, v);
    }));
    p->createSchema(wildcardNode("From JSON", false, [](const Value& v, const TypePtr& type) {
        const auto& target = static_cast<const WildcardType&>(*type).resolved();
        return json::jsonToPlain(v, target.unwrap());
    }));
    p->createSchema(
        execNode("Parse JSON", {{"in", stringType()}}, {{"out", jsonType()}},
                 [](const Values& in) -> Values {
                     return {json::jsonFromPlain(parseJson(in[0].toStringValue().toUtf8()))};
                 }));
    NodeSchema queryNode =
        execNode("Query JSON", {{"in", jsonType()}}, {{"out", optionOf(jsonType())}}, nullptr);
    queryNode.properties = {PropertyDecl::value("query", "Query", stringType())};
    queryNode.runNow = [](RunArgs& args) {
        Value result = query(args.ctx.getInput("in"),
                             args.ctx.getProperty(args.properties[0]).toStringValue());
        args.ctx.setOutput("out", Value(Option<Value>::some(std::move(result))));
    };
    p->createSchema(std::move(queryNode));
    p->createSchema(getter("JSON Get String", "String", stringType()));
    p->createSchema(getter("JSON Get Number", "Number", floatType()));
    p->createSchema(getter("JSON Get Boolean", "Bool", boolType()));
    p->createSchema(getter("JSON Get List", "List", listOf(jsonType())));
    p->createSchema(getter("JSON Get Map", "Map", mapOf(jsonType())));
    return p;
}

} // namespace lattiscope
