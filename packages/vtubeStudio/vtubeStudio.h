#pragma once

#include "core/engine/Signal.h"
#include "core/schemas/Package.h"
#include "packages/kit/InstanceList.h"
#include "packages/kit/PackageEnvironment.h"
#include "packages/kit/Reconnect.h"
#include "packages/vtubeStudio/VtsClient.h"

#include <memory>
#include <vector>

namespace lattiscope {

// "VTube Studio": drives VTube Studio instances through their plugin API (models,
// expressions, hotkeys), each instance kept connected as its own plugin session. The addresses
// are kept in "vtube-studio-instances", each plugin token in the secret store.
class VtubeStudioPackage : public Package {
public:
    static constexpr char kName[] = "VTube Studio"; // in projects, menus and the panel registry

    struct Instance {
        QString url;
        std::unique_ptr<VtsClient, void (*)(VtsClient*)> client{nullptr, nullptr};
        Subscription watching; // goes first: the closing client's last change is not heard
        QString tokenNotSaved; // why the plugin token will not outlive this run
    };

    VtubeStudioPackage(const PackageEnvironment& environment, ScheduleFn schedule);

    // Adds the address and connects it; a known address is connected again unless it is
    // connected or connecting.
    void addInstance(const QString& url);
    void removeInstance(const QString& url);
    // Closes the instance's connection and tries nothing more until it is connected again.
    void disconnectInstance(const QString& url);
    const std::vector<Instance>& instances() const { return instances_; }
    Signal<>& changed() { return changed_; }

    // The connected client a node's `instance` property resolved to; fails with "No VTube
    // Studio instance available!" or "VTube Studio instance not connected!".
    VtsClient& connectedClient(const Value& chosen) const;
    // The client of the chosen instance when it is connected, for suggestions.
    VtsClient* clientIfConnected(const Value& chosen) const;
    const PropertyDecl& instanceProperty() const { return list_.property(); }

private:
    Instance* find(const QString& url);
    const Instance* find(const QString& url) const;
    // The instance of the address a node's property chose, or nullptr.
    const Instance* chosen(const Value& choice) const;

    ScheduleFn schedule_;
    InstanceList list_;
    std::vector<Instance> instances_;
    Signal<> changed_;
};

std::unique_ptr<Package> createVtubeStudioPackage(const PackageEnvironment& environment);
// With a clock tests move by hand.
std::unique_ptr<Package> createVtubeStudioPackage(const PackageEnvironment& environment,
                                                  ScheduleFn schedule);

// The nodes: models, expressions and hotkeys of the chosen instance.
void declareVtsNodes(VtubeStudioPackage& package);

} // namespace lattiscope
