#pragma once

#include "core/Package.h"
#include "core/Signal.h"
#include "packages/kit/PackageEnvironment.h"
#include "packages/kit/PersistedSetting.h"
#include "packages/kit/Reconnect.h"
#include "packages/vtubeStudio/VtsClient.h"

#include <map>
#include <memory>
#include <vector>

namespace lattiscope {

class Core;

// What "vtube-studio-instances" holds: the addresses in order. Tokens are kept in the secret
// store; a token found here (written before) is moved there once.
struct StoredVtsInstance {
    QString url;
    std::optional<QString> password;
    bool operator==(const StoredVtsInstance&) const = default;
};

// "VTube Studio": drives VTube Studio instances through their plugin API (models,
// expressions, hotkeys), each instance kept connected as its own plugin session.
class VtubeStudioPackage : public Package {
public:
    struct Instance {
        QString url;
        std::unique_ptr<VtsClient, void (*)(VtsClient*)> client{nullptr, nullptr};
        Subscription watching; // goes first: the closing client's last change is not heard
        QString tokenNotSaved; // why the plugin token will not outlive this run
    };

    VtubeStudioPackage(Core& core, const PackageEnvironment& environment, ScheduleFn schedule);

    // Replaces any instance of the address with a new connection.
    void addInstance(const QString& url);
    void removeInstance(const QString& url);
    const std::vector<Instance>& instances() const { return instances_; }
    Signal<>& changed() { return changed_; }

    // The connected client a node's `instance` property resolved to; fails with "No VTube
    // Studio instance available!" or "VTube Studio instance not connected!".
    VtsClient& connectedClient(const Value& chosen) const;
    // The client of the chosen instance when it is connected, for suggestions.
    VtsClient* clientIfConnected(const Value& chosen) const;
    const PropertyDecl& instanceProperty() const { return instanceProperty_; }

private:
    Instance* find(const QString& url);
    const Instance* find(const QString& url) const;
    void persist();
    QString tokenKey(const QString& url) const { return "vtube-studio-token:" + url; }

    Core& core_;
    SecretStore* secrets_;
    ScheduleFn schedule_;
    PersistedSetting<std::vector<StoredVtsInstance>> stored_;
    std::vector<Instance> instances_;
    // Tokens an earlier version kept in the clear, by address: they stay in the stored list
    // until the secret store has them.
    std::map<QString, QString> clearTokens_;
    std::shared_ptr<ResourceType> instanceType_;
    PropertyDecl instanceProperty_;
    Signal<> changed_;
};

std::unique_ptr<Package> createVtubeStudioPackage(Core& core, const PackageEnvironment& environment,
                                                  ScheduleFn schedule = timerSchedule());

// "Disconnected (error: connection refused)" … for the panel.
QString describe(const VtsClient& client);

// The nodes: models, expressions and hotkeys of the chosen instance.
void declareVtsNodes(VtubeStudioPackage& package);

} // namespace lattiscope
