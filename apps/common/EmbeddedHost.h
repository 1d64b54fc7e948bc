#pragma once

#include "apps/common/InProcessTransport.h"
#include "core/services/Fetch.h"
#include "host/HostServer.h"
#include "host/Procedures.h"
#include "host/Runtime.h"

#include <memory>
#include <string>

namespace lattiscope::midi {
class MidiBackend;
}

namespace lattiscope {

// The host half as both programs start it inside their own process: the runtime, the bridge
// server with the host's services, and the interface's session to it.
class EmbeddedHost {
public:
    struct Options {
        // The MIDI service runs over this backend; the system's sequencer when none is given.
        std::shared_ptr<midi::MidiBackend> midiBackend = {};
        // The keyboard and mouse service's X display; DISPLAY when empty.
        std::string kbMouseDisplay = {};
        // The account service's page posts the account token to this port on 127.0.0.1.
        uint16_t accountTokenPort = 25000;
    };
    explicit EmbeddedHost(Options options);
    EmbeddedHost() : EmbeddedHost(Options{}) {}
    ~EmbeddedHost();
    EmbeddedHost(const EmbeddedHost&) = delete;
    EmbeddedHost& operator=(const EmbeddedHost&) = delete;

    HostBridge& bridge() { return transport_->client(); }
    // The core's fetch: HTTP through the host.
    FetchFn fetch();

private:
    host::Runtime runtime_{2};
    host::HostServer server_{runtime_};
    std::shared_ptr<host::CtxInner> context_ = std::make_shared<host::CtxInner>();
    std::shared_ptr<void> httpFetch_;
    std::shared_ptr<void> midi_;
    std::shared_ptr<void> kbMouse_;
    std::unique_ptr<InProcessTransport> transport_;
};

} // namespace lattiscope
