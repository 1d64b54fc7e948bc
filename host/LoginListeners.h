#pragma once

#include "host/Procedures.h"

namespace lattiscope::host {

// Registers the two sign-in listeners, short-lived local HTTP servers a browser page hands its
// result to:
//   "oauth.authorize" (subscription, the login page URL) opens the system browser at the page
//     with the listener's port in its state; the first good callback GET "/?token=<Base64 of
//     JSON>" is the one data message, then the listener closes
//   "loginListen" (subscription, {"origin": the account service's origin, "state": the login's
//     one-time value}) waits on the account-token port for a POST "/session?state=<value>" of a
//     JSON string; GET "/" answers when it started. Only the account service's own origin may
//     call it from a browser page, and only a POST carrying the login's value is taken.
// A listener that cannot start, or a browser that cannot be opened, ends the subscription with
// an error saying so.
void registerLoginListeners(HostServer& server, std::shared_ptr<CtxInner> context);

// Opens the URL in the user's default browser; whether that worked.
bool openInSystemBrowser(const std::string& url);

} // namespace lattiscope::host
