/*
 * Declares the generic value nodes of the utils package: pass-through and typed holders, equality
 * and list checks, option helpers, JSON text, Cache and Copy. Most are built with wildcardNode,
 * where every pin type is a function of one wildcard W, so one node takes any type once connected.
 * compute receives the input values in pin order, and its results are set on the outputs in order.
 */
#include "core/engine/ExecutionContext.h"
#include "core/graph/Node.h"
#include "core/schemas/SchemaHelpers.h"
#include "core/values/JsonValueType.h"
#include "core/values/JsonWriter.h"
#include "core/values/ValueCompare.h"
#include "packages/utils/UtilsFamilies.h"

namespace lattiscope::utils {

namespace {

// Numbers, texts and bools by value; lists and maps by identity; empty options are equal
// and options holding values are not (they are not the same object). Struct and enum
// records are plain values here, so they compare by value.
bool sameValue(const Value& a, const Value& b) {
    // Used when both values are options; any other pair, including an option against a non-option,
    // goes to strictEquals.
    if (a.kind() == ValueKind::Option && b.kind() == ValueKind::Option)
        return a.toOption().isNone() && b.toOption().isNone();
    return strictEquals(a, b);
}

// A pure or exec node over the wildcard W: each pin's type is built from W.
NodeSchema wildcardNode(const char* name, const char* description,
                        std::map<QString, QString> pinDescriptions, SchemaKind kind,
                        std::vector<std::pair<QString, std::function<TypePtr(TypePtr)>>> inputs,
                        std::vector<std::pair<QString, std::function<TypePtr(TypePtr)>>> outputs,
                        ComputeFn compute) {
    // The pin pointers createIO builds, read back by runNow through nodeIO.
    struct Pins {
        std::vector<DataInput*> in;
        std::vector<DataOutput*> out;
    };
    NodeSchema s;
    s.name = name;
    s.description = description;
    s.pinDescriptions = std::move(pinDescriptions);
    s.kind = kind;
    // inputs and outputs are captured by copy, since createIO runs after wildcardNode has
    // returned.
    s.createIO = [inputs, outputs](IOContext& ctx) {
        // Every pin is built from the one wildcard "", so for List Includes "input" has type W and
        // "list" has a list of W.
        TypePtr w = wildcardOf(ctx.io().wildcard(""));
        Pins pins;
        for (const auto& [id, type] : inputs)
            pins.in.push_back(ctx.io().dataInput(id, type(w)));
        for (const auto& [id, type] : outputs)
            pins.out.push_back(ctx.io().dataOutput(id, type(w)));
        return std::any(pins);
    };
    // compute is captured by copy, so it lives as long as the schema's runNow.
    s.runNow = [compute](RunArgs& args) {
        const auto& pins = nodeIO<Pins>(args);
        Values in;
        for (auto* pin : pins.in)
            in.push_back(args.ctx.getInput(pin));
        Values out = compute(in);
        // Results go to outputs by position; compute must return no more values than there are
        // outputs, or pins.out[i] is out of range.
        for (size_t i = 0; i < out.size(); ++i)
            args.ctx.setOutput(pins.out[i], std::move(out[i]));
    };
    return s;
}

// Type builders passed as pin types to wildcardNode: W itself, a list of W and an option of W.
TypePtr same(TypePtr w) {
    return w;
}
TypePtr listOfW(TypePtr w) {
    return listOf(std::move(w));
}
TypePtr optionOfW(TypePtr w) {
    return optionOf(std::move(w));
}

} // namespace

void declareValues(Package& p) {
    const TypePtr S = stringType(), I = intType(), F = floatType(), B = boolType();
    // Gives its one input back as its one output.
    auto identity = [](const Values& in) -> Values { return {in[0]}; };
    const std::map<QString, QString> passed{{"input", "A value"}, {"output", "The same value"}};
    const std::map<QString, QString> option{{"input", "An option"}};
    // Built on the wildcard, unlike the typed Make nodes below, so it passes any type.
    p.createSchema(wildcardNode("Make Any",
                                "Passes a value of any type on; handy to take a value once and "
                                "connect it to many nodes.",
                                passed, SchemaKind::Pure, {{"input", same}}, {{"output", same}},
                                identity));
    // Fixed-type holders for the three types listed; they use pureNode, not a wildcard.
    for (auto [name, type] :
         {std::pair<const char*, TypePtr>{"Make String", S}, {"Make Int", I}, {"Make Float", F}})
        p.createSchema(described(pureNode(name, {{"input", type, {}, "The value to type in"}},
                                          {{"output", type, {}, "The same value"}}, identity),
                                 "Holds a value typed into its field, to connect to many nodes."));
    // Ignores W, so the output is Bool whatever is compared.
    auto boolOf = [B](const TypePtr&) { return B; };
    p.createSchema(
        wildcardNode("Equal",
                     "Tells whether two values are the same. Lists and maps are the same only "
                     "when they are one and the same list or map.",
                     {{"one", "The first value"},
                      {"two", "The second value"},
                      {"equal", "True when they are the same"}},
                     SchemaKind::Pure, {{"one", same}, {"two", same}}, {{"equal", boolOf}},
                     [](const Values& in) -> Values { return {sameValue(in[0], in[1])}; }));
    p.createSchema(wildcardNode("List Includes", "Tells whether a list holds a value.",
                                {{"input", "The value to look for"},
                                 {"list", "The list to look in"},
                                 {"output", "True when it is there"}},
                                SchemaKind::Pure, {{"input", same}, {"list", listOfW}},
                                {{"output", boolOf}}, [](const Values& in) -> Values {
                                    // A linear scan using sameValue, so a list or map is found
                                    // only when the very same object is in the list.
                                    for (const auto& v : in[1].toList()->items())
                                        if (sameValue(v, in[0])) return {true};
                                    return {false};
                                }));
    p.createSchema(wildcardNode(
        "List Length", "Counts the values in a list.",
        {{"list", "The list"}, {"output", "How many values it holds"}}, SchemaKind::Pure,
        {{"list", listOfW}}, {{"output", [I](const TypePtr&) { return I; }}},
        [](const Values& in) -> Values { return {int64_t(in[0].toList()->size())}; }));
    p.createSchema(wildcardNode(
        "Unwrap Option", "Gives the value an option holds. Fails when the option is empty.",
        {{"input", "An option"}, {"output", "Its value"}}, SchemaKind::Pure, {{"input", optionOfW}},
        {{"output", same}},
        [](const Values& in) -> Values { return {in[0].toOption().unwrap()}; }));
    p.createSchema(wildcardNode(
        "Unwrap Option Or", "Gives the value an option holds, or the other value when it is empty.",
        {{"input", "An option"}, {"or", "The value when it is empty"}, {"output", "The value"}},
        SchemaKind::Pure, {{"input", optionOfW}, {"or", same}}, {{"output", same}},
        [](const Values& in) -> Values { return {in[0].toOption().unwrapOr(in[1])}; }));
    p.createSchema(
        wildcardNode("Is Option Some", "Tells whether an option holds a value.",
                     {{"input", "An option"}, {"output", "True when it holds a value"}},
                     SchemaKind::Pure, {{"input", optionOfW}}, {{"output", boolOf}},
                     [](const Values& in) -> Values { return {in[0].toOption().isSome()}; }));
    p.createSchema(
        wildcardNode("Is Option None", "Tells whether an option is empty.",
                     {{"input", "An option"}, {"output", "True when it is empty"}},
                     SchemaKind::Pure, {{"input", optionOfW}}, {{"output", boolOf}},
                     [](const Values& in) -> Values { return {in[0].toOption().isNone()}; }));
    // Wraps the input in Some; the output's type is an option of W.
    p.createSchema(wildcardNode(
        "Make Some", "Wraps a value in an option that holds it.",
        {{"in", "A value"}, {"out", "An option holding it"}}, SchemaKind::Pure, {{"in", same}},
        {{"out", optionOfW}},
        [](const Values& in) -> Values { return {Value(Option<Value>::some(in[0]))}; }));
    p.createSchema(described(
        pureNode("Stringify JSON", {{"in", json::jsonType(), "Json", "A JSON value"}},
                 {{"string", S, "String", "It as JSON text"}},
                 [](const Values& in) -> Values {
                     // The value is turned into JSON data, written as a std::string and converted
                     // to a QString.
                     return {QString::fromStdString(writeJson(json::jsonToJsonData(in[0])))};
                 }),
        "Writes a JSON value as compact JSON text."));
    // Later readers get the value stored when this node ran, not a fresh evaluation.
    p.createSchema(wildcardNode("Cache",
                                "Keeps a value as it was when the chain reached this node; later "
                                "nodes read that value instead of working it out again.",
                                {{"", "The value"}}, SchemaKind::Exec, {{"", same}}, {{"", same}},
                                identity));
    p.createSchema(wildcardNode("Copy",
                                "Makes a separate copy of a list or map, so changing one leaves "
                                "the other as it was; other values pass as they are.",
                                {{"", "The value"}}, SchemaKind::Exec, {{"", same}}, {{"", same}},
                                [](const Values& in) -> Values {
                                    const Value& v = in[0];
                                    // A list is copied at its top level, as a new list built from
                                    // the same items.
                                    if (v.kind() == ValueKind::List)
                                        return {ListValue::create(v.toList()->items())};
                                    if (v.kind() == ValueKind::Map) {
                                        // A map is rebuilt entry by entry into a new map; any
                                        // other kind of value is returned as it is.
                                        auto copy = MapValue::create();
                                        for (const auto& e : v.toMap()->entries())
                                            copy->set(e.id, e.value);
                                        return {copy};
                                    }
                                    return {v};
                                }));
}

} // namespace lattiscope::utils
