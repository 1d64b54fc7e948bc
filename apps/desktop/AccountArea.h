#pragma once

#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

class QPushButton;
class QStackedWidget;
class QToolButton;

namespace lattiscope {

class AccountClient;
class HostBridge;
class LoginDialog;

// The account at the right end of the header: a pulsing circle while the user is looked up,
// then the user's avatar with its menu, or "Log In".
class AccountArea : public QWidget {
public:
    AccountArea(AccountClient& account, HostBridge& host, QWidget* parent);
    ~AccountArea() override;

    // How the system browser is opened and how short notes are shown; tests replace them.
    std::function<void(const QUrl&)> openUrl;
    std::function<void(const QString&)> notify;

    // Looks the user up again; `done` learns whether a user was found.
    void refresh(std::function<void(bool signedIn)> done = {});
    void logIn();
    void logOut();
    LoginDialog* loginDialog() const { return dialog_; }

private:
    void showUser(const QString& email);

    AccountClient& account_;
    HostBridge& host_;
    QStackedWidget* pages_;
    QToolButton* avatar_;
    QPushButton* login_;
    LoginDialog* dialog_ = nullptr;
    std::shared_ptr<int> lookups_ = std::make_shared<int>(0); // a newer lookup wins
};

} // namespace lattiscope
