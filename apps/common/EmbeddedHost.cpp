/*
 * Builds the in-process host: it registers the HTTP fetch, MIDI and keyboard-and-mouse services
 * and the procedures on one server, then opens the interface's transport over it. The destructor
 * tears these down in a fixed order.
 */
#include "apps/common/EmbeddedHost.h"

#include "host/HttpFetch.h"
#include "plugins/kb-mouse/KbMouseService.h"
#include "plugins/midi/MidiService.h"

namespace lattiscope {

EmbeddedHost::EmbeddedHost(Options options)
    : httpFetch_(host::registerHttpFetch(server_)),
      midi_(host::registerMidiService(server_, options.midiBackend ? std::move(options.midiBackend)
                                                                   : midi::createAlsaBackend())),
      kbMouse_(host::registerKbMouseService(server_, options.kbMouseDisplay)),
      transport_(std::make_unique<InProcessTransport>(server_)) {
    context_->accountTokenPort = options.accountTokenPort;
    host::registerProcedures(server_, context_);
}

EmbeddedHost::~EmbeddedHost() {
    // The page goes first (its subscriptions stop), then the host's threads, then what they
    // served.
    transport_.reset();
    runtime_.stop();
    httpFetch_.reset();
    midi_.reset();
    kbMouse_.reset();
}

FetchFn EmbeddedHost::fetch() {
    // The function captures this, so it must not be called once the host is destroyed.
    return [this](FetchRequest request) { return fetchThroughHost(bridge(), std::move(request)); };
}

} // namespace lattiscope
