#pragma once

#include "core/engine/Signal.h"
#include "packages/kit/ConnectionState.h"
#include "packages/kit/InstanceList.h"
#include "packages/obs/ObsChoices.h"
#include "packages/obs/ObsClient.h"

#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace lattiscope {

class KeyValueStore;

// One configured OBS, by the WebSocket address the user typed.
struct ObsInstance {
    ObsInstance(QString address, std::shared_ptr<ObsClient> client);
    QString address;
    std::optional<QString> password;
    // The connection, kept and brought back for as long as the instance is configured.
    std::shared_ptr<ObsClient> client;
    ConnectionStatus& status; // the client's: with why the last session ended or never began
    bool connected() const { return status.state().phase == ConnectionState::Phase::Connected; }
    // What the panel says about the password: "not saved: …" (it will not outlive this run) or
    // "could not be read: …" (the keyring did not answer; asked again at each attempt).
    QString passwordWarning;
    // The names this OBS offers for name inputs; gone before the client.
    std::unique_ptr<ObsChoiceLists> choices;
};

// The configured OBS instances, each kept connected: a session that fails, stalls or ends is
// tried again with backoff for as long as the instance is configured, until the user
// disconnects it or OBS's user kicks it; an address never has more than one session at a
// time. The addresses and passwords are kept in "obs-instances" and the secret store.
class ObsInstances {
public:
    struct Options {
        KeyValueStore* store = nullptr;
        SecretStore* secrets = nullptr;
        ScheduleFn schedule = timerSchedule();
        ConnectionBounds bounds = connectionBounds(ConnectedPeer::Obs);
    };

    explicit ObsInstances(Options options);
    ~ObsInstances();
    ObsInstances(const ObsInstances&) = delete;
    ObsInstances& operator=(const ObsInstances&) = delete;

    // Adds every stored instance again (which connects it), with its stored password; the
    // secret store is only read here, so a keyring that cannot be read loses nothing.
    void restore();
    // Replaces any session of the address with a new one using this password.
    void add(const QString& address, std::optional<QString> password);
    // Opens a session now unless one is open or opening, instead of waiting to retry.
    void connect(const QString& address);
    // Closes the session and tries nothing more until the user connects again.
    void disconnect(const QString& address);
    // Forgets the instance and closes its session for good.
    void remove(const QString& address);

    const ObsInstance* find(const QString& address) const;
    std::vector<const ObsInstance*> all() const;
    // The stored addresses, with the resource type and property nodes choose one by.
    const InstanceList& list() const { return list_; }

    // An instance was added, removed or changed state.
    Signal<>& changed() { return changed_; }
    // An instance's new session was identified (told after `changed`).
    Signal<const QString&>& opened() { return opened_; }

private:
    struct Entry;
    Entry* entry(const QString& address) const;
    Entry& entryFor(const QString& address);
    QString readStoredPassword(Entry& entry);
    // Why the entry's next session cannot be tried yet; none: its password is at hand.
    std::optional<QString> readyToTry(Entry& entry);

    Options options_;
    InstanceList list_;
    std::vector<std::unique_ptr<Entry>> entries_;
    Signal<> changed_;
    Signal<const QString&> opened_;
};

} // namespace lattiscope
