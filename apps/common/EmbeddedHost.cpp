#include "apps/common/EmbeddedHost.h"

#include "host/HttpFetch.h"

namespace lattiscope {

EmbeddedHost::EmbeddedHost(uint16_t accountTokenPort)
    : httpFetch_(host::registerHttpFetch(server_)),
      transport_(std::make_unique<InProcessTransport>(server_)) {
    context_->accountTokenPort = accountTokenPort;
    host::registerProcedures(server_, context_);
}

EmbeddedHost::~EmbeddedHost() {
    // The page goes first (its subscriptions stop), then the host's threads, then what they
    // served.
    transport_.reset();
    runtime_.stop();
    httpFetch_.reset();
}

FetchFn EmbeddedHost::fetch() {
    return [this](FetchRequest request) { return fetchThroughHost(bridge(), std::move(request)); };
}

} // namespace lattiscope
