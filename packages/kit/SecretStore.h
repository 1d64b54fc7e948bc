#pragma once

#include <QString>
#include <memory>
#include <optional>

namespace lattiscope {

class KeyValueStore;

// What reading a secret found: the secret, no secret, or no answer. A keyring that could not be
// read (locked, its prompt dismissed, a D-Bus time-out) says nothing about the secret, so a
// caller keeps what it holds and asks again later rather than treating it as gone.
struct SecretRead {
    std::optional<QString> value;
    QString failure; // why the secret could not be read; empty when the read was answered

    SecretRead() = default;
    // An answered read: the secret, or none.
    SecretRead(std::optional<QString> found) : value(std::move(found)) {}
    static SecretRead failed(QString why) {
        SecretRead read;
        read.failure = std::move(why);
        return read;
    }
    bool wasRead() const { return failure.isEmpty(); }
};

// Where secrets are kept: the desktop's keyring, or the application's own 0600 store.
class SecretBackend {
public:
    virtual ~SecretBackend() = default;
    virtual QString name() const = 0; // for the one log line saying which is used
    virtual SecretRead read(const QString& key) = 0;
    // False when the secret could not be kept.
    virtual bool set(const QString& key, const QString& value) = 0;
    virtual void remove(const QString& key) = 0;
};

// What became of a secret handed to the store. Panels show `notSaved()` beside what the
// secret is for, so the user knows it will be gone after a restart.
struct SecretSaved {
    bool kept = true;
    QString why; // why it was not kept ("the desktop's Secret Service refused it")

    // "not saved: <why>", or empty when it was kept.
    QString notSaved() const { return kept ? QString() : "not saved: " + why; }
};

// Tokens, passwords and API keys. Kept in the desktop's Secret Service when a session bus
// offers one, otherwise in the application's 0600 store under the same key names, so stored
// data carries over. A secret found in the clear in the store while the keyring is used is
// moved into the keyring on its first read. Values never go to the log.
class SecretStore {
public:
    // The place is chosen, and logged, at the first use: programs that keep no secret never
    // talk to the keyring.
    explicit SecretStore(KeyValueStore* store);
    // With a chosen keyring; `plainStore` is where secrets kept in the clear move out of.
    SecretStore(std::unique_ptr<SecretBackend> keyring, KeyValueStore* plainStore);

    SecretRead read(const QString& key);
    // The secret, where a read that failed counts as none: only for using a secret, never for
    // deciding to write or remove one.
    std::optional<QString> get(const QString& key) { return read(key).value; }
    [[nodiscard]] SecretSaved set(const QString& key, const QString& value);
    void remove(const QString& key);
    QString backendName() { return backend().name(); }

private:
    SecretBackend& backend();
    void dropClearCopy(const QString& key);

    std::unique_ptr<SecretBackend> backend_;
    KeyValueStore* store_;
    KeyValueStore* plain_ = nullptr; // null while the store itself is the backend
};

// The application's own store as the place for secrets.
class StoreSecretBackend : public SecretBackend {
public:
    explicit StoreSecretBackend(KeyValueStore* store) : store_(store) {}
    QString name() const override { return "the application's own store (mode 0600)"; }
    SecretRead read(const QString& key) override;
    bool set(const QString& key, const QString& value) override;
    void remove(const QString& key) override;

private:
    KeyValueStore* store_;
};

// The desktop's Secret Service through libsecret; null when no session bus offers one.
std::unique_ptr<SecretBackend> openKeyringBackend();

} // namespace lattiscope
