#include "plugins/midi/MidiService.h"

#include "bridge/BridgeNames.h"
#include "host/HostServer.h"
#include "host/InputBacklog.h"

#include <algorithm>
#include <boost/asio/steady_timer.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>

namespace lattiscope::host {

namespace asio = boost::asio;
namespace json = boost::json;
using midi::MidiBackend;
using midi::MidiError;

namespace {

constexpr auto kListEvery = std::chrono::seconds(1);

// The host has no Qt; its lines look like the interface's diagnostic log.
void logLine(const std::string& line) {
    std::fprintf(stderr, "lattiscope.midi: %s\n", line.c_str());
}

json::array namesOf(const std::vector<std::string>& names) {
    json::array out;
    for (const auto& name : names)
        out.emplace_back(name);
    return out;
}

json::array bytesOf(const midi::Bytes& bytes) {
    json::array out;
    out.reserve(bytes.size());
    for (uint8_t b : bytes)
        out.emplace_back(int64_t(b));
    return out;
}

std::string nameOf(const json::object& args) {
    return std::string(args.at("name").get_string());
}

// The open connections by port name, one table per process; a null connection is one asked
// for whose port is gone (unplugged), made again when the port comes back. Every command
// holds the lock for its whole work, so opens, closes and sends never interleave.
struct MidiState {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<midi::MidiInputConnection>> inputs;
    std::map<std::string, std::unique_ptr<midi::MidiOutputConnection>> outputs;
};

json::object stateChange(const midi::StateChange& ports) {
    return {{"inputs", namesOf(ports.inputs)}, {"outputs", namesOf(ports.outputs)}};
}

// A MIDIMessage: the input port's name and the message's bytes.
json::array midiMessage(const std::string& port, const midi::Bytes& bytes) {
    return {json::string(port), bytesOf(bytes)};
}

struct MidiService : std::enable_shared_from_this<MidiService> {
    MidiService(HostServer& s, std::shared_ptr<MidiBackend> b)
        : server(s), backend(std::move(b)), timer(s.runtime().executor()) {}

    HostServer& server;
    std::shared_ptr<MidiBackend> backend;
    asio::steady_timer timer;
    MidiState state;
    // Messages of every input on their way to the graphs: a controller swept fast, or a
    // program flooding a virtual port, cannot fill memory while the interface is busy.
    std::shared_ptr<InputBacklog> backlog = InputBacklog::create("MIDI messages", 1024);

    void listPorts() {
        if (!backend->reach()) {
            midi::StateChange ports = backend->listPorts();
            followPorts(ports);
            server.pushEvent(bridge::kMidiStateChange, stateChange(ports));
        }
        timer.expires_after(kListEvery);
        timer.async_wait([weak = weak_from_this()](boost::system::error_code error) {
            if (auto self = weak.lock(); self && !error) self->listPorts();
        });
    }

    // A connection to a port that went away is dead even when a port of that name comes back
    // (a controller plugged in again): it is let go, and made anew once the port is listed.
    void followPorts(const midi::StateChange& ports) {
        std::lock_guard lock(state.mutex);
        follow(state.inputs, ports.inputs, [this](const std::string& name) { openInput(name); });
        follow(state.outputs, ports.outputs, [this](const std::string& name) { openOutput(name); });
    }

    template <typename Connections, typename Open>
    void follow(Connections& connections, const std::vector<std::string>& listed, Open open) {
        for (auto& [name, connection] : connections) {
            bool present = std::find(listed.begin(), listed.end(), name) != listed.end();
            if (!present && connection) {
                logLine("MIDI port " + name + " went away");
                connection.reset();
            } else if (present && !connection) {
                try {
                    open(name);
                    logLine("MIDI port " + name + " is back and open again");
                } catch (const MidiError& e) {
                    logLine("MIDI port " + name + " is back but did not open: " + e.what());
                }
            }
        }
    }

