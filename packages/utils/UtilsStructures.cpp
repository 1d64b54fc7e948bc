/*
 * Declares the struct, enum, option and scope nodes of the utils package. Each node's data pin is
 * built on a wildcard; only once that wildcard resolves to a struct, enum or option does createIO
 * add the per-field or per-variant pins. The run code reads back the pin pointers stored in the
 * node IO. Break Struct and Create Struct move values between a record and per-field pins keyed by
 * field id. Match sends execution to the output named after the enum variant, or to Some or None.
 * Break Scope turns a scope's record into outputs.
 */
#include "core/engine/ExecutionContext.h"
#include "core/graph/Node.h"
#include "core/graph/Project.h"
#include "packages/utils/UtilsFamilies.h"

namespace lattiscope::utils {

namespace {

// The wildcard's resolution when it is of the kind asked for. A custom struct's fields may
// change, so the node depends on it.
const BaseType* resolvedAs(IOContext& ctx, const WildcardPtr& w, TypeKind kind) {
    const auto& resolved = w->resolved();
    // Gives nullptr when the wildcard is unresolved or of another kind, so a caller can try the
    // next kind, as Match does with Enum and then Option.
    if (resolved.isNone() || resolved.unwrap()->kind() != kind) return nullptr;
    const BaseType* type = resolved.unwrap().get();
    if (kind == TypeKind::Struct) {
        const auto& def = static_cast<const StructType*>(type)->structDef();
        if (def->source().origin == TypeSource::Origin::Custom)
            ctx.dependOn({DataTopic::Kind::CustomStruct, def->source().customId});
    }
    return type;
}

// Shared by both struct nodes: Break Struct fills in and fieldsOut, Create Struct fills out and
// fieldsIn, and the other two stay null or empty.
struct StructIO {
    DataInput* in = nullptr;   // Break Struct: the record
    DataOutput* out = nullptr; // Create Struct: the record
    std::vector<DataInput*> fieldsIn;
    std::vector<DataOutput*> fieldsOut;
};

void declareBreakAndCreate(Package& p) {
    NodeSchema breakStruct;
    breakStruct.name = "Break Struct";
    breakStruct.kind = SchemaKind::Pure;
    // One output per field of the struct connected, named after it.
    breakStruct.description = "Takes a struct apart: once a struct is connected, each of its "
                              "fields becomes an output.";
    breakStruct.pinDescriptions = {{"", "The struct"}};
    breakStruct.createIO = [](IOContext& ctx) {
        auto w = ctx.io().wildcard("");
        StructIO io;
        io.in = ctx.io().dataInput("", wildcardOf(w));
        // Until a struct is connected there are no field outputs, and runNow then returns before
        // reading the input.
        if (const auto* type = resolvedAs(ctx, w, TypeKind::Struct))
            for (const auto& f : static_cast<const StructType*>(type)->structDef()->fields())
                io.fieldsOut.push_back(
                    ctx.io().dataOutput(f.id, f.type, f.name.isEmpty() ? f.id : f.name));
        return std::any(io);
    };
    breakStruct.runNow = [](RunArgs& args) {
        const auto& io = nodeIO<StructIO>(args);
        if (io.fieldsOut.empty()) return;
        Value record = args.ctx.getInput(io.in);
        // A field missing from the record leaves its output unset rather than failing.
        for (auto* out : io.fieldsOut)
            if (const Value* member = record.toRecord().find(out->id()))
                args.ctx.setOutput(out, *member);
    };
    p.createSchema(std::move(breakStruct));

    NodeSchema createStruct;
    createStruct.name = "Create Struct";
    createStruct.kind = SchemaKind::Pure;
    createStruct.description = "Builds a struct: once its output is connected to a struct input, "
                               "each field becomes an input.";
    createStruct.pinDescriptions = {{"", "The struct"}};
    createStruct.createIO = [](IOContext& ctx) {
        auto w = ctx.io().wildcard("");
        StructIO io;
        io.out = ctx.io().dataOutput("", wildcardOf(w));
        if (const auto* type = resolvedAs(ctx, w, TypeKind::Struct))
            for (const auto& f : static_cast<const StructType*>(type)->structDef()->fields())
                io.fieldsIn.push_back(ctx.io().dataInput(f.id, f.type, f.id));
        return std::any(io);
    };
    createStruct.runNow = [](RunArgs& args) {
        const auto& io = nodeIO<StructIO>(args);
        // With no struct resolved, fieldsIn is empty and an empty record is written out.
        Record record;
        for (auto* in : io.fieldsIn)
            record.set(in->id(), args.ctx.getInput(in));
        args.ctx.setOutput(io.out, std::move(record));
    };
    p.createSchema(std::move(createStruct));
}

// Stored by createIO and copied in run; option tells run which of the two pin layouts was built.
struct MatchIO {
    DataInput* data;
    bool option = false; // else an enum (or nothing to match)
};

void declareMatch(Package& p) {
    NodeSchema s;
    s.name = "Match";
    s.kind = SchemaKind::Base;
    s.description = "Goes on one way per kind of value: for an enum, through the output of its "
                    "variant; for an option, through Some with the value or through None.";
    s.pinDescriptions = {{"data", "The enum or option to look at"}};
    s.createIO = [](IOContext& ctx) {
        auto& io = ctx.io();
        auto w = io.wildcard("");
        io.execInput("exec");
        MatchIO pins{io.dataInput("data", wildcardOf(w))};
        // Enum is tried before option. Each variant with no data gets an exec output, and each
        // variant with data gets a scope output whose values are its fields; every one has the
        // variant name as its id.
        if (const auto* type = resolvedAs(ctx, w, TypeKind::Enum)) {
            for (const auto& variant : static_cast<const EnumType*>(type)->enumDef()->variants()) {
                if (!variant.data) {
                    io.execOutput(variant.name, variant.name);
                    continue;
                }
                io.scopeOutput(variant.name, variant.name, [&](ScopeBuilder& scope) {
                    for (const auto& field : *variant.data)
                        scope.output(field.id, field.type);
                });
            }
        } else if (const auto* option = resolvedAs(ctx, w, TypeKind::Option)) {
            pins.option = true;
            TypePtr inner = static_cast<const OptionType*>(option)->inner();
            io.execOutput("none", "None");
            io.scopeOutput("some", "Some",
                           [&](ScopeBuilder& scope) { scope.output("value", inner); });
        }
        return std::any(pins);
    };
    s.run = [](RunArgs& args) -> Task<void> {
        // A copy, not a reference, so the pins live in the coroutine's own frame across each
        // co_await.
        const auto pins = nodeIO<MatchIO>(args);
        Value value = args.ctx.getInput(pins.data);
        Node& node = args.ctx.node();
        if (pins.option) {
            auto held = value.toOption();
            if (held.isNone()) {
                co_await args.ctx.exec("none");
            } else {
                Record record;
                // Builds the record for the "some" scope output, whose only value was declared as
                // "value" in createIO.
                record.set("value", held.unwrap());
                co_await args.ctx.execScope(pinAs<ScopeOutput>(node.output("some")),
                                            std::move(record));
            }
            co_return;
        }
        // Any other value, such as one from an unresolved wildcard, ends the run without going
        // down any output.
        if (value.kind() != ValueKind::Enum) co_return;
        const EnumValue& e = value.toEnum();
        // Outputs were created with variant names as ids, so the variant's name finds its pin.
        Pin* out = node.output(e.variant);
        if (auto* exec = pinAs<ExecOutput>(out))
            co_await args.ctx.exec(exec);
        else if (auto* scope = pinAs<ScopeOutput>(out); scope && e.data)
            co_await args.ctx.execScope(scope, *e.data);
    };
    p.createSchema(std::move(s));
}

void declareBreakScope(Package& p) {
    NodeSchema s;
    s.name = "Break Scope";
    s.kind = SchemaKind::Base;
    // Its outputs are the values of the scope connected, named as there.
    s.description = "Gives the values a scope output passes (a loop's element and index, a "
                    "match's value) as outputs, then goes on.";
    s.createIO = [](IOContext& ctx) {
        ScopeInput* in = ctx.io().scopeInput("");
        // With nothing connected, or no scope known yet, the node gets no exec output and no
        // values.
        if (ctx.isConnected(*in) && in->scope()) {
            ctx.io().execOutput("");
            for (const auto& def : in->scope()->outputs)
                ctx.io().dataOutput(def.id, def.type, def.name);
        }
        // The scope input pointer itself is the node IO that run reads back.
        return std::any(in);
    };
    s.run = [](RunArgs& args) -> Task<void> {
        Value record = args.ctx.getInput(nodeIO<ScopeInput*>(args));
        if (record.kind() != ValueKind::Struct) co_return; // nothing connected
        // Outputs are set by field id, matching the def.id each one was created with.
        for (const auto& field : record.toRecord().fields())
            args.ctx.setOutput(field.id, field.value);
        // Goes on only after every value is set, so the next nodes see them.
        co_await args.ctx.exec("");
    };
    p.createSchema(std::move(s));
}

} // namespace

void declareStructures(Package& p) {
    declareBreakAndCreate(p);
    declareMatch(p);
    declareBreakScope(p);
}

} // namespace lattiscope::utils
