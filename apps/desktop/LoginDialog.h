#pragma once

#include "core/engine/Subscription.h"

#include <QDialog>
#include <QUrl>
#include <functional>

class QLabel;

namespace lattiscope {

class AccountClient;
class HostBridge;

// "Browser Log In": while it is open, minimised or not, the host listens for the account
// service's page to hand over the account token; the first one that comes closes the dialog.
// Each opening is a new login with its own one-time value, which the page opened from here
// carries and must send back with the token.
class LoginDialog : public QDialog {
public:
    LoginDialog(AccountClient& account, HostBridge& host, std::function<void(const QUrl&)> openUrl,
                QWidget* parent);

    // The token the page handed over; the dialog has closed.
    std::function<void(const QString& token)> onToken;
    void setStatus(const QString& status);
    QString status() const;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    AccountClient& account_;
    HostBridge& host_;
    QLabel* status_;
    QString state_; // the one-time value of the login under way
    Subscription listening_;
};

} // namespace lattiscope
