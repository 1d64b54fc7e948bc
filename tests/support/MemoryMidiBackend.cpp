/*
 * An in-memory MIDI backend for tests. openInput and openOutput check the name against the ports
 * last given to setPorts, count the connection in open_, and return connection objects whose
 * destructors lower the count again. Inputs are shared receive callbacks in a multimap keyed by
 * port. Outputs append each message to sent_ and pass it to the onSent callback. One mutex guards
 * all state, and connections keep a reference to the backend, so they must be destroyed before it.
 */
#include "MemoryMidiBackend.h"

#include <algorithm>

namespace lattiscope::testing {

struct MemoryMidiBackend::Input : midi::MidiInputConnection {
    // Multimap iterators survive other inserts and erases, so each Input erases exactly its own
    // entry, even among several on one port.
    Input(MemoryMidiBackend& b, std::multimap<std::string, std::shared_ptr<ReceiveFn>>::iterator e)
        : backend(b), entry(e) {}
    ~Input() override {
        std::lock_guard lock(backend.mutex_);
        backend.inputs_.erase(entry);
        --backend.open_;
    }
    MemoryMidiBackend& backend;
    std::multimap<std::string, std::shared_ptr<ReceiveFn>>::iterator entry;
};

struct MemoryMidiBackend::Output : midi::MidiOutputConnection {
    Output(MemoryMidiBackend& b, std::string n) : backend(b), name(std::move(n)) {}
    ~Output() override {
        std::lock_guard lock(backend.mutex_);
        --backend.open_;
    }
    void send(std::span<const uint8_t> message) override {
        midi::Bytes bytes(message.begin(), message.end());
        SentFn told;
        {
            std::lock_guard lock(backend.mutex_);
            backend.sent_.emplace_back(name, bytes);
            // The callback is copied under the lock and called after it is released, so it may
            // call back into this non-recursive mutex without deadlock.
            told = backend.onSent_;
        }
        if (told) told(name, bytes);
    }
    MemoryMidiBackend& backend;
    std::string name;
};

void MemoryMidiBackend::setPorts(midi::StateChange ports) {
    std::lock_guard lock(mutex_);
    ports_ = std::move(ports);
    for (auto& [name, receive] : inputs_)
        if (std::find(ports_.inputs.begin(), ports_.inputs.end(), name) == ports_.inputs.end())
            *receive = nullptr;
}

void MemoryMidiBackend::play(const std::string& port, const midi::Bytes& message) {
    std::vector<std::shared_ptr<ReceiveFn>> receivers;
    {
        std::lock_guard lock(mutex_);
        // The callbacks are copied out so they run unlocked and may open or close connections.
        auto [first, last] = inputs_.equal_range(port);
        for (auto it = first; it != last; ++it)
            receivers.push_back(it->second);
    }
    for (const auto& receive : receivers)
        if (*receive) (*receive)(message);
}

std::vector<std::pair<std::string, midi::Bytes>> MemoryMidiBackend::sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

void MemoryMidiBackend::onSent(SentFn sent) {
    std::lock_guard lock(mutex_);
    onSent_ = std::move(sent);
}

int MemoryMidiBackend::openConnections() const {
    std::lock_guard lock(mutex_);
    return open_;
}

void MemoryMidiBackend::setUnreachable(std::optional<std::string> why) {
    std::lock_guard lock(mutex_);
    unreachable_ = std::move(why);
}

std::optional<std::string> MemoryMidiBackend::reach() {
    std::lock_guard lock(mutex_);
    return unreachable_;
}

midi::StateChange MemoryMidiBackend::listPorts() {
    std::lock_guard lock(mutex_);
    return ports_;
}

std::unique_ptr<midi::MidiInputConnection> MemoryMidiBackend::openInput(const std::string& name,
                                                                        ReceiveFn receive) {
    std::lock_guard lock(mutex_);
    // An unknown name throws before open_ or inputs_ change.
    if (std::find(ports_.inputs.begin(), ports_.inputs.end(), name) == ports_.inputs.end())
        throw midi::MidiError("Failed to find port");
    ++open_;
    auto entry = inputs_.emplace(name, std::make_shared<ReceiveFn>(std::move(receive)));
    return std::make_unique<Input>(*this, entry);
}

std::unique_ptr<midi::MidiOutputConnection> MemoryMidiBackend::openOutput(const std::string& name) {
    std::lock_guard lock(mutex_);
    if (std::find(ports_.outputs.begin(), ports_.outputs.end(), name) == ports_.outputs.end())
        throw midi::MidiError("Failed to find port");
    ++open_;
    return std::make_unique<Output>(*this, name);
}

} // namespace lattiscope::testing
