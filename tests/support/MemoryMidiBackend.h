#pragma once

#include "plugins/midi/MidiBackend.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace lattiscope::testing {

// MIDI ports held in memory in place of the system's: tests choose the ports, play messages
// into open inputs and read what was sent.
class MemoryMidiBackend : public midi::MidiBackend {
public:
    using SentFn = std::function<void(const std::string& port, const midi::Bytes& message)>;

    // The ports the system offers from now on. An input whose port goes away is dead for
    // good, as the system's are: a port plugged in again needs a new connection.
    void setPorts(midi::StateChange ports);
    // Plays a message into every live input of the port, on the calling thread.
    void play(const std::string& port, const midi::Bytes& message);
    // Every message sent so far, with its port.
    std::vector<std::pair<std::string, midi::Bytes>> sent() const;
    // Told of each message as it is sent, on the host's thread.
    void onSent(SentFn sent);
    int openConnections() const;

    // While set, the system's MIDI "cannot be reached" for this reason.
    void setUnreachable(std::optional<std::string> why);

    std::optional<std::string> reach() override;
    midi::StateChange listPorts() override;
    std::unique_ptr<midi::MidiInputConnection> openInput(const std::string& name,
                                                         ReceiveFn receive) override;
    std::unique_ptr<midi::MidiOutputConnection> openOutput(const std::string& name) override;

private:
    struct Input;
    struct Output;

    mutable std::mutex mutex_;
    midi::StateChange ports_;
    std::multimap<std::string, std::shared_ptr<ReceiveFn>> inputs_;
    std::vector<std::pair<std::string, midi::Bytes>> sent_;
    SentFn onSent_;
    int open_ = 0;
    std::optional<std::string> unreachable_;
};

} // namespace lattiscope::testing
