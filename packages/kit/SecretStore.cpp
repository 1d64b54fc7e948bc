/*
 * Sends every secret read, write and removal to one backend chosen on first use: the desktop
 * keyring when it opens, else the application's store. While the keyring is in use, the
 * application's store stays reachable as plain_. A secret found there only in the clear is copied
 * into the keyring, and the clear copy is removed once the keyring has taken it. Failures are
 * logged by key and backend name, never with a value.
 */
#include "packages/kit/SecretStore.h"

#include "core/services/KeyValueStore.h"
#include "packages/kit/KitLog.h"

namespace lattiscope {

SecretStore::SecretStore(KeyValueStore* store) : store_(store) {}

SecretStore::SecretStore(std::unique_ptr<SecretBackend> keyring, KeyValueStore* plainStore)
    : backend_(std::move(keyring)), store_(plainStore), plain_(plainStore) {}

// An empty backend_ means no choice has been made yet. With a keyring, the store becomes plain_
// for moving clear copies. Without one, the store itself is the backend and plain_ stays null, so
// the clear-copy steps never read or delete the place the secret actually lives.
SecretBackend& SecretStore::backend() {
    if (!backend_) {
        backend_ = openKeyringBackend();
        if (backend_)
            plain_ = store_;
        else
            backend_ = std::make_unique<StoreSecretBackend>(store_);
        qCInfo(lcSecrets).noquote() << "Secrets are kept in" << backend_->name();
    }
    return *backend_;
}

SecretRead SecretStore::read(const QString& key) {
    SecretRead kept = backend().read(key);
    // A failed read goes back as it is, without looking for a clear copy, so the caller can tell
    // "unknown" from "absent".
    if (!kept.wasRead()) {
        qCWarning(lcSecrets).noquote() << "Could not read the secret" << key << "from"
                                       << backend().name() << ":" << kept.failure;
        return kept;
    }
    if (kept.value) return kept;
    auto clear = plain_ ? plain_->get(key) : std::nullopt;
    if (!clear) return {};
    // Written in the clear before the keyring was used: moved, and only then removed.
    if (backend().set(key, *clear)) dropClearCopy(key);
    return {clear};
}

SecretSaved SecretStore::set(const QString& key, const QString& value) {
    if (!backend().set(key, value)) {
        qCWarning(lcSecrets).noquote()
            << "Could not keep the secret" << key << "in" << backend().name();
        return {false, backend().name() + " refused it"};
    }
    dropClearCopy(key);
    return {};
}

void SecretStore::remove(const QString& key) {
    backend().remove(key);
    dropClearCopy(key);
}

// Removes only when a clear copy exists. A store that throws is logged rather than passed on, so
// set and remove still report their own outcome.
void SecretStore::dropClearCopy(const QString& key) {
    if (!plain_ || !plain_->get(key)) return;
    try {
        plain_->remove(key);
    } catch (const std::exception& e) {
        qCWarning(lcSecrets) << "Could not remove a secret kept in the clear:" << e.what();
    }
}

// With no store, a read is an answered none, not a failure.
SecretRead StoreSecretBackend::read(const QString& key) {
    return {store_ ? store_->get(key) : std::nullopt};
}

bool StoreSecretBackend::set(const QString& key, const QString& value) {
    if (!store_) return false;
    try {
        store_->set(key, value);
        return true;
    } catch (const std::exception&) {
        return false; // the message could name the value's size, never the value
    }
}

void StoreSecretBackend::remove(const QString& key) {
    if (!store_) return;
    try {
        store_->remove(key);
    } catch (const std::exception& e) {
        qCWarning(lcSecrets) << "Could not remove a secret:" << e.what();
    }
}

} // namespace lattiscope
