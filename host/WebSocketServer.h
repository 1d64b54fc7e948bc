#pragma once

#include "host/Procedures.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace lattiscope::host {

// Where a server's events go: [client id, "Connected" | "Disconnected" | {"Text": text}].
// `taken` is to be called once the interface has handled the event: until then it counts
// against the events a server may have in flight, and the reading of clients waits.
using WebSocketServerEvents =
    std::function<void(boost::json::value data, std::function<void()> taken)>;
// Stops a server: the listener and every connection close, without "Disconnected" for them,
// and the port's entry leaves the table.
using StopServer = std::function<void()>;

// Opens a WebSocket server on 127.0.0.1:port that upgrades GET "/" (other paths get 404, a
// request that is not an upgrade an HTTP error, a web page not let in 403; see
// pageMayConnect, which `alsoAllowed` widens) and enters its clients in the context's table.
// Gives why the port cannot be opened instead ("Port 1890 is in use").
std::variant<StopServer, std::string> startWebSocketServer(boost::asio::any_io_executor executor,
                                                           std::shared_ptr<CtxInner> context,
                                                           uint16_t port,
                                                           std::vector<std::string> alsoAllowed,
                                                           WebSocketServerEvents events);

} // namespace lattiscope::host
