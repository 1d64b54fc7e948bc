/*
 * Declares the List package: one pure node that builds a list from a property-sized set of inputs,
 * plus nodes that push, insert, set, remove or read one entry. Each entry node is built by
 * listNode from flags that choose its pins and a run function that receives the list input. Lists
 * are handled by reference, so the changing nodes alter the list every holder sees. The changing
 * nodes share position's clamping, while Get List Value does its own range test.
 */
#include "packages/list/list.h"

#include "core/engine/ExecutionContext.h"
#include "core/graph/Node.h"

namespace lattiscope {

namespace {

// The pins a listNode-built node created, stored as its IO by createIO and read back in runNow.
struct ListIO {
    DataInput* list;
    DataInput* index; // nullptr for nodes without one
    DataInput* value; // nullptr for nodes without one
    DataOutput* out;  // nullptr for nodes without one
};

// Index rules of the changing nodes: below 0 counts from the end (at least 0), beyond the
// length means the end.
size_t position(int64_t index, size_t length) {
    // For length 5: -2 gives 3, -9 gives 0, 2 stays 2, and 7 becomes 5, the end. The result always
    // lies within 0..length.
    if (index < 0) index = std::max<int64_t>(0, int64_t(length) + index);
    return std::min(size_t(index), length);
}

// An exec node over "list" (List of W), optionally "index" (Int) and "value" (W), with an
// optional output.
void listNode(Package& p, const char* name, const char* description, SchemaKind kind,
              bool withIndex, bool withValue, const char* outputId, const char* outputName,
              bool outputIsOption,
              std::function<void(RunArgs&, const ListIO&, const ListRef&)> run) {
    NodeSchema s;
    s.name = name;
    s.kind = kind;
    s.description = description;
    // All three descriptions are set whatever pins the node actually has.
    s.pinDescriptions = {{"list", "The list; everything holding it sees changes"},
                         {"index", "The position, from 0; below 0 counts from the end"},
                         {"value", "The value to put in"}};
    if (outputId) s.pinDescriptions[outputId] = "The value at that position, if there is one";
    // Captures by copy because the schema's functions run long after listNode returns. The single
    // wildcard ties the list's element type, the value pin and the output together.
    s.createIO = [=](IOContext& ctx) {
        auto& io = ctx.io();
        TypePtr w = wildcardOf(io.wildcard(""));
        ListIO pins{io.dataInput("list", listOf(w)), nullptr, nullptr, nullptr};
        if (withIndex) pins.index = io.dataInput("index", intType());
        if (withValue) pins.value = io.dataInput("value", w);
        if (outputId)
            pins.out = io.dataOutput(outputId, outputIsOption ? optionOf(w) : w, outputName);
        return std::any(pins);
    };
    s.runNow = [run](RunArgs& args) {
        const auto& io = nodeIO<ListIO>(args);
        // The list input is read once and handed to run, whose changes reach the list itself.
        run(args, io, args.ctx.getInput(io.list).toList());
    };
    p.createSchema(std::move(s));
}

void declareListCreate(Package& p) {
    struct CreateIO {
        std::vector<DataInput*> values;
        DataOutput* out;
    };
    NodeSchema s;
    s.name = "List Create";
    s.kind = SchemaKind::Pure;
    s.description = "Makes a new list of the values given, in order. The Entries property sets "
                    "how many values it takes.";
    // The value inputs follow the Entries property.
    s.pinDescriptions = {{"", "The new list"}};
    // Entries defaults to 1, and createIO reads it each time the pins are made.
    s.properties = {PropertyDecl::value("number", "Entries", intType(), Value(int64_t(1)))};
    s.createIO = [](IOContext& ctx) {
        auto& io = ctx.io();
        TypePtr w = wildcardOf(io.wildcard(""));
        CreateIO pins;
        int64_t count = ctx.getProperty("number").toInt();
        // Inputs are named value-0, value-1 and so on. A count of 0 or below makes none, and the
        // node then builds an empty list.
        for (int64_t k = 0; k < count; ++k)
            pins.values.push_back(io.dataInput("value-" + QString::number(k), w));
        pins.out = io.dataOutput("", listOf(w));
        return std::any(pins);
    };
    s.runNow = [](RunArgs& args) {
        const auto& io = nodeIO<CreateIO>(args);
        std::vector<Value> items;
        // Items are taken in pin order, so the list keeps the order of the inputs.
        for (auto* in : io.values)
            items.push_back(args.ctx.getInput(in));
        args.ctx.setOutput(io.out, ListValue::create(std::move(items)));
    };
    p.createSchema(std::move(s));
}

} // namespace

std::unique_ptr<Package> createListPackage(const PackageEnvironment&) {
    auto p = std::make_unique<Package>("List");
    declareListCreate(*p);
    listNode(*p, "Push List Value", "Adds a value at the end of a list.", SchemaKind::Exec, false,
             true, nullptr, nullptr, false,
             [](RunArgs& args, const ListIO& io, const ListRef& list) {
                 // Push has no index pin and no output; the value always goes at the end.
                 list->push(args.ctx.getInput(io.value));
             });
    listNode(*p, "Insert List Value",
             "Puts a value into a list before the position given; past the end it is added "
             "at the end.",
             SchemaKind::Exec, true, true, nullptr, nullptr, false,
             [](RunArgs& args, const ListIO& io, const ListRef& list) {
                 // On a 5-item list, index 5 or more inserts at the end, and -1 inserts before the
                 // last item.
                 list->insert(position(args.ctx.getInput(io.index).toInt(), list->size()),
                              args.ctx.getInput(io.value));
             });
    listNode(*p, "Set List Value",
             "Replaces the value at a position of a list; past the end the value is added at "
             "the end.",
             SchemaKind::Exec, true, true, nullptr, nullptr, false,
             [](RunArgs& args, const ListIO& io, const ListRef& list) {
                 size_t at = position(args.ctx.getInput(io.index).toInt(), list->size());
                 Value value = args.ctx.getInput(io.value);
                 // After clamping, the position equals the size only for an index at or past the
                 // end, or for any index on an empty list; that case appends instead of replacing.
                 if (at == list->size())
                     list->push(std::move(value)); // past the end appends
                 else
                     list->set(at, std::move(value));
             });
    listNode(*p, "Remove List Value",
             "Takes the value at a position out of a list and gives it; past the end nothing "
             "is removed.",
             SchemaKind::Exec, true, false, "return", "Removed Value", false,
             [](RunArgs& args, const ListIO& io, const ListRef& list) {
                 // Uses the same clamping, so -1 removes the last item and -9 on 5 items removes
                 // the first.
                 size_t at = position(args.ctx.getInput(io.index).toInt(), list->size());
                 // Past the end nothing is removed and the output stays without a value.
                 if (at < list->size()) args.ctx.setOutput(io.out, list->removeAt(at));
             });
    listNode(*p, "Get List Value",
             "Gives the value at a position of a list, or nothing when the position is outside "
             "it.",
             SchemaKind::Pure, true, false, "return", "Value", true,
             [](RunArgs& args, const ListIO& io, const ListRef& list) {
                 int64_t index = args.ctx.getInput(io.index).toInt();
                 // Unlike the changing nodes, this does not clamp. On 3 items, -1 reads item 2,
                 // while -4 and 3 are out of range and give none.
                 if (index < 0) index += int64_t(list->size());
                 bool inRange = index >= 0 && index < int64_t(list->size());
                 args.ctx.setOutput(
                     io.out, inRange ? Value(Option<Value>::fromNullable(list->at(size_t(index))))
                                     : Value(Option<Value>(None)));
             });
    return p;
}

} // namespace lattiscope
