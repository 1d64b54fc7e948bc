#pragma once

#include "core/engine/Signal.h"
#include "core/engine/Task.h"
#include "core/services/Fetch.h"
#include "packages/kit/SecretStore.h"

#include <QString>
#include <boost/json/value.hpp>
#include <functional>
#include <optional>
#include <vector>

namespace lattiscope {

class HostBridge;

// An OAuth credential the user linked in their account, as the account service keeps it.
struct CredentialRecord {
    QString provider; // "twitch", "discord" …
    QString id;       // the user's id at that provider
    std::optional<QString> displayName;
    QString accessToken;
    int64_t expiresInSeconds = 0;
    std::optional<QString> refreshToken;
    QString tokenType;
    int64_t issuedAtMs = 0;

    int64_t expiresAtMs() const { return issuedAtMs + expiresInSeconds * 1000; }
};

struct AccountUser {
    QString id;
    QString email;
};

// The client of the account web service: the user's account token, the credentials they
// linked there, and the service's OAuth routes for logins started from a package's panel.
// Requests go through the host's HTTP bridge; the token goes only into request headers and
// the secret store, never into errors or the log.
class AccountClient {
public:
    using Clock = std::function<int64_t()>; // milliseconds since 1970
    AccountClient(FetchFn fetch, HostBridge* host, SecretStore* secrets, QString baseAddress,
                  Clock now = {});

    const QString& baseAddress() const { return base_; }
    std::optional<QString> token() const;
    // Stores the token (kept across restarts, when the secret store takes it) or forgets it.
    SecretSaved setToken(std::optional<QString> token);
    // After each login and log-out: every answer got with the token before is out of date,
    // and whoever keeps one (a panel's list of credentials) asks again.
    Signal<>& tokenChanged() { return tokenChanged_; }
    // Where the account service's pages are: scheme, host and port of the base address.
    QString origin() const;

    struct ApiResponse {
        int status = 0;
        boost::json::value body;
        Headers headers;
    };
    // A request to the account API (the base address + "/api" + path), with the token.
    Task<ApiResponse> api(const QString& method, const QString& path);

    // Fails with "Failed to get credentials" when the service does not answer 200.
    Task<std::vector<CredentialRecord>> getCredentials();
    // The credential the account holds for that user at that provider, refreshed first when
    // it has expired; none when the account has no such credential.
    Task<std::optional<CredentialRecord>> getCredential(QString provider, QString providerUserId);
    Task<CredentialRecord> refreshCredential(QString provider, QString providerUserId);
    // The signed-in user; none when no token is stored or it belongs to nobody.
    Task<std::optional<AccountUser>> getUser();

    // Logs in at a provider through the account service's OAuth pages in the system
    // browser; the login result with "issued_at" (seconds) added.
    Task<boost::json::value> authorize(QString provider);
    // A fresh OAuth token for a refresh token, with "issued_at" (seconds) added.
    Task<boost::json::value> refresh(QString provider, QString refreshToken);

private:
    FetchFn fetch_;
    HostBridge* host_;
    SecretStore* secrets_;
    QString base_;
    Clock now_;
    Signal<> tokenChanged_;
};

// A credential record from the service's JSON; none when it has another shape.
std::optional<CredentialRecord> readCredentialRecord(const boost::json::value& json);

} // namespace lattiscope
