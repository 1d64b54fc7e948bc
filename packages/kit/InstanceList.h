#pragma once

#include "core/graph/Resource.h"
#include "core/schemas/Property.h"
#include "packages/kit/PersistedSetting.h"
#include "packages/kit/SecretStore.h"

#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace lattiscope {

class KeyValueStore;

// One configured instance as the store holds it: the address the user typed, and a secret
// only where an earlier version kept it there in the clear.
struct StoredInstance {
    QString url;
    std::optional<QString> password;
    bool operator==(const StoredInstance&) const = default;
};
SettingCodec<std::vector<StoredInstance>> storedInstancesCodec();

// The addresses of a service's instances the user configured (OBS, VTube Studio), in order,
// each with a secret (a password, a plugin token) in the secret store, and the resource type
// nodes choose an instance by. The list is stored as [{url, password}] with the passwords
// out of it: one an earlier version kept there in the clear moves to the secret store, and
// stays in the list, so nothing is lost, until the secret store takes a secret for it.
class InstanceList {
public:
    struct Options {
        KeyValueStore* store = nullptr;
        SecretStore* secrets = nullptr;
        QString storeKey;        // "obs-instances"
        QString secretKeyPrefix; // the address follows: "obs-instances.password."
        QString service;         // "OBS": the "OBS Instance" type, "No OBS instance available!"
    };

    explicit InstanceList(Options options);
    InstanceList(const InstanceList&) = delete;
    InstanceList& operator=(const InstanceList&) = delete;

    const std::vector<QString>& addresses() const { return addresses_; }
    // Adds the address at the end, unless it is listed already.
    void add(const QString& address);
    // Forgets the address and its secret.
    void remove(const QString& address);

    // The address's secret: the one the list still holds in the clear, else the secret store's,
    // or why the secret store could not be read.
    SecretRead secret(const QString& address) const;
    // Why the secret the list still holds in the clear is not in the secret store ("not
    // saved: …"); empty when the list holds none.
    QString notSaved(const QString& address) const;
    // Keeps the address's secret in the secret store; none removes it.
    [[nodiscard]] SecretSaved setSecret(const QString& address,
                                        const std::optional<QString>& secret);

    // "OBS Instance": one item per address, whose value is the address.
    const std::shared_ptr<ResourceType>& resourceType() const { return type_; }
    // The nodes' "instance" property choosing one.
    const PropertyDecl& property() const { return property_; }
    // The listed address a property value chose; none when it chose nothing listed.
    std::optional<QString> chosen(const Value& choice) const;
    // The same; fails with "No OBS instance available!" when it chose nothing listed.
    QString require(const Value& choice) const;

private:
    QString secretKey(const QString& address) const { return options_.secretKeyPrefix + address; }
    void persist();

    Options options_;
    PersistedSetting<std::vector<StoredInstance>> stored_;
    std::vector<QString> addresses_;
    struct ClearSecret {
        QString secret;
        SecretSaved moved; // why the secret store did not take it
    };
    std::map<QString, ClearSecret> clearSecrets_; // by address, until the secret store has them
    std::shared_ptr<ResourceType> type_;
    PropertyDecl property_;
};

} // namespace lattiscope
