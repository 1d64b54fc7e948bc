/*
 * Turns the project's user-defined custom events into two node kinds: an emitter whose inputs are
 * the chosen event's fields, and a receiver whose outputs are the same fields. Both choose the
 * event through one property that lists the project's custom events by id. Both build their pins
 * from that event's fields and register a dependency on it. The emitter raises the package event
 * "event:<id>" with a record keyed by pin id. The receiver listens for that name and copies each
 * record field to the output of the same id.
 */
#include "packages/customEvents/customEvents.h"

#include "core/engine/ExecutionContext.h"
#include "core/graph/Node.h"
#include "core/graph/Project.h"

namespace lattiscope {

namespace {

// Each option's value is the event's numeric id and its label the event's current name, so a
// stored choice is the id and survives renaming.
PropertyDecl eventProperty() {
    return PropertyDecl::sourceChoice("event", "Custom Event", [](const Node& node) {
        std::vector<SourceOption> out;
        for (const auto& [id, e] : node.project().customEvents())
            out.push_back({Value(id), e->name()});
        return out;
    });
}

// The property reads as the chosen option's own id, a number.
CustomEvent* chosen(Node& node, const Value& property) {
    // A property holding anything other than a number gives null without any lookup. Every caller
    // treats null as no event chosen.
    return property.isNumber() ? node.project().customEvent(property.toInt()) : nullptr;
}

// Pin ids are "<event id>:<field id>", so emitters and receivers of one event always match.
// The package event of a custom event, by its id.
QString eventName(int64_t id) {
    // Event 7 gives "event:7". The emitter raises this name and the receiver's event function
    // returns it, so the two meet only through this function.
    return "event:" + QString::number(id);
}

QString fieldPinId(const CustomEvent& e, const CustomEventField& f) {
    // Event 7, field 2 gives "7:2". The name is not part of the id, so renaming a field keeps its
    // pin and its connections.
    return QString::number(e.id()) + ":" + QString::number(f.id);
}

CustomEvent* chosenWhileBuilding(IOContext& ctx) {
    Value property = ctx.getProperty("event");
    CustomEvent* e = chosen(ctx.node(), property);
    // With no event chosen, the node depends on every custom event (kAny) instead of one id.
    ctx.dependOn({DataTopic::Kind::CustomEvent, e ? e->id() : DataTopic::kAny});
    return e;
}

struct EmitIO {
    // -1 marks that no event was chosen when the pins were built; runNow then does nothing.
    int64_t id = -1;
    // One input per field, in the event's field order; runNow reads each one by its pin id.
    std::vector<DataInput*> fields;
};

} // namespace

std::unique_ptr<Package> createCustomEventsPackage(const PackageEnvironment&) {
    auto p = std::make_unique<Package>("Custom Events");
    Package* package = p.get();

    NodeSchema emit;
    emit.name = "Emit Custom Event";
    emit.kind = SchemaKind::Base;
    // The inputs are the chosen event's fields, named as the user named them.
    emit.description = "Raises the chosen custom event with the values given for its fields; "
                       "every Custom Event node of that event runs with them.";
    emit.properties = {eventProperty()};
    // With no event chosen, the node gets no pins at all, not even exec ones.
    emit.createIO = [](IOContext& ctx) {
        EmitIO io;
        if (CustomEvent* e = chosenWhileBuilding(ctx)) {
            io.id = e->id();
            ctx.io().execInput("execIn", e->name());
            ctx.io().execOutput("");
            for (const auto& f : e->fields())
                io.fields.push_back(ctx.io().dataInput(fieldPinId(*e, f), f.type, f.name));
        }
        // Stored as std::any and read back in runNow through nodeIO<EmitIO>, so the types must
        // match.
        return std::any(io);
    };
    emit.runNow = [package](RunArgs& args) {
        const auto& io = nodeIO<EmitIO>(args);
        // An emitter without an event raises nothing and does not continue to its exec output.
        if (io.id < 0) return;
        Record data;
        for (auto* in : io.fields)
            data.set(in->id(), args.ctx.getInput(in));
        package->emitEvent(eventName(io.id), data);
        spawnDetached(args.ctx.exec(""));
    };
    p->createSchema(std::move(emit));

    NodeSchema receive;
    receive.name = "Custom Event";
    receive.properties = {eventProperty()};
    receive.description = "Runs each time the chosen custom event is raised, with the values of "
                          "its fields.";
    // A receiver with no event chosen returns no name.
    receive.event = EventNameFn([](Node& node) -> std::optional<QString> {
        CustomEvent* e = chosen(node, node.getProperty("event"));
        if (!e) return std::nullopt;
        return eventName(e->id());
    });
    receive.createIO = [](IOContext& ctx) {
        if (CustomEvent* e = chosenWhileBuilding(ctx)) {
            ctx.io().execOutput("", e->name());
            for (const auto& f : e->fields())
                ctx.io().dataOutput(fieldPinId(*e, f), f.type, f.name);
        }
        return std::any();
    };
    receive.run = [](RunArgs& args) -> Task<void> {
        const Record* data = args.data.ifRecord();
        // Data that is not a record sets no outputs and does not run the exec output.
        if (!data) co_return;
        for (const auto& field : data->fields())
            args.ctx.setOutput(field.id, field.value);
        co_await args.ctx.exec("");
    };
    p->createEventSchema(std::move(receive));
    return p;
}

} // namespace lattiscope
