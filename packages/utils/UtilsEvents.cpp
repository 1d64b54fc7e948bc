/*
 * Declares the Utils event nodes: a listener for the started event, plus two pairs of named-event
 * listener and emitter, one pair on "custom" and one on "customReturn". An emitter packs its five
 * inputs into a record keyed by kNamedEventData and passes it to the package's emitEvent. A
 * listener gets that record as its run data and compares the record's name with its own Event
 * Name. On a match it copies the members to its outputs through namedEventOutputs and then fires
 * its exec pin. The listener and emitter of a pair are linked only by their shared event string
 * and the shared key order.
 */
#include "core/engine/ExecutionContext.h"
#include "core/graph/Node.h"
#include "core/schemas/SchemaHelpers.h"
#include "core/values/JsonValueType.h"
#include "packages/utils/UtilsFamilies.h"
#include "packages/utils/utils.h"

namespace lattiscope::utils {

namespace {

// The data of a named event: its name, then what the emitter's inputs and the node's outputs
// carry, in their order.
const char* const kNamedEventData[] = {"name", "string", "int", "float", "data"};

// The node's outputs, by id, from a named event's data.
Record namedEventOutputs(const Value& event) {
    // Output ids pair with kNamedEventData by position: "name" feeds "outName", "string" feeds
    // "eventKey", and "data" feeds "eventData". The two arrays must keep the same length and
    // order.
    const char* outputs[] = {"outName", "eventKey", "int", "float", "eventData"};
    const Record* data = event.ifRecord();
    Record out;
    for (size_t i = 0; i < std::size(outputs); ++i) {
        // When the event is not a record or a member is missing, that output gets an empty Value
        // instead of being left out, so the result always has all five fields.
        const Value* member = data ? data->find(kNamedEventData[i]) : nullptr;
        out.set(outputs[i], member ? *member : Value());
    }
    return out;
}

// Holds the pins that createIO makes, stored in the std::any it returns. run reads them back with
// nodeIO<NamedEventIO>, so both sides must name this same type.
struct NamedEventIO {
    ExecOutput* exec;
    DataInput* inName;
};

// A node for the named events "custom" and "customReturn": runs when the event's name is
// the node's own (non-empty) "Event Name".
void declareNamedEvent(Package& p, const char* name, const char* description, const char* event) {
    NodeSchema s;
    s.name = name;
    s.description = description;
    s.pinDescriptions = {
        {"inName", "The name to listen for"},  {"outName", "The event's name"},
        {"eventKey", "The text sent with it"}, {"int", "The whole number sent with it"},
        {"float", "The number sent with it"},  {"eventData", "The JSON value sent with it"}};
    s.event = QString(event);
    s.createIO = [](IOContext& ctx) {
        auto& io = ctx.io();
        NamedEventIO pins{io.execOutput("exec"),
                          io.dataInput("inName", stringType(), "Event Name")};
        io.dataOutput("outName", stringType(), "Event Name");
        io.dataOutput("eventKey", stringType(), "String Data");
        io.dataOutput("int", intType(), "Int Data");
        io.dataOutput("float", floatType(), "Float Data");
        io.dataOutput("eventData", json::jsonType(), "JSON Data");
        return std::any(pins);
    };
    // Builds the output record from the event's data with the same positional mapping that run
    // uses.
    s.eventRecord = namedEventOutputs;
    s.run = [](RunArgs& args) -> Task<void> {
        const auto pins = nodeIO<NamedEventIO>(args);
        // An event node's inputs are never evaluated: its own value is what counts.
        const Value& own = pins.inName->defaultValue();
        const Record* data = args.data.ifRecord();
        // A listener whose name is empty or not a string never fires, so an empty Event Name does
        // not match events that also carry an empty name.
        if (!data || own.kind() != ValueKind::String || own.toStringValue().isEmpty()) co_return;
        const Value* eventName = data->find(kNamedEventData[0]);
        // Names are compared exactly, case included.
        if (!eventName || eventName->toStringValue() != own.toStringValue()) co_return;
        const Record outputs = namedEventOutputs(args.data);
        // Outputs are set before exec, so the nodes run from the exec pin read this event's
        // values.
        for (const auto& output : outputs.fields())
            args.ctx.setOutput(output.id, output.value);
        co_await args.ctx.exec(pins.exec);
    };
    p.createEventSchema(std::move(s));
}

// The lambda keeps a reference to the package, so the package has to outlive the schema's runs.
// Inputs are declared in kNamedEventData order, so in[i] fills key i: the "event" input becomes
// "name" and "eventData" becomes "data".
void declareEmitter(Package& p, const char* name, const char* description, const char* event) {
    p.createSchema(
        described(execNode(name,
                           {{"event", stringType(), "Event Name", "Which listeners run"},
                            {"string", stringType(), "String Data", "A text to send"},
                            {"int", intType(), "Int Data", "A whole number to send"},
                            {"float", floatType(), "Float Data", "A number to send"},
                            {"eventData", json::jsonType(), "JSON Data", "A JSON value to send"}},
                           {},
                           [&p, event](const Values& in) -> Values {
                               Record data;
                               for (size_t i = 0; i < std::size(kNamedEventData); ++i)
                                   data.set(kNamedEventData[i], in[i]);
                               p.emitEvent(event, data);
                               // The node has no data outputs, so the result list is empty.
                               return {};
                           }),
                  description));
}

} // namespace

void declareEvents(Package& p) {
    NodeSchema started;
    started.name = "Lattiscope Started";
    started.event = QString(kStartedEvent);
    started.description = "Runs once, a few seconds after the program starts and the project is "
                          "loaded.";
    // The started listener's IO is a bare ExecOutput*, which run fetches back with nodeIO of that
    // same type.
    started.createIO = [](IOContext& ctx) { return std::any(ctx.io().execOutput("exec")); };
    started.run = [](RunArgs& args) -> Task<void> {
        co_await args.ctx.exec(nodeIO<ExecOutput*>(args));
    };
    p.createEventSchema(std::move(started));
    // The listener and emitter of each pair pass the same event string, and that string alone
    // decides which listeners an emitter reaches.
    declareNamedEvent(p, "Custom Event",
                      "Runs when an Emit Custom Event node sends the name typed into Event Name, "
                      "with the values it sent.",
                      "custom");
    declareEmitter(p, "Emit Custom Event",
                   "Sends a named event with a text, numbers and JSON; every Custom Event node "
                   "listening for that name runs with them.",
                   "custom");
    declareNamedEvent(p, "Custom Event Return",
                      "Runs when an Emit Custom Return Event node sends the name typed into Event "
                      "Name; meant for answering a Custom Event.",
                      "customReturn");
    declareEmitter(p, "Emit Custom Return Event",
                   "Sends a named answer event; every Custom Event Return node listening for "
                   "that name runs with its values.",
                   "customReturn");
}

} // namespace lattiscope::utils
