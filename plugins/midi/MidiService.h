#pragma once

#include "plugins/midi/MidiBackend.h"

#include <memory>

namespace lattiscope::host {

class HostServer;

// Registers the MIDI service on the server, over the backend:
//   "plugin:midi|request_access" {} → the current ports {inputs, outputs} once the system's
//     MIDI is reached, else fails saying why (tried again on every call, so a sequencer that
//     appears later is found)
//   "plugin:midi|open_input" / "close_input" / "open_output" / "close_output" {name} → null
//   "plugin:midi|output_send" {name, msg: bytes} → null; fails for an output that is not open
// and pushes to every session, once a second, "plugin:midi:state-change" {inputs, outputs}
// (the port names), and "plugin:midi:midi-message" [port name, bytes] for every message of
// an open input. Without the system's MIDI the service still starts: it logs one line, lists
// nothing, and its commands fail saying why.
//
// The returned handle owns the poller and the open connections: keep it while the runtime
// runs, and drop it once the runtime has stopped.
[[nodiscard]] std::shared_ptr<void> registerMidiService(HostServer& server,
                                                        std::shared_ptr<midi::MidiBackend> backend);

} // namespace lattiscope::host
