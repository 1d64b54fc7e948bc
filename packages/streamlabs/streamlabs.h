#pragma once

#include "core/engine/Signal.h"
#include "core/schemas/Package.h"
#include "packages/kit/PackageEnvironment.h"
#include "packages/streamlabs/SocketIoClient.h"

#include <boost/json/object.hpp>
#include <memory>
#include <optional>

namespace lattiscope {

// "Streamlabs": alerts from the Streamlabs Socket API (donations, and the YouTube memberships,
// gifted memberships and Super Chats it relays) start graphs. An OAuth login only shows whose
// account it is.
class StreamlabsPackage : public Package {
public:
    static constexpr char kName[] = "Streamlabs"; // in projects, menus and the panel registry

    StreamlabsPackage(const PackageEnvironment& environment, BackoffPolicy backoff,
                      ScheduleFn schedule);
    ~StreamlabsPackage() override;

    // The Socket API token (kept as a secret); setting it opens the connection again, none
    // closes it.
    void setToken(const std::optional<QString>& token);
    // Why the Socket API token, or the login, will not outlive this run; empty when kept.
    const QString& tokenNotSaved() const { return tokenNotSaved_; }
    const QString& loginNotSaved() const { return loginNotSaved_; }
    // The token was set: whether it was kept may have changed.
    Signal<>& tokenChanged() { return tokenChanged_; }
    // The connection's state; disconnected while there is no token.
    ConnectionStatus& status() { return status_; }

    // The OAuth login: the account's name once known.
    enum class Login { LoggedOut, LoggingIn, LookingUp, LoggedIn, LookupFailed };
    Login login() const { return login_; }
    const QString& displayName() const { return displayName_; }
    void logIn();
    void cancelLogIn();
    void logOut();
    Signal<>& loginChanged() { return loginChanged_; }

    // Routes one "event" of the Socket API: each alert in its message array whose fields fit
    // becomes a package event; an alert that does not fit is logged and skipped.
    void routeAlerts(const boost::json::object& event);

private:
    void connect();
    void lookUpUser();
    void setLogin(Login login);

    PackageEnvironment environment_;
    BackoffPolicy backoff_;
    ScheduleFn schedule_;
    ConnectionStatus status_; // follows the client's while there is one
    std::unique_ptr<SocketIoClient> client_;
    Subscription clientState_, clientEvents_;
    Login login_ = Login::LoggedOut;
    // The Socket API token the secret store refused: used for this run only.
    std::optional<QString> unsavedToken_;
    QString tokenNotSaved_, loginNotSaved_;
    QString displayName_;
    int loginAttempt_ = 0; // a login that was cancelled is not taken when it comes back
    Signal<> loginChanged_, tokenChanged_;
};

std::unique_ptr<Package> createStreamlabsPackage(const PackageEnvironment& environment);
// With a backoff and a clock tests set by hand.
std::unique_ptr<Package> createStreamlabsPackage(const PackageEnvironment& environment,
                                                 BackoffPolicy backoff, ScheduleFn schedule);

} // namespace lattiscope
