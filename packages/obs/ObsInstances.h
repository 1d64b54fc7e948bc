#pragma once

#include "core/Signal.h"
#include "packages/kit/PersistedSetting.h"
#include "packages/kit/Reconnect.h"
#include "packages/obs/ObsClient.h"

#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace lattiscope {

class KeyValueStore;
class SecretStore;

enum class ObsInstanceState { Connecting, Connected, Disconnected };
// "Connected", "Connecting", "Disconnected".
QString describe(ObsInstanceState state);

// One configured OBS, by the WebSocket address the user typed.
struct ObsInstance {
    QString address;
    std::optional<QString> password;
    ObsInstanceState state = ObsInstanceState::Connecting;
    std::shared_ptr<ObsClient> client; // the session, open or under way
    QString lastError;                 // why the last session ended or never began
    QString passwordNotSaved;          // why the password will not outlive this run
};

// What "obs-instances" holds: the addresses in order. Passwords are kept in the secret
// store; a password found here (written before) is moved there once.
struct StoredObsInstance {
    QString url;
    std::optional<QString> password;
    bool operator==(const StoredObsInstance&) const = default;
};
SettingCodec<std::vector<StoredObsInstance>> storedObsInstancesCodec();

// The configured OBS instances, each kept connected: a session that fails or ends is tried
// again after the retry delay for as long as the instance is configured, and an address
// never has more than one session at a time.
class ObsInstances {
public:
    struct Options {
        KeyValueStore* store = nullptr;
        SecretStore* secrets = nullptr;
        ScheduleFn schedule = timerSchedule();
        std::chrono::milliseconds retryDelay{10000};
    };

    explicit ObsInstances(Options options);
    ~ObsInstances();
    ObsInstances(const ObsInstances&) = delete;
    ObsInstances& operator=(const ObsInstances&) = delete;

    // Adds every stored instance again (which connects it).
    void restore();
    // Replaces any session of the address with a new one using this password.
    void add(const QString& address, std::optional<QString> password);
    // Opens a session unless one is open or under way.
    void connect(const QString& address);
    // Closes the session; like any close, a retry follows.
    void disconnect(const QString& address);
    // Forgets the instance and closes its session for good.
    void remove(const QString& address);

    const ObsInstance* find(const QString& address) const;
    std::vector<const ObsInstance*> all() const;

    // An instance was added, removed or changed state.
    Signal<>& changed() { return changed_; }
    // An instance's new session was identified (told after `changed`).
    Signal<const QString&>& opened() { return opened_; }

private:
    struct Entry;
    Entry* entry(const QString& address) const;
    // `clearCopy`: the password as the stored list held it in the clear, kept there until the
    // secret store has it.
    void add(const QString& address, std::optional<QString> password,
             std::optional<QString> clearCopy);
    void dropSession(Entry& entry);
    void sessionIdentified(const QString& address, const ObsClient* client);
    void sessionClosed(const QString& address, const ObsClient* client, const ObsClosed& closed);
    void persist();
    QString secretKey(const QString& address) const;

    Options options_;
    PersistedSetting<std::vector<StoredObsInstance>> stored_;
    std::vector<std::unique_ptr<Entry>> entries_;
    Signal<> changed_;
    Signal<const QString&> opened_;
};

} // namespace lattiscope
