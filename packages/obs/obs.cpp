/*
 * Sets up the OBS package. The constructor declares its types, registers the instance resource
 * type, connects the instance change listener, declares the event and request nodes, and then
 * restores the saved instances. `typeOf` turns the table's pin shapes into types. The two instance
 * lookups resolve a node's instance property, leniently or with an error. The factories build the
 * package and mark which nodes act.
 */
#include "packages/obs/obs.h"

#include "core/values/JsonValueType.h"

namespace lattiscope {

// Members start in declaration order: types_ is declared first, then values_, which keeps a
// reference to types_, then instances_.
ObsPackage::ObsPackage(const PackageEnvironment& environment, ScheduleFn schedule)
    : Package(kName), types_(ObsTypes::declare(*this)),
      instances_({environment.store, environment.secrets, std::move(schedule)}) {
    registerResourceType(instanceType());
    // Listeners follow their instance: built again when it connects, reconnects or goes.
    instancesChanged_ = instances_.changed().connect([this] { instanceType()->announceChanged(); });
    declareObsEventNodes(*this);
    declareObsRequestNodes(*this);
    // Runs last, after the listener is connected and the nodes are declared.
    instances_.restore();
}

TypePtr ObsPackage::typeOf(ObsPinType type) const {
    using T = ObsPinType;
    switch (type) {
    case T::String:
        return stringType();
    case T::Int:
        return intType();
    case T::Float:
        return floatType();
    case T::Bool:
        return boolType();
    case T::Json:
        return json::jsonType();
    case T::JsonMap:
        return mapOf(json::jsonType());
    case T::StringList:
        return listOf(stringType());
    case T::JsonList:
        return listOf(json::jsonType());
    case T::OptionalString:
        return optionOf(stringType());
    case T::OptionalInt:
        return optionOf(intType());
    case T::OptionalJson:
        return optionOf(json::jsonType());
    case T::Transform:
        return structOf(types_.transform);
    case T::MonitorType:
        return enumOf(types_.monitorType);
    case T::AudioTracks:
        return structOf(types_.audioTracks);
    case T::EventScenesList:
        return listOf(structOf(types_.eventScenes));
    case T::InputVolumeMeterList:
        return listOf(structOf(types_.inputVolumeMeter));
    case T::InputInfoList:
        return listOf(structOf(types_.inputInfo));
    case T::RequestScenesList:
        return listOf(structOf(types_.requestScenes));
    case T::TransitionList:
        return listOf(structOf(types_.transition));
    case T::PropertyItemList:
        return listOf(structOf(types_.propertyItem));
    case T::FilterList:
        return listOf(structOf(types_.filter));
    case T::OptionalFilter:
        return optionOf(structOf(types_.filter));
    case T::SceneItemList:
        return listOf(structOf(types_.sceneItem));
    }
    // Reached only for a value outside the enumerators above.
    return stringType();
}

// Returns nullptr when the choice resolves to no address, or when no instance has that address.
const ObsInstance* ObsPackage::chosenInstance(const Value& chosen) const {
    auto address = instances_.list().chosen(chosen);
    return address ? instances_.find(*address) : nullptr;
}

const ObsInstance& ObsPackage::connectedInstance(const Value& chosen) const {
    // An instance that is missing and one that is not connected both end in the throw below.
    const ObsInstance* instance = instances_.find(instances_.list().require(chosen));
    if (!instance || !instance->connected()) {
        // Why it is down, where known: a refused password, a frozen OBS …
        const QString why = instance ? instance->status.state().lastError : QString();
        // With a known cause, the message reads "OBS instance not connected! (<cause>)".
        throw Error(why.isEmpty() ? QString("OBS instance not connected!")
                                  : "OBS instance not connected! (" + why + ")");
    }
    return *instance;
}

std::unique_ptr<Package> createObsPackage(const PackageEnvironment& environment) {
    // Uses the real timer clock; tests call the other overload with a clock they move by hand.
    return createObsPackage(environment, timerSchedule());
}

std::unique_ptr<Package> createObsPackage(const PackageEnvironment& environment,
                                          ScheduleFn schedule) {
    // Every node whose name does not start with "Get " is marked as acting: "Stop Record" is, "Get
    // Scene List" is not.
    auto package = std::make_unique<ObsPackage>(environment, std::move(schedule));
    package->markActing([](const QString& name) { return !name.startsWith("Get "); });
    return package;
}

} // namespace lattiscope
