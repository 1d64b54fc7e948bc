#pragma once

// The names of what crosses the bridge, in one list both halves use: the host registers its
// procedures, commands and events under them, and the interface calls and listens by them.
// Plain text, no Qt and no host code, so either half may include it.
namespace lattiscope::bridge {

// Procedures: queries, mutations and subscriptions.
inline constexpr char kListFolder[] = "fs.list";
inline constexpr char kWebSocketServer[] = "websocket.server";
inline constexpr char kWebSocketSend[] = "websocket.send";
inline constexpr char kOAuthAuthorize[] = "oauth.authorize";
inline constexpr char kLoginListen[] = "loginListen";

// Commands of the HTTP client.
inline constexpr char kFetch[] = "fetch";
inline constexpr char kFetchSend[] = "fetch_send";
inline constexpr char kFetchExchange[] = "fetch_exchange";
inline constexpr char kFetchReadBody[] = "fetch_read_body";
inline constexpr char kFetchReadBodyChunk[] = "fetch_read_body_chunk";
inline constexpr char kFetchCancel[] = "fetch_cancel";

// MIDI: commands, and the events the host raises.
inline constexpr char kMidiRequestAccess[] = "plugin:midi|request_access";
inline constexpr char kMidiOpenInput[] = "plugin:midi|open_input";
inline constexpr char kMidiCloseInput[] = "plugin:midi|close_input";
inline constexpr char kMidiOpenOutput[] = "plugin:midi|open_output";
inline constexpr char kMidiCloseOutput[] = "plugin:midi|close_output";
inline constexpr char kMidiOutputSend[] = "plugin:midi|output_send";
inline constexpr char kMidiStateChange[] = "plugin:midi:state-change";
inline constexpr char kMidiMessage[] = "plugin:midi:midi-message";

// Keyboard and mouse: commands, and the keys the host hears.
inline constexpr char kSimulateKeys[] = "plugin:kb-mouse|simulate_keys";
inline constexpr char kSimulateMouse[] = "plugin:kb-mouse|simulate_mouse";
inline constexpr char kSetMousePosition[] = "plugin:kb-mouse|set_mouse_position";
inline constexpr char kKeyDown[] = "plugin:kb-mouse:key-down";
inline constexpr char kKeyUp[] = "plugin:kb-mouse:key-up";

} // namespace lattiscope::bridge
