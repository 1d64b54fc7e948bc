/*
 * Keeps the list of MIDI ports that the host reports over the bridge and carries messages to and
 * from them. MidiAccess listens for two host events. A port listing goes to applyListing, which
 * merges it into inputs_ and outputs_ and keeps the MidiPort objects of names still listed. An
 * incoming message goes to deliver, which hands it to the named input port when that port is
 * listening. Each MidiPort asks the host to open, close or send through invoke and tracks its own
 * connection and state. notify raises the port's own signal and, through a weak pointer, the
 * access object's shared change signal.
 */
#include "packages/midi/MidiAccess.h"

#include "bridge/BridgeNames.h"
#include "core/engine/ExecutionContext.h"

#include <QLoggingCategory>
#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace lattiscope {

namespace json = boost::json;

namespace {

const QLoggingCategory& lcMidi() {
    static const QLoggingCategory category("lattiscope.midi");
    return category;
}

// The names of one side of a listing; none when the listing is not of the host's shape.
std::optional<std::vector<QString>> namesIn(const json::object& listing, const char* side) {
    const json::value* names = listing.if_contains(side);
    if (!names || !names->is_array()) return std::nullopt;
    std::vector<QString> out;
    for (const auto& name : names->get_array()) {
        if (!name.is_string()) return std::nullopt;
        out.push_back(
            QString::fromUtf8(name.get_string().data(), qsizetype(name.get_string().size())));
    }
    return out;
}

MidiPortPtr findByName(const std::vector<MidiPortPtr>& ports, const QString& name) {
    auto it = std::find_if(ports.begin(), ports.end(),
                           [&](const MidiPortPtr& p) { return p->name() == name; });
    return it == ports.end() ? nullptr : *it;
}

// Brings one side up to the listing: ports no longer listed go (into `gone`), new names come
// in the listing's order. Whether anything changed.
bool update(std::vector<MidiPortPtr>& ports, const std::vector<QString>& listed,
            const std::function<MidiPortPtr(const QString&)>& make,
            std::vector<MidiPortPtr>& gone) {
    bool changed = false;
    for (auto it = ports.begin(); it != ports.end();) {
        // A port whose name is still listed stays the same object, so anyone holding it keeps a
        // live port.
        if (std::find(listed.begin(), listed.end(), (*it)->name()) != listed.end()) {
            ++it;
            continue;
        }
        gone.push_back(*it);
        it = ports.erase(it);
        changed = true;
    }
    for (const QString& name : listed)
        if (!findByName(ports, name)) {
            ports.push_back(make(name));
            changed = true;
        }
    return changed;
}

json::object named(const QString& name) {
    return json::object{{"name", name.toStdString()}};
}

Task<void> awaitSend(Task<HostBridge::Json> sending) {
    co_await std::move(sending);
}

} // namespace

MidiAccess::MidiAccess(HostBridge& host) : host_(host) {
    listings_ = host_.listen(bridge::kMidiStateChange,
                             [this](const HostBridge::Json& listing) { applyListing(listing); });
    messages_ = host_.listen(bridge::kMidiMessage,
                             [this](const HostBridge::Json& message) { deliver(message); });
}

MidiAccess::~MidiAccess() = default;

MidiPortPtr MidiAccess::input(const QString& name) const {
    return findByName(inputs_, name);
}

MidiPortPtr MidiAccess::output(const QString& name) const {
    return findByName(outputs_, name);
}

void MidiAccess::applyListing(const HostBridge::Json& listing) {
    const json::object* record = listing.if_object();
    auto inputs = record ? namesIn(*record, "inputs") : std::nullopt;
    auto outputs = record ? namesIn(*record, "outputs") : std::nullopt;
    // Both sides must parse; otherwise neither side is touched.
    if (!inputs || !outputs) {
        qCWarning(lcMidi()) << "Ignored a MIDI port listing that is not two lists of names";
        return;
    }
    auto maker = [this](MidiPort::Type type) {
        return [this, type](const QString& name) {
            // Each port gets changed_ as a weak pointer, so the port never keeps the access
            // object's signal alive.
            return std::make_shared<MidiPort>(host_, changed_, name, type);
        };
    };
    std::vector<MidiPortPtr> gone;
    bool changed = update(inputs_, *inputs, maker(MidiPort::Type::Input), gone);
    // |= rather than || so the outputs are updated even when the inputs already changed.
    changed |= update(outputs_, *outputs, maker(MidiPort::Type::Output), gone);
    // Ports that went are disconnected only after both sides are updated, and one change signal
    // then covers the whole listing.
    for (const auto& port : gone)
        port->disconnect();
    if (changed) changed_->emit();
}

