#pragma once

#include "core/engine/Signal.h"
#include "core/engine/Task.h"
#include "core/services/HostBridge.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace lattiscope {

using MidiBytes = std::vector<uint8_t>;

class MidiPort;
using MidiPortPtr = std::shared_ptr<MidiPort>;

// The interface's view of the system's MIDI ports, kept by the host's port listings: ports by
// name, each open or closed, inputs raising their messages. One for the whole interface.
class MidiAccess {
public:
    explicit MidiAccess(HostBridge& host);
    ~MidiAccess();
    MidiAccess(const MidiAccess&) = delete;
    MidiAccess& operator=(const MidiAccess&) = delete;

    // The current ports in the order they appeared; a port that went away is not here.
    const std::vector<MidiPortPtr>& inputs() const { return inputs_; }
    const std::vector<MidiPortPtr>& outputs() const { return outputs_; }
    MidiPortPtr input(const QString& name) const;
    MidiPortPtr output(const QString& name) const;

    // A port appeared or went away, or a port was opened or closed.
    Signal<>& stateChanged() { return *changed_; }

    // Brings the ports up to a listing {inputs, outputs} of the host's (every listing the
    // host sends comes here too); a listing of another shape is ignored with a log line.
    void applyListing(const HostBridge::Json& listing);

private:
    void deliver(const HostBridge::Json& message);

    HostBridge& host_;
    std::vector<MidiPortPtr> inputs_, outputs_;
    std::shared_ptr<Signal<>> changed_ = std::make_shared<Signal<>>(); // ports outlive us
    Subscription listings_, messages_;
};

// One port. A port that went away stays "disconnected" for good; if a port of the same name
// comes back, it is a new port.
class MidiPort : public std::enable_shared_from_this<MidiPort> {
public:
    enum class Type { Input, Output };
    enum class State { Connected, Disconnected };
    enum class Connection { Closed, Pending, Open };

    MidiPort(HostBridge& host, std::weak_ptr<Signal<>> accessChanged, QString name, Type type);

    const QString& name() const { return name_; }
    Type type() const { return type_; }
    State state() const { return state_; }
    Connection connection() const { return connection_; }
    Signal<>& stateChanged() { return changed_; }
    // An input's messages while it is open.
    Signal<const MidiBytes&>& messages() { return messages_; }

    // Opening a port that went away only marks it pending. A failure on the host (the port
    // cannot be found, say) leaves the port closed and raises the host's message.
    Task<void> open();
    Task<void> close();
    // An output's message: sent without waiting (opening the port first if it is closed);
    // fails with "MIDIOutput is disconnected" for a port that went away.
    void send(MidiBytes message);

private:
    friend class MidiAccess;
    void disconnect();
    void notify();

    HostBridge& host_;
    std::weak_ptr<Signal<>> accessChanged_;
    QString name_;
    Type type_;
    State state_ = State::Connected;
    Connection connection_ = Connection::Closed;
    bool listening_ = false; // an input raises messages from its first open to its close
    bool opening_ = false;   // the host has been asked to open it and has not answered yet
    Signal<> changed_;
    Signal<const MidiBytes&> messages_;
};

} // namespace lattiscope
