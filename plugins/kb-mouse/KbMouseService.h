#pragma once

#include <memory>
#include <string>

namespace lattiscope::host {

class HostServer;

// Registers the keyboard and mouse service on the server, on the X display of that name
// (DISPLAY when empty):
//   "plugin:kb-mouse|simulate_keys" {keys: encoded keys, holdDuration: ms} → null: presses the
//     keys in list order, holds them, releases them in the same order
//   "plugin:kb-mouse|simulate_mouse" {button: encoded button, holdDuration: ms} → null
//   "plugin:kb-mouse|set_mouse_position" {x, y: 32-bit integers, absolute: bool} → null
// and pushes "plugin:kb-mouse:key-down" / "plugin:kb-mouse:key-up" {key, appFocused} for every
// key pressed or released anywhere on the display. Without a display the service still
// starts: it logs one line, sends no key events, and its commands fail saying why.
//
// The returned handle owns the listener thread and the display connections: keep it while the
// runtime runs, and drop it once the runtime has stopped.
[[nodiscard]] std::shared_ptr<void> registerKbMouseService(HostServer& server,
                                                           const std::string& displayName);

} // namespace lattiscope::host
