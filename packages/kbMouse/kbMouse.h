#pragma once

#include "core/engine/Signal.h"
#include "core/schemas/Package.h"
#include "packages/kit/LetterKeyNodes.h"
#include "packages/kit/PackageEnvironment.h"

#include <array>
#include <boost/json/value.hpp>
#include <set>
#include <string>

namespace lattiscope {

class HostBridge;

// "Global Mouse & Keyboard": the letters' nodes fire on keys pressed anywhere on the desktop
// (the host's system-wide listener), and graphs type keys, click buttons and move the
// pointer through the host.
class KbMousePackage : public Package {
public:
    explicit KbMousePackage(HostBridge* host);

    // Whether the key (encoded as the host sends it: "KeyA", {"Unknown": 8}) is held down,
    // as the events from outside the application tell.
    bool isHeld(const boost::json::value& key) const;

private:
    void keyEvent(const boost::json::value& payload, KeyState state);

    HostBridge* host_;
    std::set<std::string> held_; // encoded keys as compact JSON text
    std::array<Signal<KeyState>, 26> letters_;
    Subscription downs_, ups_;
};

std::unique_ptr<Package> createKbMousePackage(const PackageEnvironment& environment);

} // namespace lattiscope
