#include "packages/obs/ObsInstances.h"

#include "packages/kit/PackageEnvironment.h"

namespace lattiscope {

namespace {

// Every event group, and the high-volume events graphs react to; not the volume meters.
constexpr uint32_t kEventSubscriptions = obsEvents::All | obsEvents::InputActiveStateChanged |
                                         obsEvents::InputShowStateChanged |
                                         obsEvents::SceneItemTransformChanged;

// Why a session ended, in the words the panel and the nodes show.
QString endedBecause(const ObsInstance& instance, const ObsClosed& closed) {
    if (closed.code == obsClose::AuthenticationFailed)
        return instance.password ? "OBS at " + instance.address + " refused the password"
                                 : "OBS at " + instance.address + " asks for a password";
    if (closed.code == obsClose::SessionInvalidated)
        return "OBS at " + instance.address + " ended this session";
    if (!closed.reason.isEmpty()) return closed.reason;
    return "OBS at " + instance.address + " closed the connection";
}

} // namespace

struct ObsInstances::Entry {
    Entry(ObsInstances& owner, const QString& address)
        : retry(
              owner.options_.bounds.backoff, [&owner, this] { owner.open(*this); },
              &instance.status, owner.options_.schedule) {
        instance.address = address;
        statusChanged = instance.status.changed().connect(
            [&owner](const ConnectionState&) { owner.changed_.emit(); });
        checkNowThrough(instance.status, retry, [&owner, this](const QString& why) {
            owner.dropSession(*this);
            retry.connectionLost(why);
        });
    }

    ObsInstance instance;
    bool passwordUnread = false; // the stored password is read again before each attempt
    Reconnector retry;
    Subscription identified, closed, statusChanged;
};

ObsInstances::ObsInstances(Options options)
    : options_(std::move(options)),
      list_({options_.store, options_.secrets, "obs-instances", "obs-instances.password.", "OBS"}) {
}

// Every session ends now, with a goodbye (the program may be ending); and a client may
// outlive the list (it is deleted later, requests under way hold it): closed, its watch
// stops reporting to the status that goes with the entry.
ObsInstances::~ObsInstances() {
    for (const auto& e : entries_)
        dropSession(*e);
}

void ObsInstances::restore() {
    for (const QString& address : list_.addresses()) {
        entryFor(address).passwordUnread = true;
        connect(address);
    }
}

// Why the secret store could not be read, empty once the password is read. Until then the
// instance waits for its password rather than connecting without it.
QString ObsInstances::readStoredPassword(Entry& e) {
    const QString address = e.instance.address;
    SecretRead read = list_.secret(address);
    e.passwordUnread = !read.wasRead();
    if (read.wasRead()) e.instance.password = read.value;
    QString warning =
        read.wasRead() ? list_.notSaved(address) : "could not be read: " + read.failure;
    if (warning != e.instance.passwordWarning) {
        e.instance.passwordWarning = warning;
        changed_.emit();
    }
    return read.failure;
}

ObsInstances::Entry& ObsInstances::entryFor(const QString& address) {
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
    dropSession(e);
    e.instance.password = std::move(password);
    e.passwordUnread = false;
    list_.add(address);
    e.instance.passwordWarning = list_.setSecret(address, e.instance.password).notSaved();
    changed_.emit();
    connect(address);
}

void ObsInstances::connect(const QString& address) {
    Entry* e = entry(address);
    if (!e || (e->instance.client && e->instance.client->isIdentified())) return;
    dropSession(*e);
    e->instance.status.identify("OBS", address);
    e->instance.status.connecting();
    open(*e);
}

void ObsInstances::open(Entry& entry) {
    Entry* e = &entry;
    const QString address = e->instance.address;
    if (e->passwordUnread)
        if (QString why = readStoredPassword(*e); !why.isEmpty()) {
            e->retry.connectionLost("The OBS password could not be read: " + why);
            return;
        }
    // The session's own limits run on real time; the retries on the instances' schedule.
    ObsClient::Options options{QUrl(address), e->instance.password, kEventSubscriptions,
                               options_.bounds};
    options.status = &e->instance.status;
    std::shared_ptr<ObsClient> client(new ObsClient(std::move(options)),
                                      [](ObsClient* c) { c->deleteLater(); });
    e->instance.client = client;
    e->identified = client->identified().connect(
        [this, address, c = client.get()] { sessionIdentified(address, c); });
    e->closed =
        client->closed().connect([this, address, c = client.get()](const ObsClosed& closed) {
            sessionClosed(address, c, closed);
        });
    client->open();
}

void ObsInstances::disconnect(const QString& address) {
    Entry* e = entry(address);
    if (!e) return;
    dropSession(*e);
    e->instance.status.stopped();
}

void ObsInstances::remove(const QString& address) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const auto& e) { return e->instance.address == address; });
    if (it == entries_.end()) return;
    std::unique_ptr<Entry> gone = std::move(*it);
    entries_.erase(it);
    dropSession(*gone);
    list_.remove(address);
    changed_.emit();
}

void ObsInstances::dropSession(Entry& e) {
    e.retry.stop();
    // Unwatched first, so its close brings no retry.
    e.identified.reset();
    e.closed.reset();
    if (auto client = std::move(e.instance.client)) client->close();
}

void ObsInstances::sessionIdentified(const QString& address, const ObsClient* client) {
    Entry* e = entry(address);
    if (!e || e->instance.client.get() != client) return;
    e->retry.connectionMade();
    qCInfo(packageLog("obs")).noquote() << "OBS at" << address << "is connected";
    opened_.emit(address);
}

void ObsInstances::sessionClosed(const QString& address, const ObsClient* client,
                                 const ObsClosed& closed) {
    Entry* e = entry(address);
    if (!e || e->instance.client.get() != client) return;
    e->identified.reset();
    e->closed.reset();
    e->instance.client.reset();
    const QString why = endedBecause(e->instance, closed);
    qCInfo(packageLog("obs")).noquote() << "OBS at" << address << "is disconnected:" << why;
    // A session the OBS user ended stays ended until the user connects again.
    if (closed.code == obsClose::SessionInvalidated)
        e->instance.status.failed(why);
    else
        e->retry.connectionLost(why);
}

} // namespace lattiscope
