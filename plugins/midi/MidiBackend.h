#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace lattiscope::midi {

using Bytes = std::vector<uint8_t>;

// A failed open or send; the message is what the command answers with.
class MidiError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The names of the ports the system offers now, in the system's order: what the service
// pushes every second.
struct StateChange {
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    bool operator==(const StateChange&) const = default;
};

// An open input: messages arrive until it goes.
class MidiInputConnection {
public:
    virtual ~MidiInputConnection() = default;
};

// An open output: sends until it goes.
class MidiOutputConnection {
public:
    virtual ~MidiOutputConnection() = default;
    // Sends one message; raises MidiError when it cannot.
    virtual void send(std::span<const uint8_t> message) = 0;
};

// Where MIDI comes from and goes to: the system's sequencer in the programs, memory in tests.
// Every call may come from any thread; `receive` callbacks run on the backend's own thread.
class MidiBackend {
public:
    using ReceiveFn = std::function<void(Bytes message)>;
    virtual ~MidiBackend() = default;

    // Reaches the system's MIDI if it is not reached yet; why it cannot, or nothing.
    virtual std::optional<std::string> reach() = 0;
    // Empty lists while the system's MIDI cannot be reached.
    virtual StateChange listPorts() = 0;
    // The first port with the name; raises MidiError ("Failed to find port", "Failed to open
    // MIDI input" ...).
    virtual std::unique_ptr<MidiInputConnection> openInput(const std::string& name,
                                                           ReceiveFn receive) = 0;
    virtual std::unique_ptr<MidiOutputConnection> openOutput(const std::string& name) = 0;
};

// The ALSA sequencer; reaching it is tried at once and again on each `reach`.
std::unique_ptr<MidiBackend> createAlsaBackend();

} // namespace lattiscope::midi
