#pragma once

#include "core/services/KeyValueStore.h"
#include "packages/kit/SecretStore.h"

#include <QString>
#include <QTemporaryDir>
#include <map>
#include <memory>

namespace lattiscope::testing {

// Stands in for the desktop keyring, which needs a session bus and a keyring daemon. One that
// `refuses` keeps nothing, as a locked or full keyring does; while `readsToFail` counts down,
// reads fail as a locked keyring's or a dismissed prompt's do.
class MemoryKeyring : public SecretBackend {
public:
    std::map<QString, QString>& kept;
    bool refuses = false;
    int readsToFail = 0;
    explicit MemoryKeyring(std::map<QString, QString>& kept) : kept(kept) {}
    QString name() const override { return "memory keyring"; }
    SecretRead read(const QString& key) override {
        if (readsToFail > 0) {
            --readsToFail;
            return SecretRead::failed("the keyring is locked");
        }
        auto it = kept.find(key);
        return {it == kept.end() ? std::nullopt : std::optional(it->second)};
    }
    bool set(const QString& key, const QString& value) override {
        if (refuses) return false;
        kept[key] = value;
        return true;
    }
    void remove(const QString& key) override { kept.erase(key); }
};

// The application's own store as the place for secrets, refusing every secret while
// `refuses` is set (a keyring that is locked or full), and failing reads while `readsToFail`
// counts down: for package fixtures.
class RefusableStoreBackend : public StoreSecretBackend {
public:
    RefusableStoreBackend(KeyValueStore* store, const bool& refuses, int* readsToFail = nullptr)
        : StoreSecretBackend(store), refuses_(refuses), readsToFail_(readsToFail) {}
    SecretRead read(const QString& key) override {
        if (readsToFail_ && *readsToFail_ > 0) {
            --*readsToFail_;
            return SecretRead::failed("the keyring is locked");
        }
        return StoreSecretBackend::read(key);
    }
    bool set(const QString& key, const QString& value) override {
        return !refuses_ && StoreSecretBackend::set(key, value);
    }

private:
    const bool& refuses_;
    int* readsToFail_;
};

// A real store in a folder of its own, with the secrets kept in it: for fixtures.
struct StoreWithSecrets {
    QTemporaryDir dir;
    KeyValueStore store{dir.path()};
    bool keyringRefuses = false; // set: every secret is refused
    int keyringReadsToFail = 0;  // this many reads fail before the keyring answers
    SecretStore secrets{
        std::make_unique<RefusableStoreBackend>(&store, keyringRefuses, &keyringReadsToFail),
        nullptr};
};

} // namespace lattiscope::testing
