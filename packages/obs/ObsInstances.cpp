#include "packages/obs/ObsInstances.h"

#include "core/JsonText.h"
#include "packages/kit/PackageEnvironment.h"
#include "packages/kit/SecretStore.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace lattiscope {

namespace bj = boost::json;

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

SettingCodec<std::vector<StoredObsInstance>> storedObsInstancesCodec() {
    using Stored = std::vector<StoredObsInstance>;
    return {[](const bj::value& json) -> std::variant<Stored, QString> {
                const bj::array* array = json.if_array();
                if (!array) return QString("not a list");
                Stored stored;
                for (const bj::value& element : *array) {
                    const bj::object* object = element.if_object();
                    const bj::value* url = object ? object->if_contains("url") : nullptr;
                    const bj::value* password = object ? object->if_contains("password") : nullptr;
                    if (!url || !url->is_string()) return QString("an instance without a text url");
                    if (password && !password->is_string() && !password->is_null())
                        return QString("a password that is neither text nor null");
                    StoredObsInstance instance{fromJsonText(url->get_string()), std::nullopt};
                    if (password && password->is_string())
                        instance.password = fromJsonText(password->get_string());
                    stored.push_back(std::move(instance));
                }
                return stored;
            },
            [](const Stored& stored) -> bj::value {
                bj::array array;
                for (const auto& instance : stored) {
                    bj::object object{{"url", toJsonText(instance.url)}, {"password", nullptr}};
                    if (instance.password) object["password"] = toJsonText(*instance.password);
                    array.push_back(std::move(object));
                }
                return array;
            }};
}

struct ObsInstances::Entry {
    Entry(ObsInstances& owner, const QString& address)
        : retry(
              owner.options_.bounds.backoff, [&owner, this] { owner.open(*this); },
              &instance.status, owner.options_.schedule) {
        instance.address = address;
        statusChanged = instance.status.changed().connect(
            [&owner](const ConnectionState&) { owner.changed_.emit(); });
    }

    ObsInstance instance;
    std::optional<QString> clearPassword; // still in the stored list: the secret store refused it
    Reconnector retry;
    Subscription identified, closed, statusChanged;
};

ObsInstances::ObsInstances(Options options)
    : options_(std::move(options)),
      stored_(options_.store, "obs-instances", {}, storedObsInstancesCodec()) {}

// Every session ends now, with a goodbye (the program may be ending); and a client may
// outlive the list (it is deleted later, requests under way hold it): closed, its watch
// stops reporting to the status that goes with the entry.
ObsInstances::~ObsInstances() {
    for (const auto& e : entries_)
        dropSession(*e);
}

void ObsInstances::restore() {
    // A copy: each addition rewrites the stored list.
    const std::vector<StoredObsInstance> restored = stored_.value();
    for (const StoredObsInstance& stored : restored) {
        // A password the list held in the clear (written before) goes to the secret store
        // through `add`, which also rewrites the list without it once the store has it.
        std::optional<QString> password = stored.password;
        if (!password && options_.secrets) password = options_.secrets->get(secretKey(stored.url));
        add(stored.url, password, stored.password);
    }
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
    add(address, std::move(password), std::nullopt);
}

void ObsInstances::add(const QString& address, std::optional<QString> password,
                       std::optional<QString> clearCopy) {
    Entry* e = entry(address);
    if (e) {
        dropSession(*e);
    } else {
        entries_.push_back(std::make_unique<Entry>(*this, address));
        e = entries_.back().get();
    }
    e->instance.password = std::move(password);
    SecretSaved saved;
    if (options_.secrets) {
        if (e->instance.password)
            saved = options_.secrets->set(secretKey(address), *e->instance.password);
        else
            options_.secrets->remove(secretKey(address));
    }
    e->instance.passwordNotSaved = saved.notSaved();
    e->clearPassword = saved.kept ? std::nullopt : std::move(clearCopy);
    persist();
    changed_.emit();
    connect(address);
}

void ObsInstances::connect(const QString& address) {
    Entry* e = entry(address);
    if (!e || (e->instance.client && e->instance.client->isIdentified())) return;
    dropSession(*e);
    e->instance.status.connecting();
    open(*e);
}

void ObsInstances::open(Entry& entry) {
    Entry* e = &entry;
    const QString address = e->instance.address;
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
    if (options_.secrets) options_.secrets->remove(secretKey(address));
    persist();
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
    persist();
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

// Passwords stay out of the list, but for one it held in the clear that the secret store has
// not taken yet; with no secret store they are not kept at all rather than kept in the clear.
void ObsInstances::persist() {
    std::vector<StoredObsInstance> stored;
    for (const auto& e : entries_)
        stored.push_back({e->instance.address, e->clearPassword});
    stored_.set(std::move(stored));
}

QString ObsInstances::secretKey(const QString& address) const {
    return "obs-instances.password." + address;
}

} // namespace lattiscope
