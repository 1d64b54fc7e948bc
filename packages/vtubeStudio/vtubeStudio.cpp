/*
 * Keeps one Instance per VTube Studio address, each owning a VtsClient, while list_ persists the
 * addresses and each address's token secret. The constructor registers the instance resource type,
 * declares the nodes, then re-adds every saved address. addInstance wires each client's token
 * reading and saving to list_, and turns every status change into a resource announcement plus the
 * package's changed_ signal. Nodes pass their property value to chosen, clientIfConnected or
 * connectedClient, which resolve it through list_ to an instance. The factory marks which schema
 * names are acting.
 */
#include "packages/vtubeStudio/vtubeStudio.h"

#include "core/engine/ExecutionContext.h"
#include "core/graph/Node.h"

namespace lattiscope {

namespace {

// Used as the client's deleter: closeForGood stops reconnection first, and deletion waits for the
// event loop because the client may be inside its own socket's signal.
void deleteLater(VtsClient* client) {
    client->closeForGood();
    client->deleteLater();
}

} // namespace

VtubeStudioPackage::VtubeStudioPackage(const PackageEnvironment& environment, ScheduleFn schedule)
    : Package(kName), schedule_(std::move(schedule)),
      list_({environment.store, environment.secrets, "vtube-studio-instances",
             "vtube-studio-token:", "VTube Studio"}) {
    registerResourceType(list_.resourceType());
    declareVtsNodes(*this);
    // A copy is iterated because addInstance calls list_.add, which may change the list being
    // walked.
    for (const QString& url : std::vector(list_.addresses()))
        addInstance(url);
}

VtubeStudioPackage::Instance* VtubeStudioPackage::find(const QString& url) {
    for (Instance& instance : instances_)
        if (instance.url == url) return &instance;
    return nullptr;
}

const VtubeStudioPackage::Instance* VtubeStudioPackage::find(const QString& url) const {
    // The const lookup reuses the non-const one, which only reads.
    return const_cast<VtubeStudioPackage*>(this)->find(url);
}

void VtubeStudioPackage::addInstance(const QString& url) {
    // A known address keeps its client, whose status panels are watching.
    if (Instance* known = find(url)) {
        // Reopening the known client, instead of making a new one, keeps the status panels
        // attached to it.
        known->client->open();
        return;
    }
    // The entry is added first with an empty client, then its client and subscription are filled
    // in through this pointer.
    instances_.push_back(Instance{url, {nullptr, nullptr}, {}, {}});
    Instance* instance = &instances_.back();
    VtsClient::Options options;
    options.url = QUrl(url);
    options.schedule = schedule_;
    // A keyring that cannot be read fails this attempt (tried again after the delay) rather
    // than asking VTube Studio's user for a new token that would replace the stored one.
    options.token = [this, url] {
        SecretRead read = list_.secret(url);
        if (!read.wasRead())
            throw Error("The VTube Studio token could not be read: " + read.failure);
        return read.value;
    };
    options.storeToken = [this, url](const QString& token) {
        SecretSaved saved = list_.setSecret(url, token);
        // The instance is looked up again by address, since it may have been removed before the
        // token arrived; then only changed_ is emitted.
        if (Instance* kept = find(url)) kept->tokenNotSaved = saved.notSaved();
        changed_.emit();
    };
    instance->client = {new VtsClient(std::move(options)), deleteLater};
    // Each status change re-announces the resource type and the package, so instance pickers and
    // panels refresh.
    instance->watching = instance->client->status().changed().connect([this](const auto&) {
        list_.resourceType()->announceChanged();
        changed_.emit();
    });
    list_.add(url);
    instance->client->open();
    changed_.emit();
}

void VtubeStudioPackage::removeInstance(const QString& url) {
    auto it = std::find_if(instances_.begin(), instances_.end(),
                           [&](const Instance& i) { return i.url == url; });
    // An unknown address is a no-op. Erasing the instance destroys its client through deleteLater
    // above.
    if (it == instances_.end()) return;
    instances_.erase(it);
    list_.remove(url);
    list_.resourceType()->announceChanged();
    changed_.emit();
}

void VtubeStudioPackage::disconnectInstance(const QString& url) {
    // The instance stays listed. Only its connection is stopped.
    if (Instance* instance = find(url)) instance->client->closeForGood();
}

const VtubeStudioPackage::Instance* VtubeStudioPackage::chosen(const Value& choice) const {
    // A choice that names no listed address gives nullptr, the same as an address with no
    // instance.
    auto url = list_.chosen(choice);
    return url ? find(*url) : nullptr;
}

VtsClient* VtubeStudioPackage::clientIfConnected(const Value& chosen) const {
    const Instance* instance = this->chosen(chosen);
    // While connecting or authenticating the client is not yet connected, so callers get nullptr
    // then too.
    if (!instance || !instance->client->isConnected()) return nullptr;
    return instance->client.get();
}

VtsClient& VtubeStudioPackage::connectedClient(const Value& chosen) const {
    // An instance that is not found and one that is not connected both give the same Error.
    const Instance* instance = find(list_.require(chosen));
    if (!instance || !instance->client->isConnected())
        throw Error("VTube Studio instance not connected!");
    return *instance->client;
}

std::unique_ptr<Package> createVtubeStudioPackage(const PackageEnvironment& environment) {
    // The default uses timer scheduling; the overload accepts another ScheduleFn.
    return createVtubeStudioPackage(environment, timerSchedule());
}

std::unique_ptr<Package> createVtubeStudioPackage(const PackageEnvironment& environment,
                                                  ScheduleFn schedule) {
    auto package = std::make_unique<VtubeStudioPackage>(environment, std::move(schedule));
    package->markActing([](const QString& name) {
        // Every name counts as acting except "Available Models", "Expression State" and names
        // starting with "Get ", so "Get Hotkey List" is excluded.
        return name != "Available Models" && name != "Expression State" && !name.startsWith("Get ");
    });
    return package;
}

} // namespace lattiscope
