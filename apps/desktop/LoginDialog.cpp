/*
 * Each time the dialog is shown afresh, it makes a new one-time value and asks the host to listen
 * for a token sent with it. The Open button sends the user to the account address with that same
 * value. The first string that arrives closes the dialog and goes to onToken. Closing by any path
 * drops the subscription, while showing it again with the subscription still held keeps the same
 * login going.
 */
#include "apps/desktop/LoginDialog.h"

#include "bridge/BridgeNames.h"
#include "core/services/HostBridge.h"
#include "core/values/JsonText.h"
#include "packages/kit/AccountClient.h"

#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QVBoxLayout>
#include <boost/json/object.hpp>

namespace lattiscope {

namespace {

// 128 random bits from the system's source, as hex (safe in a URL as is).
QString oneTimeValue() {
    // Sixteen bytes are filled as 16 / sizeof(quint32) = 4 words, so every byte is written; hex
    // turns them into 32 characters.
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                          bytes.size() / sizeof(quint32));
    return QString::fromLatin1(bytes.toHex());
}

} // namespace

LoginDialog::LoginDialog(AccountClient& account, HostBridge& host,
                         std::function<void(const QUrl&)> openUrl, QWidget* parent)
    : QDialog(parent), account_(account), host_(host), status_(new QLabel(this)) {
    setObjectName("login-dialog");
    setWindowTitle("Browser Log In");
    auto* text =
        new QLabel("Go to Lattiscope Web and login to share login details with "
                   "Lattiscope Desktop.\n\nYour browser may ask whether the page may reach "
                   "this computer (apps on this device or the local network): allow it, or the "
                   "login cannot reach Lattiscope Desktop.\n\nIf Lattiscope Desktop isn't "
                   "detected, make sure to use a browser other than Safari and disable its "
                   "security hardening.");
    text->setWordWrap(true);
    status_->setObjectName("login-status");
    auto* open = new QPushButton("Open Lattiscope Web");
    connect(open, &QPushButton::clicked, this, [this, openUrl] {
        // state_ is read at click time, so the link carries the value of the login now being
        // listened for, set when the dialog was shown.
        openUrl(QUrl(account_.baseAddress() + "?promptLogin=true&state=" + state_));
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(status_);
    layout->addWidget(open);
    setMinimumWidth(420);
}

void LoginDialog::setStatus(const QString& status) {
    status_->setText(status);
}

QString LoginDialog::status() const {
    return status_->text();
}

void LoginDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (listening_) return; // shown again after being minimised: still listening
    setStatus("Waiting for authentication from Lattiscope Web");
    // A new login: only the page opened for it, which sends this value back, is listened to.
    state_ = oneTimeValue();
    listening_ = host_.subscribe(
        bridge::kLoginListen,
        boost::json::object{{"origin", toJsonText(account_.origin())},
                            {"state", toJsonText(state_)}},
        [this](const boost::json::value& data) {
            // Anything but a string is ignored, and listening goes on.
            if (!data.is_string()) return;
            QString token = stringValueText(data);
            // Listening is dropped before accept(), and onToken runs last, once the dialog has
            // already closed.
            listening_ = {};
            accept();
            if (onToken) onToken(token);
        },
        [this](const QString&) { setStatus("Failed to listen for authentication"); });
}

void LoginDialog::done(int result) {
    // Closed, not merely hidden: minimising hides the dialog, and a login may come meanwhile.
    listening_ = {};
    QDialog::done(result);
}

} // namespace lattiscope