void MidiAccess::deliver(const HostBridge::Json& message) {
    const json::array* parts = message.if_array();
    const json::array* bytes =
        parts && parts->size() == 2 && parts->at(0).is_string() ? parts->at(1).if_array() : nullptr;
    MidiBytes data;
    for (size_t i = 0; bytes && i < bytes->size(); ++i) {
        boost::system::error_code notAByte;
        // Any entry that is not a number from 0 to 255 clears bytes and rejects the whole message:
        // ["Keys", [144, 60, 100]] gives three bytes, but a 300 anywhere makes the message
        // ignored.
        uint8_t b = bytes->at(i).to_number<uint8_t>(notAByte);
        if (notAByte)
            bytes = nullptr;
        else
            data.push_back(b);
    }
    if (!bytes) {
        qCWarning(lcMidi()) << "Ignored a MIDI message that is not a port name and bytes";
        return;
    }
    const auto& name = parts->at(0).get_string();
    MidiPortPtr port = input(QString::fromUtf8(name.data(), qsizetype(name.size())));
    // Only inputs are searched; a message for an unknown port or one that is not listening is
    // dropped without a warning.
    if (port && port->listening_) port->messages_.emit(data);
}

MidiPort::MidiPort(HostBridge& host, std::weak_ptr<Signal<>> accessChanged, QString name, Type type)
    : host_(host), accessChanged_(std::move(accessChanged)), name_(std::move(name)), type_(type) {}

Task<void> MidiPort::open() {
    auto self = shared_from_this(); // kept while the host answers
    // Listening is set even when the port is already open, so opening an open input again resumes
    // delivery.
    if (type_ == Type::Input) listening_ = true;
    if (connection_ != Connection::Closed) co_return;
    // A disconnected port is not opened now: it is marked Pending and the host is not asked.
    if (state_ == State::Disconnected) {
        connection_ = Connection::Pending;
        notify();
        co_return;
    }
    opening_ = true;
    // Clears opening_ when the coroutine ends, even if the invoke throws.
    struct Answered {
        bool& opening;
        ~Answered() { opening = false; }
    } answered{opening_};
    co_await host_.invoke(type_ == Type::Input ? bridge::kMidiOpenInput : bridge::kMidiOpenOutput,
                          named(name_));
    connection_ = Connection::Open;
    notify();
}

Task<void> MidiPort::close() {
    auto self = shared_from_this();
    // Listening is cleared first, so deliver stops passing messages before the host confirms the
    // close.
    listening_ = false;
    if (connection_ == Connection::Closed) co_return;
    co_await host_.invoke(type_ == Type::Input ? bridge::kMidiCloseInput : bridge::kMidiCloseOutput,
                          named(name_));
    connection_ = Connection::Closed;
    notify();
}

void MidiPort::send(MidiBytes message) {
    if (state_ == State::Disconnected) throw Error("MIDIOutput is disconnected");
    // The host runs commands in the order they come, so the open goes before the message; a
    // burst of messages asks for one open.
    if (connection_ == Connection::Closed && !opening_) spawnDetached(open());
    json::array bytes(message.begin(), message.end());
    json::object args{{"name", name_.toStdString()}, {"msg", std::move(bytes)}};
    // Each send is its own detached task whose reply is dropped, so send returns before the host
    // answers.
    spawnDetached(awaitSend(host_.invoke(bridge::kMidiOutputSend, std::move(args))));
}

void MidiPort::disconnect() {
    state_ = State::Disconnected;
    notify();
}

void MidiPort::notify() {
    changed_.emit();
    // If the access object is gone, only the port's own listeners hear the change.
    if (auto access = accessChanged_.lock()) access->emit();
}

} // namespace lattiscope
