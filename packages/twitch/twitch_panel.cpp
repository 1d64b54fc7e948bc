#include "packages/twitch/twitch_panel.h"

#include "core/ExecutionContext.h"
#include "editor/settings/PanelWidgets.h"
#include "packages/twitch/twitch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace lattiscope {

namespace {

class TwitchPanel : public QWidget {
public:
    TwitchPanel(TwitchPackage& package, QWidget* parent)
        : QWidget(parent), context_(package.context()), rows_(new QVBoxLayout) {
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(rows_);
        if (context_.account) {
            auto* more = new QLabel(QString("Access more accounts by <a href=\"%1\">adding "
                                            "credentials</a>")
                                        .arg(context_.account->baseAddress() + "/credentials"));
            more->setOpenExternalLinks(true); // in the system browser
            layout->addWidget(more);
        }
        layout->addStretch(1);
        changes_ = context_.auth.changed().connect([this] { refresh(); });
        sessionChanges_ = context_.eventSub.changed().connect([this] { refresh(); });
        loadCredentials();
    }

private:
    void loadCredentials() {
        if (!context_.account) return showFailure("No account service here");
        spawnDetached([](QPointer<TwitchPanel> panel, AccountClient& account) -> Task<void> {
            try {
                std::vector<CredentialRecord> all = co_await account.getCredentials();
                if (!panel) co_return;
                panel->credentials_.clear();
                for (CredentialRecord& credential : all)
                    if (credential.provider == "twitch")
                        panel->credentials_.push_back(std::move(credential));
                panel->refresh();
            } catch (const Error& e) {
                if (panel) panel->showFailure(e.message());
            }
        }(this, *context_.account));
    }

    void showFailure(const QString& message) {
        clearRows();
        rows_->addWidget(new QLabel(message));
    }

    void clearRows() {
        while (QLayoutItem* item = rows_->takeAt(0)) {
            if (QWidget* widget = item->widget()) {
                widget->hide(); // gone from view now; deleted once the click that led here is over
                widget->deleteLater();
            }
            delete item;
        }
    }

    void refresh() {
        clearRows();
        for (const CredentialRecord& credential : credentials_)
            rows_->addWidget(accountRow(credential));
    }

    QWidget* accountRow(const CredentialRecord& credential) {
        auto* row = new QWidget;
        auto* lines = new QVBoxLayout(row);
        lines->setContentsMargins(0, 0, 0, 0);
        auto* name = new QLabel(credential.displayName.value_or(credential.id));
        lines->addLayout(editor::panelRow({name, switchButton(credential.id)}));
        if (context_.auth.account(credential.id)) {
            lines->addLayout(
                editor::panelRow({new QLabel("EventSub " + eventSubPhase(credential.id)),
                                  eventSubButton(credential.id)}));
            // The chat connection comes with that half of the package.
            auto* connect = new QPushButton("Connect");
            connect->setEnabled(false);
            lines->addLayout(editor::panelRow({new QLabel("Chat Disconnected"), connect}));
        }
        return row;
    }

    QString eventSubPhase(const QString& userId) const {
        const ConnectionStatus* status = context_.eventSub.status(userId);
        switch (status ? status->state().phase : ConnectionState::Phase::Disconnected) {
        case ConnectionState::Phase::Connecting:
            return "Connecting";
        case ConnectionState::Phase::Connected:
            return "Connected";
        case ConnectionState::Phase::Reconnecting:
            return "Reconnecting";
        case ConnectionState::Phase::Disconnected:
            break;
        }
        return "Disconnected";
    }

    QPushButton* eventSubButton(const QString& userId) {
        if (connecting_.contains(userId)) {
            auto* busy = new QPushButton("Connecting...");
            busy->setEnabled(false);
            return busy;
        }
        const ConnectionStatus* status = context_.eventSub.status(userId);
        if (status && status->state().phase != ConnectionState::Phase::Disconnected)
            return editor::panelButton(this, "Disconnect", [this, userId] {
                context_.persisted.set(userId, TwitchConnection::EventSub, false);
                context_.eventSub.disconnectSocket(userId);
            });
        return editor::panelButton(this, "Connect", [this, userId] { connectEventSub(userId); });
    }

    void connectEventSub(const QString& userId) {
        context_.persisted.set(userId, TwitchConnection::EventSub, true);
        connecting_.insert(userId);
        refresh();
        spawnDetached(
            [](QPointer<TwitchPanel> panel, EventSub& eventSub, QString id) -> Task<void> {
                try {
                    co_await eventSub.connectSocket(id);
                } catch (const Error& e) {
                    qCWarning(packageLog("twitch")) << "EventSub did not connect:" << e.message();
                }
                if (!panel) co_return;
                panel->connecting_.remove(id);
                panel->refresh();
            }(this, context_.eventSub, userId));
    }

    QPushButton* switchButton(const QString& userId) {
        if (context_.auth.isEnabled(userId))
            return editor::panelButton(this, "Disable",
                                       [this, userId] { context_.auth.disableAccount(userId); });
        if (enabling_.contains(userId)) {
            auto* busy = new QPushButton("Enabling...");
            busy->setEnabled(false);
            return busy;
        }
        return editor::panelButton(this, "Enable", [this, userId] { enable(userId); });
    }

    void enable(const QString& userId) {
        enabling_.insert(userId);
        refresh();
        spawnDetached([](QPointer<TwitchPanel> panel, TwitchAuth& auth, QString id) -> Task<void> {
            try {
                co_await auth.enableAccount(id);
            } catch (const Error& e) {
                qCWarning(packageLog("twitch"))
                    << "Enabling a Twitch account failed:" << e.message();
            }
            if (!panel) co_return;
            panel->enabling_.remove(id);
            panel->refresh(); // a failure shows "Enable" again
        }(this, context_.auth, userId));
    }

    TwitchContext& context_;
    QVBoxLayout* rows_;
    std::vector<CredentialRecord> credentials_;
    QSet<QString> enabling_;
    // Accounts whose EventSub attempt is not yet subscribed.
    QSet<QString> connecting_;
    Subscription changes_, sessionChanges_;
};

} // namespace

void registerTwitchPanel(editor::PanelRegistry& panels) {
    panels.add("Twitch Events", [](Package& package, QWidget* parent) -> QWidget* {
        return new TwitchPanel(dynamic_cast<TwitchPackage&>(package), parent);
    });
}

} // namespace lattiscope
