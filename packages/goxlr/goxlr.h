#pragma once

#include "core/schemas/Package.h"
#include "packages/goxlr/GoXlrClient.h"
#include "packages/kit/PackageEnvironment.h"
#include "packages/kit/PersistedSetting.h"

#include <memory>
#include <optional>

namespace lattiscope {

// "GoXLR": talks to the GoXLR Utility daemon at the address the user typed; the daemon's
// updates start the event nodes and the command nodes set the mixer.
class GoXlrPackage : public Package {
public:
    static constexpr char kName[] = "GoXLR"; // in projects, menus and the panel registry

    GoXlrPackage(const PackageEnvironment& environment, ScheduleFn schedule);

    const std::optional<QString>& url() const { return url_.value(); }
    // Remembers the address (none: forgets it) and connects to it.
    void setUrl(const std::optional<QString>& url);
    GoXlrClient& client() { return client_; }

private:
    void declareNodes();

    PersistedSetting<std::optional<QString>> url_;
    GoXlrClient client_;
    Subscription events_;
};

std::unique_ptr<Package> createGoXlrPackage(const PackageEnvironment& environment);
// With a clock tests move by hand.
std::unique_ptr<Package> createGoXlrPackage(const PackageEnvironment& environment,
                                            ScheduleFn schedule);

} // namespace lattiscope
