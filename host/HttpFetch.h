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
// and the fast path, one command per request with bodies as Base64:
//   fetch_exchange {method, url, headers, body?, connectTimeout?, maxRedirections?}
//     → {status, statusText, headers, url, body} once the response has arrived, the body
//     inline up to 64 KiB; a larger one is left for reading, {…, rid} instead of body
//   fetch_read_body_chunk {rid} → {data, last}: the next MiB of such a body as Base64; after
//     the last one the id is gone (fetch_read_body reads what is left at once)
// Transfers run on one thread of their own, so no runtime thread waits on the network.
//
// The returned handle owns that thread: keep it as long as the server may run fetches, and
// drop it once the runtime has stopped. Dropping it fails the transfers still in flight and
// joins the thread; later sends fail as well.
[[nodiscard]] std::shared_ptr<void> registerHttpFetch(HostServer& server);

} // namespace lattiscope::host
