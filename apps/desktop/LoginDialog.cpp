#include "apps/desktop/LoginDialog.h"

#include "bridge/BridgeNames.h"
#include "core/HostBridge.h"
#include "core/JsonText.h"
#include "packages/kit/AccountClient.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lattiscope {

LoginDialog::LoginDialog(AccountClient& account, HostBridge& host,
                         std::function<void(const QUrl&)> openUrl, QWidget* parent)
    : QDialog(parent), account_(account), host_(host), status_(new QLabel(this)) {
    setObjectName("login-dialog");
    setWindowTitle("Browser Log In");
    auto* text =
        new QLabel("Go to Lattiscope Web and login to share login details with "
                   "Lattiscope Desktop.\n\nIf Lattiscope Desktop isn't detected, make sure "
                   "to use a browser other than Safari and disable its security "
                   "hardening.");
    text->setWordWrap(true);
    status_->setObjectName("login-status");
    auto* open = new QPushButton("Open Lattiscope Web");
    connect(open, &QPushButton::clicked, this,
            [this, openUrl] { openUrl(QUrl(account_.baseAddress() + "?promptLogin=true")); });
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
    listening_ = host_.subscribe(
        bridge::kLoginListen, toJsonText(account_.origin()),
        [this](const boost::json::value& data) {
            if (!data.is_string()) return;
            QString token = stringValueText(data);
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
