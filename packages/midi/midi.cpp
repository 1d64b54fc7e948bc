/*
 * Builds the MIDI package: two resource types listing the names of the current ports, an event
 * node for each message kind and a send node for each kind that can be sent. Access is asked of
 * the host when the package is made; until it is granted access_ is null, the resource lists are
 * empty and nodes find no port. A grant creates the MidiAccess once and subscribes to its changes.
 * portsChanged re-announces the resources only when port names change, while changed() fires on
 * every step so the panel follows.
 */
#include "packages/midi/midi.h"

#include "bridge/BridgeNames.h"
#include "core/engine/ExecutionContext.h"
#include "core/graph/Node.h"
#include "core/graph/Project.h"
#include "packages/midi/MidiMessages.h"

#include <boost/json/object.hpp>

namespace lattiscope {

namespace {

std::vector<ResourceSource> sourcesOf(const std::vector<MidiPortPtr>& ports) {
    std::vector<ResourceSource> out;
    // The port's name fills each of the source's three fields.
    for (const auto& port : ports)
        out.push_back({port->name(), port->name(), port->name()});
    return out;
}

std::vector<QString> namesOf(const std::vector<MidiPortPtr>& ports) {
    std::vector<QString> out;
    for (const auto& port : ports)
        out.push_back(port->name());
    return out;
}

// The port a node's resource property chooses, or null.
MidiPortPtr chosenPort(MidiPackage& package, const Value& property, MidiPort::Type type) {
    // A property that is not an Option, a None choice, or access not yet granted all give null.
    Option<Value> name = property.kind() == ValueKind::Option ? property.toOption() : None;
    MidiAccess* access = package.access();
    if (name.isNone() || !access) return nullptr;
    const QString& id = name.unwrap().toStringValue();
    return type == MidiPort::Type::Input ? access->input(id) : access->output(id);
}

struct InputIO {
    ExecOutput* exec;
    std::vector<DataOutput*> values; // channel first
};

// A message's pins read the same on the node that hears it and the one that sends it.
void describePins(NodeSchema& s, const midi::MessageKind& kind) {
    s.pinDescriptions["channel"] = "The MIDI channel, 0 to 15";
    for (const auto& f : kind.fields)
        s.pinDescriptions[f.id] = f.description;
}

NodeSchema inputNode(MidiPackage& package, const midi::MessageKind& kind) {
    NodeSchema s;
    s.name = kind.name;
    s.kind = SchemaKind::Event;
    s.description = QString("Runs for each %1 message the chosen MIDI input sends: %2. Nothing "
                            "runs while no input is chosen.")
                        .arg(kind.name, kind.meaning);
    describePins(s, kind);
    s.properties = {PropertyDecl::resourceChoice("input", "MIDI Input", package.inputType())};
    s.createIO = [&kind](IOContext& ctx) {
        // Outputs are pushed channel first, then the kind's fields in table order, the same order
        // decode fills its values, so run can copy them by index.
        InputIO io{ctx.io().execOutput("exec"), {}};
        io.values.push_back(ctx.io().dataOutput("channel", intType(), "Channel"));
        for (const auto& f : kind.fields)
            io.values.push_back(ctx.io().dataOutput(f.id, intType(), f.name));
        return std::any(io);
    };
    s.createListener = [&package, &kind](Node& node, EmitFn emit) -> Subscription {
        MidiPortPtr port = chosenPort(package, node.getProperty("input"), MidiPort::Type::Input);
        if (!port) throw Error("No input");
        // The open is not awaited; messages arrive on the port's signal once the host has opened
        // it.
        spawnDetached(port->open());
        // The port stays open when the node stops listening: other nodes may use it.
        return port->messages().connect([&kind, emit](const MidiBytes& message) {
            // Messages of other kinds decode to none and are dropped; e.g. Program Change [0xC2,
            // 5] emits {2, 5, 0}, its Zero field giving 0.
            if (auto values = midi::decode(kind, message)) {
                auto list = ListValue::create();
                for (int64_t v : *values)
                    list->push(v);
                emit(list);
            }
        });
    };
    s.run = [](RunArgs& args) -> Task<void> {
        const auto io = nodeIO<InputIO>(args);
        // A run by hand has no message: the outputs keep their defaults.
        if (args.data.kind() == ValueKind::List) {
            const auto& values = args.data.toList()->items();
            // Bounded by both lists, so a message list shorter or longer than the outputs never
            // indexes past either.
            for (size_t i = 0; i < values.size() && i < io.values.size(); ++i)
                args.ctx.setOutput(io.values[i], values[i]);
        }
        co_await args.ctx.exec(io.exec);
    };
    return s;
}

struct SendIO {
    DataInput* channel;
    std::vector<DataInput*> values;
};

NodeSchema sendNode(MidiPackage& package, const midi::MessageKind& kind) {
    NodeSchema s;
    s.name = QString("Send ") + kind.name;
    s.kind = SchemaKind::Exec;
    s.description = QString("Sends a %1 message (%2) to the chosen MIDI output. Fails the run "
                            "when no output is chosen or a value is out of its range.")
                        .arg(kind.name, kind.meaning);
    describePins(s, kind);
    s.properties = {PropertyDecl::resourceChoice("output", "MIDI Output", package.outputType())};
    s.createIO = [&kind](IOContext& ctx) {
        // Zero fields get no input below, matching encode, which skips them too.
        SendIO io{ctx.io().dataInput("channel", intType(), "Channel"), {}};
        for (const auto& f : kind.fields)
            if (f.field != midi::Field::Zero)
                io.values.push_back(ctx.io().dataInput(f.id, intType(), f.name));
        return std::any(io);
    };
    s.runNow = [&package, &kind](RunArgs& args) {
        const auto& io = nodeIO<SendIO>(args);
        // properties[0] is the "output" choice, the only property this schema declares.
        MidiPortPtr port =
            chosenPort(package, args.ctx.getProperty(args.properties[0]), MidiPort::Type::Output);
        if (!port) throw Error("No output available!");
        std::vector<int64_t> values;
        for (DataInput* in : io.values)
            values.push_back(args.ctx.getInput(in).toInt());
        // encode throws on a value out of range before send is called, so nothing is sent in that
        // case.
        port->send(midi::encode(kind, args.ctx.getInput(io.channel).toInt(), values));
    };
    return s;
}

} // namespace

MidiPackage::MidiPackage(HostBridge* host) : Package(kName), host_(host) {
    // The lambda checks access_, so the list is empty before access is granted.
    inputType_ = ResourceType::fromSources("MIDI Input", [this] {
        return access_ ? sourcesOf(access_->inputs()) : std::vector<ResourceSource>();
    });
    outputType_ = ResourceType::fromSources("MIDI Output", [this] {
        return access_ ? sourcesOf(access_->outputs()) : std::vector<ResourceSource>();
    });
    registerResourceType(inputType_);
    registerResourceType(outputType_);
    for (const auto& kind : midi::messageKinds()) {
        createSchema(inputNode(*this, kind));
        // Receive-only kinds such as Polyphonic Aftertouch get no send node.
        if (kind.direction == midi::Direction::ReceiveAndSend) createSchema(sendNode(*this, kind));
    }
}

MidiPackage::~MidiPackage() = default;

void MidiPackage::requestAccess() {
    // A request already in flight is not repeated.
    if (state_ == AccessState::Pending) return;
    state_ = AccessState::Pending;
    changed_.emit();
    spawnDetached(ask());
}

Task<void> MidiPackage::ask() {
    try {
        // Without a host this throws into the catch below, so the state ends Denied rather than
        // staying Pending.
        if (!host_) throw Error("there is no host here");
        granted(co_await host_->invoke(bridge::kMidiRequestAccess, boost::json::object()));
    } catch (const Error&) {
        // The host has logged why; the panel shows the denial.
        state_ = AccessState::Denied;
    }
    // Emitted after both outcomes, so listeners see Pending turn into Granted or Denied.
    changed_.emit();
}

void MidiPackage::granted(const boost::json::value& ports) {
    state_ = AccessState::Granted;
    // Created only once: a later grant reuses the same access and just applies the new listing.
    // host_ is non-null here, since ask throws before invoking without one.
    if (!access_) {
        access_ = std::make_unique<MidiAccess>(*host_);
        accessChanges_ = access_->stateChanged().connect([this] { portsChanged(); });
    }
    access_->applyListing(ports);
}

void MidiPackage::portsChanged() {
    // Both resource types are announced when either list of names differs.
    auto inputs = namesOf(access_->inputs()), outputs = namesOf(access_->outputs());
    // Opening and closing change no choice; ports coming and going do, and nodes listening
    // on them bind again.
    if (inputs != inputNames_ || outputs != outputNames_) {
        inputNames_ = std::move(inputs);
        outputNames_ = std::move(outputs);
        inputType_->announceChanged();
        outputType_->announceChanged();
    }
    // Emitted even when the names are unchanged, so the panel also sees ports being opened and
    // closed.
    changed_.emit();
}

std::unique_ptr<Package> createMidiPackage(const PackageEnvironment& environment) {
    auto p = std::make_unique<MidiPackage>(environment.host);
    p->requestAccess();
    p->markActing(Package::everyOne);
    return p;
}

} // namespace lattiscope
