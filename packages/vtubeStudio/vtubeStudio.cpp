#include "packages/vtubeStudio/vtubeStudio.h"

#include "core/Core.h"
#include "core/ExecutionContext.h"
#include "core/JsonText.h"
#include "core/Node.h"
#include "packages/kit/SecretStore.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace lattiscope {

namespace json = boost::json;

namespace {

SettingCodec<std::vector<StoredVtsInstance>> storedInstancesCodec() {
    return {[](const json::value& value) -> std::variant<std::vector<StoredVtsInstance>, QString> {
                const json::array* items = value.if_array();
                if (!items) return QString("not a list");
                std::vector<StoredVtsInstance> instances;
                for (const auto& item : *items) {
                    const json::object* record = item.if_object();
                    const json::value* url = record ? record->if_contains("url") : nullptr;
                    const json::value* password =
                        record ? record->if_contains("password") : nullptr;
                    if (!url || !url->is_string() ||
                        (password && !password->is_string() && !password->is_null()))
                        return QString("an instance is not {url, password}");
                    std::optional<QString> token;
                    if (password && password->is_string()) token = stringValueText(*password);
                    instances.push_back({stringValueText(*url), token});
                }
                return instances;
            },
            [](const std::vector<StoredVtsInstance>& instances) {
                json::array items;
                for (const auto& instance : instances)
                    items.push_back(json::object{
                        {"url", toJsonText(instance.url)},
                        // In the secret store, unless it refused a token kept here before.
                        {"password", instance.password ? json::value(toJsonText(*instance.password))
                                                       : json::value(nullptr)}});
                return json::value(std::move(items));
            }};
}

void deleteLater(VtsClient* client) {
    client->closeForGood();
    client->deleteLater();
}

} // namespace

QString describe(const VtsClient& client) {
    switch (client.state()) {
    case VtsClient::State::Connected:
        return "Connected";
    case VtsClient::State::Connecting:
        return "Connecting";
    case VtsClient::State::Disconnected:
        break;
    }
    return client.failed() ? "Disconnected (error: " + client.lastError() + ")" : "Disconnected";
}

VtubeStudioPackage::VtubeStudioPackage(Core& core, const PackageEnvironment& environment,
                                       ScheduleFn schedule)
    : Package("VTube Studio"), core_(core), secrets_(environment.secrets),
      schedule_(std::move(schedule)),
      stored_(environment.store, "vtube-studio-instances", {}, storedInstancesCodec()) {
    instanceType_ = ResourceType::fromSources("VTube Studio Instance", [this] {
        std::vector<ResourceSource> sources;
        for (const Instance& instance : instances_)
            sources.push_back({instance.url, instance.url, instance.url});
        return sources;
    });
    registerResourceType(instanceType_);
    instanceProperty_ =
        PropertyDecl::resourceChoice("instance", "VTube Studio Instance", instanceType_);
    declareVtsNodes(*this);
    for (const StoredVtsInstance& stored : std::vector(stored_.value())) {
        // A token kept in the clear by an earlier version moves to the secret store once; it
        // leaves the list only when the store has it.
        if (stored.password && secrets_ &&
            !secrets_->set(tokenKey(stored.url), *stored.password).kept)
            clearTokens_[stored.url] = *stored.password;
        addInstance(stored.url);
    }
}

VtubeStudioPackage::Instance* VtubeStudioPackage::find(const QString& url) {
    for (Instance& instance : instances_)
        if (instance.url == url) return &instance;
    return nullptr;
}

const VtubeStudioPackage::Instance* VtubeStudioPackage::find(const QString& url) const {
    return const_cast<VtubeStudioPackage*>(this)->find(url);
}

void VtubeStudioPackage::addInstance(const QString& url) {
    Instance* instance = find(url);
    if (!instance) {
        instances_.push_back(Instance{url, {nullptr, nullptr}, {}, {}});
        instance = &instances_.back();
    }
    instance->watching = {};
    VtsClient::Options options;
    options.url = QUrl(url);
    options.schedule = schedule_;
    options.token = [this, url]() -> std::optional<QString> {
        if (auto kept = secrets_ ? secrets_->get(tokenKey(url)) : std::nullopt) return kept;
        auto clear = clearTokens_.find(url);
        return clear == clearTokens_.end() ? std::nullopt : std::optional(clear->second);
    };
    options.storeToken = [this, url](const QString& token) {
        if (!secrets_) return;
        SecretSaved saved = secrets_->set(tokenKey(url), token);
        if (Instance* kept = find(url)) kept->tokenNotSaved = saved.notSaved();
        if (saved.kept && clearTokens_.erase(url)) persist();
        changed_.emit();
    };
    // The earlier connection of the address closes for good as the new one takes its place.
    instance->client = {new VtsClient(std::move(options)), deleteLater};
    instance->watching = instance->client->stateChanged().connect([this] {
        core_.project().resourceChanged(*instanceType_);
        changed_.emit();
    });
    persist();
    instance->client->open();
    changed_.emit();
}

void VtubeStudioPackage::removeInstance(const QString& url) {
    auto it = std::find_if(instances_.begin(), instances_.end(),
                           [&](const Instance& i) { return i.url == url; });
    if (it == instances_.end()) return;
    instances_.erase(it);
    clearTokens_.erase(url);
    if (secrets_) secrets_->remove(tokenKey(url));
    persist();
    core_.project().resourceChanged(*instanceType_);
    changed_.emit();
}

void VtubeStudioPackage::persist() {
    std::vector<StoredVtsInstance> stored;
    for (const Instance& instance : instances_) {
        auto clear = clearTokens_.find(instance.url);
        stored.push_back({instance.url, clear == clearTokens_.end()
                                            ? std::nullopt
                                            : std::optional(clear->second)});
    }
    stored_.set(std::move(stored));
}

VtsClient* VtubeStudioPackage::clientIfConnected(const Value& chosen) const {
    Option<Value> url = chosen.kind() == ValueKind::Option ? chosen.toOption() : None;
    const Instance* instance = url.isSome() ? find(url.unwrap().toStringValue()) : nullptr;
    if (!instance || instance->client->state() != VtsClient::State::Connected) return nullptr;
    return instance->client.get();
}

VtsClient& VtubeStudioPackage::connectedClient(const Value& chosen) const {
    Option<Value> url = chosen.kind() == ValueKind::Option ? chosen.toOption() : None;
    const Instance* instance = url.isSome() ? find(url.unwrap().toStringValue()) : nullptr;
    if (!instance) throw Error("No VTube Studio instance available!");
    if (instance->client->state() != VtsClient::State::Connected)
        throw Error("VTube Studio instance not connected!");
    return *instance->client;
}

std::unique_ptr<Package> createVtubeStudioPackage(Core& core, const PackageEnvironment& environment,
                                                  ScheduleFn schedule) {
    return std::make_unique<VtubeStudioPackage>(core, environment, std::move(schedule));
}

} // namespace lattiscope
