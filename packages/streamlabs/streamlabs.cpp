/*
 * Connects Streamlabs alerts to graphs. declareNodes registers one event node per alert event, and
 * each node turns the record of texts sent with that event into typed outputs. connect builds a
 * SocketIoClient from the unsaved or stored token, mirrors its state into status_, and hands each
 * "event" message to routeAlerts, which reads the alerts and emits them. Separately, logIn and
 * lookUpUser run detached coroutines for the OAuth login. The loginAttempt_ counter makes them
 * drop results that were overtaken by a cancel, a logout or a newer login.
 */
#include "packages/streamlabs/streamlabs.h"

#include "core/engine/ExecutionContext.h"
#include "core/schemas/SchemaHelpers.h"
#include "core/values/JsonFields.h"
#include "core/values/JsonText.h"
#include "packages/kit/AccountClient.h"
#include "packages/kit/StoredSecret.h"
#include "packages/streamlabs/StreamlabsAlerts.h"

#include <QUrlQuery>
#include <boost/json/parse.hpp>

namespace lattiscope {

namespace json = boost::json;

namespace {

const QLoggingCategory& lcStreamlabs() {
    return packageLog("streamlabs");
}

// The socket token is stored as text; the OAuth token is stored as JSON.
const QString kTokenKey = "streamlabsToken";
const QString kUserTokenKey = "streamlabsUserToken";

// An output and the alert field it shows; absent fields give "" and 0.
struct AlertPin {
    const char* id;
    // Picks the conversion. floatType is parsed as a double, intType is rounded through
    // wholeNumberWithin with 0 as the fallback, and any other type stays text.
    TypePtr type;
    const char* name;
    const char* description;
    const char* field = nullptr; // the pin's id when not given
};

// The converter captures a copy of pins, since it runs long after this call returns.
void declareAlertNode(Package& p, const char* name, const char* description, const char* event,
                      std::vector<AlertPin> pins) {
    std::vector<PinSpec> outputs;
    for (const AlertPin& pin : pins)
        outputs.push_back({pin.id, pin.type, pin.name, pin.description});
    p.createEventSchema(described(
        eventNode(name, event, outputs,
                  [pins](const Value& data) {
                      // When data is not a record, every pin gets its empty default.
                      const Record* alert = data.ifRecord();
                      Record out;
                      for (const AlertPin& pin : pins) {
                          const Value* field =
                              alert ? alert->find(pin.field ? pin.field : pin.id) : nullptr;
                          QString text = field ? field->toStringValue() : QString();
                          if (pin.type == floatType())
                              out.set(pin.id, text.trimmed().toDouble());
                          else if (pin.type == intType())
                              out.set(pin.id,
                                      wholeNumberWithin(text.trimmed().toDouble()).value_or(0));
                          else
                              out.set(pin.id, text);
                      }
                      return out;
                  }),
        description));
}

// The pin field names must match those in the alert shapes. The donation node leaves out fromId.
// The Super Chat amount stays text because it need not be numeric.
void declareNodes(Package& p) {
    auto text = stringType();
    const char* viewer = "The viewer's name";
    const char* level = "The name of the membership level";
    const char* giftId = "An ID shared by the gift's alerts";
    const char* currency = "The currency's code, such as USD";
    declareAlertNode(p, "Youtube Membership",
                     "Runs when a viewer becomes or stays a member of your YouTube channel, as "
                     "Streamlabs reports it.",
                     streamlabsEvent::kMembership,
                     {{"name", text, "Name", viewer},
                      {"months", floatType(), "Months", "How many months they have been a member"},
                      {"message", text, "Message", "What they wrote with it"},
                      {"membershipLevelName", text, "Membership Level Name", level}});
    // This node's membershipGiftId pin reads the alert's youtubeMembershipGiftId field.
    declareAlertNode(
        p, "Youtube Membership Giftee", "Runs when a viewer receives a gifted YouTube membership.",
        streamlabsEvent::kGiftee,
        {{"name", text, "Name", viewer},
         {"membershipLevelName", text, "Membership Level Name", level},
         {"membershipGiftId", text, "Membership Gift ID", giftId, "youtubeMembershipGiftId"}});
    // Gifter alerts arrive typed as membershipGift with a count, and readStreamlabsAlert renames
    // them to this event.
    declareAlertNode(p, "Youtube Membership Gifter",
                     "Runs when a viewer gifts YouTube memberships to others.",
                     streamlabsEvent::kGifter,
                     {{"name", text, "Name", viewer},
                      {"giftMembershipsLevelName", text, "Membership Level Name", level},
                      {"giftMembershipsCount", intType(), "Membership Count",
                       "How many memberships were gifted"},
                      {"membershipMessageId", text, "Membership Gift ID", giftId}});
    declareAlertNode(
        p, "Streamlabs Donation", "Runs when someone donates through your Streamlabs tip page.",
        streamlabsEvent::kDonation,
        {{"name", text, "Name", "The donor's name"},
         {"amount", floatType(), "Amount", "The amount as a number"},
         {"formattedAmount", text, "Formatted Amount", "The amount with its currency sign"},
         {"message", text, "Message", "What the donor wrote"},
         {"currency", text, "Currency", currency},
         {"from", text, "From", "Who the donation is from, as given"}});
    declareAlertNode(p, "Youtube Superchat", "Runs when a viewer sends a Super Chat on YouTube.",
                     streamlabsEvent::kSuperchat,
                     {{"name", text, "Name", viewer},
                      {"currency", text, "Currency", currency},
                      {"displayString", text, "Display String", "The amount as YouTube shows it"},
                      {"amount", text, "Amount", "The amount"},
                      {"comment", text, "Comment", "What they wrote"}});
}

// The Socket API's WebSocket address for the token: Engine.IO 3 on the WebSocket transport.
QUrl socketUrl(const QString& base, const QString& token) {
    // The scheme becomes ws only for http or ws; anything else, such as https, becomes wss. The
    // path is replaced whole, and the query carries token, EIO=3 and transport=websocket.
    QUrl url(base);
    url.setScheme(url.scheme() == "http" || url.scheme() == "ws" ? "ws" : "wss");
    url.setPath("/socket.io/");
    QUrlQuery query;
    query.addQueryItem("token", QString(QUrl::toPercentEncoding(token)));
    query.addQueryItem("EIO", "3");
    query.addQueryItem("transport", "websocket");
    url.setQuery(query);
    return url;
}

} // namespace

// Nodes are declared before the connection opens. The user is looked up only when an OAuth token
// is already stored.
StreamlabsPackage::StreamlabsPackage(const PackageEnvironment& environment, BackoffPolicy backoff,
                                     ScheduleFn schedule)
    : Package(kName), environment_(environment), backoff_(backoff), schedule_(std::move(schedule)) {
    declareNodes(*this);
    connect();
    if (readSecretJson(environment_.secrets, kUserTokenKey)) lookUpUser();
}

StreamlabsPackage::~StreamlabsPackage() = default;

// When the store does not keep the token, it is held in memory for this run. A none token clears
// it and ends the connection. tokenChanged fires after the reconnect, so listeners see the new
// tokenNotSaved.
void StreamlabsPackage::setToken(const std::optional<QString>& token) {
    SecretSaved saved = writeSecretText(environment_.secrets, kTokenKey, token);
    unsavedToken_ = saved.kept ? std::nullopt : token;
    tokenNotSaved_ = saved.notSaved();
    connect();
    tokenChanged_.emit();
}

void StreamlabsPackage::connect() {
    // The subscriptions are dropped before the client they belong to is destroyed.
    clientState_ = {};
    clientEvents_ = {};
    client_.reset();
    // A token the store refused takes precedence over the stored one.
    auto token = unsavedToken_ ? unsavedToken_ : readSecretText(environment_.secrets, kTokenKey);
    // Without a token there is no client, and the status reads disconnected.
    if (!token) return status_.disconnected();
    client_ = std::make_unique<SocketIoClient>(SocketIoClient::Options{
        socketUrl(environment_.addresses[Service::StreamlabsSocket], *token), backoff_, schedule_});
    // The panel follows the connection: reconnecting shows as such, not as connected.
    clientState_ = client_->status().changed().connect([this](const ConnectionState& state) {
        switch (state.phase) {
        case ConnectionState::Phase::Connected:
            return status_.connected();
        case ConnectionState::Phase::Connecting:
            return status_.connecting();
        case ConnectionState::Phase::Reconnecting:
            return status_.reconnecting(state.attempt, state.lastError);
        case ConnectionState::Phase::Disconnected:
            return status_.disconnected(state.lastError);
        case ConnectionState::Phase::Failed:
            return status_.failed(state.lastError);
        case ConnectionState::Phase::Stopped:
            return status_.stopped();
        }
    });
    // Only "event" messages whose first argument is an object are routed; every other message is
    // ignored.
    clientEvents_ = client_->events().connect([this](const QString& name, const json::array& args) {
        if (name == "event" && !args.empty() && args[0].is_object())
            routeAlerts(args[0].get_object());
    });
    // The client is opened after the subscriptions, so its first state change is seen.
    client_->open();
}

// type and for come from the event itself, so every alert in the message array shares them. A
// missing or non-string key gives "", which matches no shape.
void StreamlabsPackage::routeAlerts(const json::object& event) {
    auto text = [&](const char* key) {
        const json::value* value = event.if_contains(key);
        return value && value->is_string() ? stringValueText(*value) : QString();
    };
    const json::value* message = event.if_contains("message");
    // An event without a message array yields nothing.
    if (!message || !message->is_array()) return;
    for (const json::value& element : message->get_array()) {
        auto read = readStreamlabsAlert(text("type"), text("for"), element);
        if (!read) continue; // an alert type no node listens to
        // A rejected alert is logged, and the rest of the array is still read.
        if (auto* problem = std::get_if<QString>(&*read)) {
            qCWarning(lcStreamlabs()).noquote() << "An alert was skipped:" << *problem;
            continue;
        }
        auto& alert = std::get<StreamlabsAlert>(*read);
        emitEvent(alert.event, std::move(alert.fields));
    }
}

// loginChanged fires on every call, even when the state is unchanged.
void StreamlabsPackage::setLogin(Login login) {
    login_ = login;
    loginChanged_.emit();
}

// Without an account client nothing happens. Each call takes a fresh attempt number, which the
// coroutine receives by value along with self.
void StreamlabsPackage::logIn() {
    if (!environment_.account) return;
    int attempt = ++loginAttempt_;
    setLogin(Login::LoggingIn);
    spawnDetached([](StreamlabsPackage* self, int attempt) -> Task<void> {
        try {
            QString provider = "streamlabs";
            json::value token = co_await self->environment_.account->authorize(provider);
            // A cancel, logout or newer login raised loginAttempt_, so this token is neither saved
            // nor used.
            if (attempt != self->loginAttempt_) co_return; // cancelled meanwhile
            self->loginNotSaved_ =
                writeSecretJson(self->environment_.secrets, kUserTokenKey, token).notSaved();
            // lookUpUser takes the current loginAttempt_ without raising it, so it continues this
            // same attempt.
            self->lookUpUser();
        } catch (const Error& e) {
            if (attempt != self->loginAttempt_) co_return;
            qCWarning(lcStreamlabs()).noquote() << "Logging in failed:" << e.message();
            self->setLogin(Login::LoggedOut);
        }
    }(this, attempt));
}

// Raising the counter makes a pending authorize or lookup discard its result when it returns.
void StreamlabsPackage::cancelLogIn() {
    ++loginAttempt_;
    setLogin(Login::LoggedOut);
}

// Removes the stored OAuth token and the shown name. The counter bump voids any lookup still in
// flight.
void StreamlabsPackage::logOut() {
    ++loginAttempt_;
    if (environment_.secrets) environment_.secrets->remove(kUserTokenKey);
    displayName_.clear();
    setLogin(Login::LoggedOut);
}

// Reads access_token from the stored JSON and fetches the /user endpoint with it as a bearer
// token. The name comes from streamlabs.display_name in the answer.
void StreamlabsPackage::lookUpUser() {
    setLogin(Login::LookingUp);
    int attempt = loginAttempt_;
    spawnDetached([](StreamlabsPackage* self, int attempt) -> Task<void> {
        QString name;
        try {
            json::value token =
                readSecretJson(self->environment_.secrets, kUserTokenKey).value_or(nullptr);
            const json::value* access =
                token.is_object() ? token.get_object().if_contains("access_token") : nullptr;
            // A missing token, a non-string access_token or no fetch function all end in the catch
            // below as LookupFailed.
            if (!access || !access->is_string() || !self->environment_.fetch)
                throw Error("no access token");
            FetchRequest request;
            request.url = self->environment_.addresses[Service::StreamlabsApi] + "/user";
            request.headers = {{"accept", "application/json"},
                               {"authorization", "Bearer " + stringValueText(*access)}};
            FetchResponse response = co_await self->environment_.fetch(std::move(request));
            // Any status other than 200 fails, redirects included.
            if (response.status != 200)
                throw Error(QString("the user lookup answered %1").arg(response.status));
            // A body that is not JSON makes json::parse throw, which lands in the catch below.
            json::value user = json::parse(response.body.toStdString());
            const json::value* streamlabs =
                user.is_object() ? user.get_object().if_contains("streamlabs") : nullptr;
            const json::value* display = streamlabs && streamlabs->is_object()
                                             ? streamlabs->get_object().if_contains("display_name")
                                             : nullptr;
            if (!display || !display->is_string()) throw Error("the answer names no user");
            name = stringValueText(*display);
        } catch (const std::exception& e) {
            if (attempt != self->loginAttempt_) co_return;
            qCWarning(lcStreamlabs()).noquote() << "The Streamlabs user is unknown:" << e.what();
            self->setLogin(Login::LookupFailed);
            co_return;
        }
        // The name is kept only if no cancel or logout came while the fetch ran.
        if (attempt != self->loginAttempt_) co_return;
        self->displayName_ = name;
        self->setLogin(Login::LoggedIn);
    }(this, attempt));
}

std::unique_ptr<Package> createStreamlabsPackage(const PackageEnvironment& environment) {
    // Uses the default backoff and a real timer.
    return createStreamlabsPackage(environment, {}, timerSchedule());
}

std::unique_ptr<Package> createStreamlabsPackage(const PackageEnvironment& environment,
                                                 BackoffPolicy backoff, ScheduleFn schedule) {
    return std::make_unique<StreamlabsPackage>(environment, backoff, std::move(schedule));
}

} // namespace lattiscope