    // Opens unless open; a failed open changes nothing.
    void openInput(const std::string& name) {
        if (auto it = state.inputs.find(name); it != state.inputs.end() && it->second) return;
        HostServer* to = &server;
        state.inputs[name] = backend->openInput(name, [to, name,
                                                       backlog = backlog](midi::Bytes message) {
            if (auto taken = backlog->admit())
                to->pushEvent(bridge::kMidiMessage, midiMessage(name, message), std::move(*taken));
        });
    }

    void openOutput(const std::string& name) {
        if (auto it = state.outputs.find(name); it != state.outputs.end() && it->second) return;
        auto opened = backend->openOutput(name);
        state.outputs[name] = std::move(opened);
        logLine("inserting output connection " + name);
    }

    void send(const std::string& name, const json::array& message) {
        auto it = state.outputs.find(name);
        if (it == state.outputs.end()) throw MidiError("MIDI output " + name + " is not open");
        if (!it->second) throw MidiError("MIDI output " + name + " is unplugged");
        midi::Bytes bytes;
        bytes.reserve(message.size());
        for (const auto& b : message)
            bytes.push_back(uint8_t(b.to_number<int>()));
        it->second->send(bytes);
    }
};

// A command that works under the service's lock and answers with what the work gives
// (null for most); a MidiError or an unreachable system answers with its message.
CommandHandler locked(std::shared_ptr<MidiService> service,
                      std::function<Json(MidiService&, const json::object&)> work) {
    return [service, work](const json::object& args, Reply reply) {
        std::lock_guard lock(service->state.mutex);
        try {
            if (auto why = service->backend->reach())
                return reply.reject(json::string("MIDI is not available: " + *why));
            reply.resolve(work(*service, args));
        } catch (const MidiError& e) {
            reply.reject(json::string(e.what()));
        }
    };
}

} // namespace

std::shared_ptr<void> registerMidiService(HostServer& server,
                                          std::shared_ptr<midi::MidiBackend> backend) {
    auto service = std::make_shared<MidiService>(server, std::move(backend));
    if (auto why = service->backend->reach())
        logLine("MIDI is not available (no ports, MIDI nodes will not work): " + *why);

    const std::vector<ArgSpec> named{{"name", ArgKind::String}};
    server.addCommand(bridge::kMidiRequestAccess, {},
                      locked(service, [](MidiService& s, const json::object&) -> Json {
                          return stateChange(s.backend->listPorts());
                      }));
    server.addCommand(bridge::kMidiOpenInput, named,
                      locked(service, [](MidiService& s, const json::object& args) -> Json {
                          s.openInput(nameOf(args));
                          return nullptr;
                      }));
    server.addCommand(bridge::kMidiCloseInput, named,
                      locked(service, [](MidiService& s, const json::object& args) -> Json {
                          s.state.inputs.erase(nameOf(args));
                          return nullptr;
                      }));
    server.addCommand(bridge::kMidiOpenOutput, named,
                      locked(service, [](MidiService& s, const json::object& args) -> Json {
                          s.openOutput(nameOf(args));
                          return nullptr;
                      }));
    server.addCommand(bridge::kMidiCloseOutput, named,
                      locked(service, [](MidiService& s, const json::object& args) -> Json {
                          logLine("removing output connection " + nameOf(args));
                          s.state.outputs.erase(nameOf(args));
                          return nullptr;
                      }));
    server.addCommand(bridge::kMidiOutputSend, {{"name", ArgKind::String}, {"msg", ArgKind::Bytes}},
                      locked(service, [](MidiService& s, const json::object& args) -> Json {
                          s.send(nameOf(args), args.at("msg").get_array());
                          return nullptr;
                      }));

    asio::post(service->timer.get_executor(), [service] { service->listPorts(); });
    // Dropped after the runtime stopped: the poller is no longer called, and the
    // connections close here.
    return std::shared_ptr<void>(nullptr, [service](void*) mutable {
        std::lock_guard lock(service->state.mutex);
        service->state.inputs.clear();
        service->state.outputs.clear();
    });
}

} // namespace lattiscope::host
