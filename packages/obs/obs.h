#pragma once

#include "core/schemas/Package.h"
#include "packages/kit/PackageEnvironment.h"
#include "packages/kit/Reconnect.h"
#include "packages/obs/ObsInstances.h"
#include "packages/obs/ObsRequestTable.h"
#include "packages/obs/ObsTypes.h"
#include "packages/obs/ObsValues.h"

namespace lattiscope {

// "OBS Websocket": keeps the configured OBS instances connected and offers one node per OBS
// event and per OBS request, each talking to the instance its property chooses.
class ObsPackage : public Package {
public:
    static constexpr char kName[] = "OBS Websocket"; // in projects, menus and the panel registry

    ObsPackage(const PackageEnvironment& environment, ScheduleFn schedule);

    ObsInstances& instances() { return instances_; }
    const std::shared_ptr<ResourceType>& instanceType() const {
        return instances_.list().resourceType();
    }
    const PropertyDecl& instanceProperty() const { return instances_.list().property(); }
    const ObsValues& values() const { return values_; }
    TypePtr typeOf(ObsPinType type) const;

    // The instance a node's `instance` property resolved to, or nullptr.
    const ObsInstance* chosenInstance(const Value& chosen) const;
    // The same instance, connected; fails with "No OBS instance available!" or "OBS instance
    // not connected!".
    const ObsInstance& connectedInstance(const Value& chosen) const;

private:
    ObsTypes types_;
    ObsValues values_{types_};
    ObsInstances instances_;
    Subscription instancesChanged_;
};

std::unique_ptr<Package> createObsPackage(const PackageEnvironment& environment);
// With a clock tests move by hand.
std::unique_ptr<Package> createObsPackage(const PackageEnvironment& environment,
                                          ScheduleFn schedule);

// The nodes, declared from the request and event tables.
void declareObsRequestNodes(ObsPackage& package);
void declareObsEventNodes(ObsPackage& package);

} // namespace lattiscope
