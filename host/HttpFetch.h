#pragma once

#include <memory>

namespace lattiscope::host {

class HostServer;

// Registers the HTTP fetch commands on the server:
//   fetch {method, url, headers, data?, connectTimeout?, maxRedirections?} → request id;
//     checks and stores the request, sends nothing ("data:" URLs are answered locally)
//   fetch_send {rid} → {status, statusText, headers, url}, once the response has arrived
//   fetch_read_body {rid} → the body as a list of byte values
//   fetch_cancel {rid} → null; a request not sent yet then fails with "Request canceled"
// Transfers run on one thread of their own, so no runtime thread waits on the network.
//
// The returned handle owns that thread: keep it as long as the server may run fetches, and
// drop it once the runtime has stopped. Dropping it fails the transfers still in flight and
// joins the thread; later sends fail as well.
[[nodiscard]] std::shared_ptr<void> registerHttpFetch(HostServer& server);

} // namespace lattiscope::host
