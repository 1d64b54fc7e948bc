/*
 * Keeps one Entry per configured address. Each Entry owns an ObsInstance with its ObsClient and
 * choice lists, and forwards the client's status changes to `changed_` and its identification to
 * `opened_`. The client's beforeAttempt hook calls `readyToTry`, which reads a stored password
 * from the secret store before an attempt while it is still unread and then hands the password to
 * the client. `list_` keeps the addresses and passwords across runs, and `add`, `remove` and
 * `readStoredPassword` keep it and the entries in step.
 */
#include "packages/obs/ObsInstances.h"

#include "packages/kit/PackageEnvironment.h"

namespace lattiscope {

namespace {

// Every event group, and the high-volume events graphs react to; not the volume meters.
constexpr uint32_t kEventSubscriptions = obsEvents::All | obsEvents::InputActiveStateChanged |
                                         obsEvents::InputShowStateChanged |
                                         obsEvents::SceneItemTransformChanged;

} // namespace

ObsInstance::ObsInstance(QString address, std::shared_ptr<ObsClient> client)
    : address(std::move(address)), client(std::move(client)), status(this->client->status()),
      choices(std::make_unique<ObsChoiceLists>(this->client)) {}

// The session's own limits run on real time; the waits between sessions on the instances'
// schedule.
struct ObsInstances::Entry {
    Entry(ObsInstances& owner, const QString& address)
        : instance(address, std::shared_ptr<ObsClient>(
                                new ObsClient({QUrl(address), std::nullopt, kEventSubscriptions,
                                               owner.options_.bounds, timerSchedule(),
                                               owner.options_.schedule,
                                               [&owner, this] { return owner.readyToTry(*this); }}),
                                [](ObsClient* c) { c->deleteLater(); })) {
        statusChanged = instance.status.changed().connect(
            [&owner](const ConnectionState&) { owner.changed_.emit(); });
        // The address is captured by value so the log line and `opened_` do not read the entry.
        identified = instance.client->identified().connect([&owner, address] {
            qCInfo(packageLog("obs")).noquote() << "OBS at" << address << "is connected";
            owner.opened_.emit(address);
        });
    }
    // Closed now, with a goodbye (the program may be ending), though requests under way may
    // hold the client a while longer.
    ~Entry() {
        // The subscriptions end before `close`, so closing a removed instance does not emit the
        // owner's `changed_`.
        statusChanged.reset();
        identified.reset();
        instance.client->close();
    }

    ObsInstance instance;
    bool passwordUnread = false; // the stored password is read again before each attempt
    Subscription statusChanged, identified;
};

ObsInstances::ObsInstances(Options options)
    : options_(std::move(options)),
      list_({options_.store, options_.secrets, "obs-instances", "obs-instances.password.", "OBS"}) {
}

ObsInstances::~ObsInstances() = default;

void ObsInstances::restore() {
    for (const QString& address : list_.addresses()) {
        // The password is only marked unread here, and `readyToTry` reads it before the first
        // attempt.
        entryFor(address).passwordUnread = true;
        connect(address);
    }
}

// Why the secret store could not be read, empty once the password is read. Until then the
// instance waits for its password rather than connecting without it.
QString ObsInstances::readStoredPassword(Entry& e) {
    const QString address = e.instance.address;
    SecretRead read = list_.secret(address);
    // A failed read keeps `passwordUnread` true, so the next attempt reads again. `changed_` is
    // emitted only when the warning text changes, not on each retry.
    e.passwordUnread = !read.wasRead();
    if (read.wasRead()) e.instance.password = read.value;
    QString warning =
        read.wasRead() ? list_.notSaved(address) : "could not be read: " + read.failure;
    if (warning != e.instance.passwordWarning) {
        e.instance.passwordWarning = warning;
        changed_.emit();
    }
    // This is empty when the read succeeded, which `readyToTry` takes as ready.
    return read.failure;
}

ObsInstances::Entry& ObsInstances::entryFor(const QString& address) {
    // Looking up by address first keeps at most one entry, and so one client, per address.
    if (Entry* e = entry(address)) return *e;
    entries_.push_back(std::make_unique<Entry>(*this, address));
    return *entries_.back();
}

ObsInstances::Entry* ObsInstances::entry(const QString& address) const {
    for (const auto& e : entries_)
        if (e->instance.address == address) return e.get();
    return nullptr;
}

const ObsInstance* ObsInstances::find(const QString& address) const {
    Entry* e = entry(address);
    return e ? &e->instance : nullptr;
}

std::vector<const ObsInstance*> ObsInstances::all() const {
    std::vector<const ObsInstance*> instances;
    for (const auto& e : entries_)
        instances.push_back(&e->instance);
    return instances;
}

void ObsInstances::add(const QString& address, std::optional<QString> password) {
    Entry& e = entryFor(address);
    // The old session is closed first so that the next one uses the new password. The password
    // given here replaces any stored one, so it is not read again.
    e.instance.client->close();
    e.instance.password = std::move(password);
    e.passwordUnread = false;
    list_.add(address);
    e.instance.passwordWarning = list_.setSecret(address, e.instance.password).notSaved();
    changed_.emit();
    connect(address);
}

void ObsInstances::connect(const QString& address) {
    // This does nothing for an address with no entry.
    if (Entry* e = entry(address)) e->instance.client->open();
}

// Example: `restore` runs while the keyring is locked. `passwordUnread` is true, the read fails,
// and this returns "The OBS password could not be read: …". The client counts that attempt as
// failed and tries again with backoff, so the read is retried on each attempt.
std::optional<QString> ObsInstances::readyToTry(Entry& e) {
    if (e.passwordUnread)
        if (QString why = readStoredPassword(e); !why.isEmpty())
            return "The OBS password could not be read: " + why;
    e.instance.client->setPassword(e.instance.password);
    return std::nullopt;
}

void ObsInstances::disconnect(const QString& address) {
    if (Entry* e = entry(address)) e->instance.client->close();
}

void ObsInstances::remove(const QString& address) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const auto& e) { return e->instance.address == address; });
    if (it == entries_.end()) return;
    // The entry leaves `entries_` before its destructor closes the client, and only then are the
    // stored address and password dropped and `changed_` emitted.
    std::unique_ptr<Entry> gone = std::move(*it);
    entries_.erase(it);
    gone.reset();
    list_.remove(address);
    changed_.emit();
}

} // namespace lattiscope
