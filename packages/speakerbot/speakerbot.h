#pragma once

#include "core/schemas/Package.h"
#include "packages/kit/PackageEnvironment.h"
#include "packages/kit/PeerSocket.h"
#include "packages/kit/PersistedSetting.h"

namespace lattiscope {

// "SpeakerBot": text-to-speech commands sent to Speaker.bot's WebSocket server. It only
// sends; what Speaker.bot answers goes to the diagnostic log.
class SpeakerBotPackage : public Package {
public:
    static constexpr char kName[] = "SpeakerBot"; // in projects, menus and the panel registry

    SpeakerBotPackage(const PackageEnvironment& environment, ConnectionBounds bounds,
                      ScheduleFn schedule);

    // Remembers the address (none forgets it) and connects to it.
    void setUrl(const std::optional<QString>& url);
    PeerSocket& socket() { return socket_; }

private:
    // Sends {...before, "id": "Lattiscope", "request": request, ...after}, in Speaker.bot's
    // order; fails with "WebSocket not connected!" while there is no connection.
    void send(const QString& request, boost::json::object before = {},
              boost::json::object after = {});

    PersistedSetting<std::optional<QString>> url_;
    PeerSocket socket_;
    Subscription replies_;
};

std::unique_ptr<Package> createSpeakerBotPackage(const PackageEnvironment& environment);
// With bounds and a clock tests set by hand.
std::unique_ptr<Package> createSpeakerBotPackage(const PackageEnvironment& environment,
                                                 ConnectionBounds bounds, ScheduleFn schedule);

} // namespace lattiscope
