/*
 * Keeps a service's configured instance addresses and their secrets, and stores the list through a
 * PersistedSetting with a JSON codec. On construction it loads the stored list, keeps each address
 * once and tries to move each password held in the clear into the secret store. A password the
 * store does not keep stays in clearSecrets_ and is written back into the list. Every change calls
 * persist, which rebuilds the stored form from addresses_ and clearSecrets_. The resource type's
 * source function reads addresses_ each time it is called.
 */
#include "packages/kit/InstanceList.h"

#include "core/values/Error.h"
#include "core/values/JsonText.h"
#include "packages/kit/StoredSecret.h"

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace lattiscope {

namespace json = boost::json;

SettingCodec<std::vector<StoredInstance>> storedInstancesCodec() {
    using Stored = std::vector<StoredInstance>;
    return {[](const json::value& value) -> std::variant<Stored, QString> {
                const json::array* items = value.if_array();
                // A value that is not an array fails as a whole, and any bad item also rejects the
                // whole list, not just that item.
                if (!items) return QString("not a list");
                Stored stored;
                for (const json::value& item : *items) {
                    const json::object* record = item.if_object();
                    const json::value* url = record ? record->if_contains("url") : nullptr;
                    const json::value* password =
                        record ? record->if_contains("password") : nullptr;
                    if (!url || !url->is_string()) return QString("an instance without a text url");
                    // A missing or null password means none; a password of any other non-text kind
                    // rejects the list.
                    if (password && !password->is_string() && !password->is_null())
                        return QString("a password that is neither text nor null");
                    StoredInstance instance{stringValueText(*url), std::nullopt};
                    if (password && password->is_string())
                        instance.password = stringValueText(*password);
                    stored.push_back(std::move(instance));
                }
                return stored;
            },
            [](const Stored& stored) -> json::value {
                json::array items;
                for (const StoredInstance& instance : stored)
                    items.push_back(json::object{
                        {"url", toJsonText(instance.url)},
                        {"password", instance.password ? json::value(toJsonText(*instance.password))
                                                       : json::value(nullptr)}});
                return items;
            }};
}

InstanceList::InstanceList(Options options)
    : options_(std::move(options)),
      stored_(options_.store, options_.storeKey, {}, storedInstancesCodec()) {
    for (const StoredInstance& stored : stored_.value()) {
        // For a duplicate address the first entry wins with its password, and a later entry's
        // password is ignored.
        if (std::ranges::count(addresses_, stored.url)) continue;
        addresses_.push_back(stored.url);
        if (!stored.password) continue;
        SecretSaved moved =
            moveClearSecret(options_.secrets, secretKey(stored.url), *stored.password);
        // Only a secret the store did not keep is held in the clear, together with the result that
        // says why.
        if (!moved.kept) clearSecrets_[stored.url] = {*stored.password, moved};
    }
    persist(); // without the secrets moved out, and each address once
    type_ = ResourceType::fromSources(options_.service + " Instance", [this] {
        std::vector<ResourceSource> sources;
        for (const QString& address : addresses_)
            sources.push_back({address, address, address});
        return sources;
    });
    property_ = PropertyDecl::resourceChoice("instance", options_.service + " Instance", type_);
}

void InstanceList::add(const QString& address) {
    if (std::ranges::count(addresses_, address)) return;
    addresses_.push_back(address);
    persist();
}

void InstanceList::remove(const QString& address) {
    // An address that is not listed changes nothing, and its stored secret is left alone.
    if (!std::erase(addresses_, address)) return;
    clearSecrets_.erase(address);
    // Without a secret store there is no stored secret to remove.
    if (options_.secrets) options_.secrets->remove(secretKey(address));
    persist();
}

SecretRead InstanceList::secret(const QString& address) const {
    // A secret still held in the clear comes before the secret store's.
    if (auto clear = clearSecrets_.find(address); clear != clearSecrets_.end())
        return {clear->second.secret};
    return options_.secrets ? options_.secrets->read(secretKey(address)) : SecretRead{};
}

QString InstanceList::notSaved(const QString& address) const {
    auto clear = clearSecrets_.find(address);
    return clear == clearSecrets_.end() ? QString() : clear->second.moved.notSaved();
}

SecretSaved InstanceList::setSecret(const QString& address, const std::optional<QString>& secret) {
    // Without a secret store nothing is kept, and a default SecretSaved is returned.
    if (!options_.secrets) return {};
    SecretSaved saved;
    if (secret)
        saved = options_.secrets->set(secretKey(address), *secret);
    else
        options_.secrets->remove(secretKey(address));
    // Once the store keeps the secret, the clear copy is dropped and the list is rewritten without
    // it. persist runs only if such a copy existed.
    if (saved.kept && clearSecrets_.erase(address)) persist();
    return saved;
}

std::optional<QString> InstanceList::chosen(const Value& choice) const {
    // A value that is not an Option, or an Option holding None, chooses nothing.
    Option<Value> address = choice.kind() == ValueKind::Option ? choice.toOption() : None;
    if (address.isNone()) return std::nullopt;
    QString chosen = address.unwrap().toStringValue();
    // An address removed after the property was set no longer counts as chosen.
    if (!std::ranges::count(addresses_, chosen)) return std::nullopt;
    return chosen;
}

QString InstanceList::require(const Value& choice) const {
    auto address = chosen(choice);
    if (!address) throw Error("No " + options_.service + " instance available!");
    return *address;
}

// Written only when it differs, so a malformed stored value stays until the list changes.
void InstanceList::persist() {
    // Order follows addresses_, so the stored list keeps the order in which the user added
    // addresses.
    std::vector<StoredInstance> stored;
    for (const QString& address : addresses_) {
        auto clear = clearSecrets_.find(address);
        stored.push_back({address, clear == clearSecrets_.end()
                                       ? std::nullopt
                                       : std::optional(clear->second.secret)});
    }
    if (stored != stored_.value()) stored_.set(std::move(stored));
}

} // namespace lattiscope
