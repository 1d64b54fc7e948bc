#include "core/ExecutionContext.h"
#include "core/JsonValueType.h"
#include "core/Node.h"
#include "core/SchemaHelpers.h"
#include "packages/utils/UtilsFamilies.h"

namespace lattiscope::utils {

namespace {

struct NamedEventIO {
    ExecOutput* exec;
    DataInput* inName;
};

// A node for the named events "custom" and "customReturn": runs when the event's name is
// the node's own (non-empty) "Event Name".
void declareNamedEvent(Package& p, const char* name, const char* event) {
    NodeSchema s;
    s.name = name;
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
    s.run = [](RunArgs& args) -> Task<void> {
        const auto pins = nodeIO<NamedEventIO>(args);
        // An event node's inputs are never evaluated: its own value is what counts.
        const Value& own = pins.inName->defaultValue();
        const Record* data = args.data.ifRecord();
        if (!data || own.kind() != ValueKind::String || own.toStringValue().isEmpty()) co_return;
        const Value* eventName = data->find("name");
        if (!eventName || eventName->toStringValue() != own.toStringValue()) co_return;
        auto member = [&](const char* id) { return data->find(id) ? *data->find(id) : Value(); };
        args.ctx.setOutput("outName", *eventName);
        args.ctx.setOutput("eventKey", member("string"));
        args.ctx.setOutput("int", member("int"));
        args.ctx.setOutput("float", member("float"));
        args.ctx.setOutput("eventData", member("data"));
        co_await args.ctx.exec(pins.exec);
    };
    p.createEventSchema(std::move(s));
}

void declareEmitter(Package& p, const char* name, const char* event) {
    p.createSchema(execNode(name,
                            {{"event", stringType(), "Event Name"},
                             {"string", stringType(), "String Data"},
                             {"int", intType(), "Int Data"},
                             {"float", floatType(), "Float Data"},
                             {"eventData", json::jsonType(), "JSON Data"}},
                            {}, [&p, event](const Values& in) -> Values {
                                Record data{{"name", in[0]},
                                            {"data", in[4]},
                                            {"string", in[1]},
                                            {"int", in[2]},
                                            {"float", in[3]}};
                                p.emitEvent(event, data);
                                return {};
                            }));
}

} // namespace

void declareEvents(Package& p) {
    NodeSchema started;
    started.name = "Lattiscope Started";
    started.event = QString("LTLoaded");
    started.createIO = [](IOContext& ctx) { return std::any(ctx.io().execOutput("exec")); };
    started.run = [](RunArgs& args) -> Task<void> {
        co_await args.ctx.exec(nodeIO<ExecOutput*>(args));
    };
    p.createEventSchema(std::move(started));
    declareNamedEvent(p, "Custom Event", "custom");
    declareNamedEvent(p, "Custom Event Return", "customReturn");
    declareEmitter(p, "Emit Custom Event", "custom");
    declareEmitter(p, "Emit Custom Return Event", "customReturn");
}

} // namespace lattiscope::utils
