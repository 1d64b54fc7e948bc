#include "packages/kit/AccountClient.h"

#include "bridge/BridgeNames.h"
#include "core/engine/Completion.h"
#include "core/services/HostBridge.h"
#include "core/values/JsonFields.h"
#include "core/values/JsonText.h"
#include "core/values/JsonWriter.h"
#include "packages/kit/StoredSecret.h"

#include <QDateTime>
#include <QUrl>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>

namespace lattiscope {

namespace json = boost::json;

namespace {

const QString kTokenKey = "lt-auth-token";
// A credential this close to its end is refreshed before it is handed out.
constexpr int64_t kExpiryMarginMs = 5 * 60 * 1000;

json::value withIssuedAt(json::value answer, int64_t nowMs) {
    if (json::object* record = answer.if_object()) (*record)["issued_at"] = double(nowMs) / 1000;
    return answer;
}

} // namespace

std::optional<CredentialRecord> readCredentialRecord(const json::value& value) {
    const json::object* record = value.if_object();
    const json::value* token = record ? record->if_contains("token") : nullptr;
    if (!token || !token->is_object()) return std::nullopt;
    const json::object& t = token->get_object();
    auto provider = optionalTextIn(*record, "provider");
    auto id = optionalTextIn(*record, "id");
    auto access = optionalTextIn(t, "access_token");
    auto expiresIn = wholeNumberIn(t, "expires_in");
    auto issuedAt = wholeNumberIn(t, "issuedAt");
    if (!provider || !id || !access || !expiresIn || !issuedAt) return std::nullopt;
    return CredentialRecord{*provider,
                            *id,
                            optionalTextIn(*record, "displayName"),
                            *access,
                            *expiresIn,
                            optionalTextIn(t, "refresh_token"),
                            optionalTextIn(t, "token_type").value_or(QString()),
                            *issuedAt};
}

AccountClient::AccountClient(FetchFn fetch, HostBridge* host, SecretStore* secrets,
                             QString baseAddress, Clock now)
    : fetch_(std::move(fetch)), host_(host), secrets_(secrets), base_(std::move(baseAddress)),
      now_(now ? std::move(now) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); })) {}

std::optional<QString> AccountClient::token() const {
    return readSecretText(secrets_, kTokenKey);
}

SecretSaved AccountClient::setToken(std::optional<QString> token) {
    SecretSaved saved = writeSecretText(secrets_, kTokenKey, token);
    tokenChanged_.emit();
    return saved;
}

QString AccountClient::origin() const {
    return QUrl(base_)
        .adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                  QUrl::RemoveUserInfo)
        .toString(QUrl::StripTrailingSlash);
}

Task<AccountClient::ApiResponse> AccountClient::api(const QString& method, const QString& path) {
    if (!fetch_) throw Error("The account service cannot be reached here");
    FetchRequest request;
    request.method = method;
    request.url = base_ + "/api" + path;
    if (auto stored = token()) request.headers.emplace_back("Authorization", "Bearer " + *stored);
    FetchResponse response = co_await fetch_(std::move(request));
    boost::system::error_code notJson;
    json::value body = json::parse(response.body.toStdString(), notJson);
    co_return ApiResponse{response.status, notJson ? json::value() : std::move(body),
                          std::move(response.headers)};
}

Task<std::vector<CredentialRecord>> AccountClient::getCredentials() {
    ApiResponse response = co_await api("GET", "/credentials");
    const json::array* list = response.body.if_array();
    if (response.status != 200 || !list) throw Error("Failed to get credentials");
    std::vector<CredentialRecord> credentials;
    for (const auto& item : *list)
        if (auto credential = readCredentialRecord(item)) credentials.push_back(*credential);
    co_return credentials;
}

Task<std::optional<CredentialRecord>> AccountClient::getCredential(QString provider,
                                                                   QString providerUserId) {
    for (CredentialRecord& credential : co_await getCredentials()) {
        if (credential.provider != provider || credential.id != providerUserId) continue;
        if (credential.expiresAtMs() > now_() + kExpiryMarginMs) co_return credential;
        co_return co_await refreshCredential(provider, providerUserId);
    }
    co_return std::nullopt;
}

Task<CredentialRecord> AccountClient::refreshCredential(QString provider, QString providerUserId) {
    ApiResponse response =
        co_await api("POST", "/credentials/" + provider + "/" + providerUserId + "/refresh");
    auto credential = response.status == 200 ? readCredentialRecord(response.body) : std::nullopt;
    if (!credential) throw Error("Failed to refresh credential " + provider + ":" + providerUserId);
    co_return *credential;
}

Task<std::optional<AccountUser>> AccountClient::getUser() {
    if (!token()) co_return std::nullopt;
    ApiResponse response = co_await api("GET", "/user");
    const json::object* user = response.body.if_object();
    if (response.status != 200 || !user) co_return std::nullopt;
    auto id = optionalTextIn(*user, "id");
    auto email = optionalTextIn(*user, "email");
    if (!id || !email) co_return std::nullopt;
    co_return AccountUser{*id, *email};
}

Task<json::value> AccountClient::authorize(QString provider) {
    if (!host_) throw Error("Logging in needs the host, which is not running here");
    // The subscription's callbacks are what completes the login: when the host ends without
    // answering, they go, and so does this wait.
    auto result = std::make_shared<Completion<json::value>>();
    Subscription login = host_->subscribe(
        bridge::kOAuthAuthorize, toJsonText(base_ + "/auth/" + provider + "/login"),
        [result](const json::value& data) { result->complete(data); },
        [result](const QString& message) { result->fail(message); });
    json::value answer = co_await Completion<json::value>::wait(std::move(result));
    co_return withIssuedAt(std::move(answer), now_());
}

Task<json::value> AccountClient::refresh(QString provider, QString refreshToken) {
    if (!fetch_) throw Error("The account service cannot be reached here");
    FetchRequest request;
    request.method = "POST";
    request.url = base_ + "/auth/" + provider + "/refresh";
    request.headers.emplace_back("content-type", "application/json");
    request.body = QByteArray::fromStdString(
        writeJson(json::object{{"refreshToken", toJsonText(refreshToken)}}));
    FetchResponse response = co_await fetch_(std::move(request));
    boost::system::error_code notJson;
    json::value answer = json::parse(response.body.toStdString(), notJson);
    if (notJson || response.status != 200)
        throw Error("Failed to refresh the " + provider + " login (status " +
                    QString::number(response.status) + ")");
    co_return withIssuedAt(std::move(answer), now_());
}

} // namespace lattiscope
