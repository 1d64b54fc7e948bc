/*
 * Builds the settings panel that lists the Twitch credentials held at the account service. Each
 * account gets a row with an Enable or Disable button, and an enabled account also gets a row each
 * for its EventSub and chat connections, with a Connect or Disconnect button. The
 * ProviderCredentials loader fills credentials_ once. After that, any change to auth, EventSub or
 * chat redraws every row through refresh, which drops the old widgets and builds new ones from the
 * cached list. Enabling and connecting run as detached coroutines: enabling_ and connecting_ mark
 * work in flight so its button shows busy, and failures_ holds a note per action key until the
 * next attempt clears it.
 */
#include "packages/twitch/twitch_panel.h"

#include "core/engine/ExecutionContext.h"
#include "editor/settings/PanelWidgets.h"
#include "packages/kit/ProviderCredentials.h"
#include "packages/twitch/twitch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>
#include <set>

namespace lattiscope {

namespace {

class TwitchPanel : public QWidget {
public:
    TwitchPanel(TwitchPackage& package, QWidget* parent)
        : QWidget(parent), context_(package.context()), rows_(new QVBoxLayout),
          loader_(context_.account, "twitch",
                  [this](std::vector<CredentialRecord> credentials, const QString& failure) {
                      // The list is replaced even when the load fails; a failure then shows only
                      // its message in place of the rows.
                      credentials_ = std::move(credentials);
                      failure.isEmpty() ? refresh() : showFailure(failure);
                  }) {
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(rows_);
        // credentialsLink dereferences context_.account, so without an account service no link is
        // added.
        if (context_.account)
            layout->addWidget(credentialsLink("Access more accounts by <a href=\"%1\">adding "
                                              "credentials</a>"));
        layout->addStretch(1);
        // Each of these changes rebuilds all rows from the cached credentials; none of them
        // reloads the credentials.
        changes_ = context_.auth.changed().connect([this] { refresh(); });
        sessionChanges_ = context_.eventSub.changed().connect([this] { refresh(); });
        chatChanges_ = context_.chat.changed().connect([this] { refresh(); });
        // Started last, so the rows layout and the subscriptions already exist when its callback
        // runs.
        loader_.load();
    }

private:
    // A text whose "%1" is the account service's page of credentials, opened in the system
    // browser; logins to Twitch happen there.
    QLabel* credentialsLink(const QString& text) const {
        auto* link = new QLabel(text.arg(context_.account->baseAddress() + "/credentials"));
        link->setOpenExternalLinks(true);
        link->setWordWrap(true);
        return link;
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
            // takeAt hands the layout item to the caller, so the item is deleted here; only its
            // widget waits for deleteLater.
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
        // An account without a display name is shown by its id.
        auto* name = new QLabel(credential.displayName.value_or(credential.id));
        lines->addLayout(editor::panelRow({name, switchButton(credential.id)}));
        // A failed enable's note stays under the account until the next Enable click clears it.
        if (QLabel* why = failures_.note("enable:" + credential.id)) lines->addWidget(why);
        // An expired login replaces the connection rows. Connection rows appear only for accounts
        // that auth has loaded.
        if (context_.auth.loginExpired(credential.id))
            lines->addWidget(credentialsLink("The Twitch login has expired: <a href=\"%1\">Log in "
                                             "again</a>"));
        else if (context_.auth.account(credential.id))
            for (TwitchConnection connection :
                 {TwitchConnection::EventSub, TwitchConnection::Chat}) {
                lines->addLayout(connectionRow(credential.id, connection));
                if (QLabel* why = failures_.note(connectAction(credential.id, connection)))
                    lines->addWidget(why);
            }
        return row;
    }

    // Null when EventSub has no status for the user or chat has no client; connectionRow treats
    // null as Disconnected.
    const ConnectionStatus* status(const QString& userId, TwitchConnection connection) const {
        if (connection == TwitchConnection::EventSub) return context_.eventSub.status(userId);
        ChatClient* client = context_.chat.client(userId);
        return client ? &client->status() : nullptr;
    }

    // "EventSub Connected" or "Chat Disconnected" …, and the button that changes it.
    QHBoxLayout* connectionRow(const QString& userId, TwitchConnection connection) {
        const ConnectionStatus* now = status(userId, connection);
        const ConnectionState::Phase phase =
            now ? now->state().phase : ConnectionState::Phase::Disconnected;
        QString label = connection == TwitchConnection::EventSub ? "EventSub " : "Chat ";
        switch (phase) {
        case ConnectionState::Phase::Connecting:
            label += "Connecting";
            break;
        case ConnectionState::Phase::Connected:
            label += "Connected";
            break;
        case ConnectionState::Phase::Reconnecting:
            label += "Reconnecting";
            break;
        case ConnectionState::Phase::Disconnected:
        // These three phases read as Disconnected and offer Connect; lastError is still appended
        // below when it is not empty.
        case ConnectionState::Phase::Failed:
        case ConnectionState::Phase::Stopped:
            label += "Disconnected";
            break;
        }
        // Why it is down, while it is.
        if (now && phase != ConnectionState::Phase::Connected && !now->state().lastError.isEmpty())
            label += ": " + now->state().lastError;
        QPushButton* button;
        // An attempt the user started takes precedence over the phase, so Connect cannot be
        // clicked twice while one is pending.
        if (connecting_.contains({userId, connection})) {
            button = new QPushButton("Connecting...");
            button->setEnabled(false);
        } else if (phase == ConnectionState::Phase::Connecting ||
                   phase == ConnectionState::Phase::Connected ||
                   phase == ConnectionState::Phase::Reconnecting) {
            button = editor::panelButton(this, "Disconnect", [this, userId, connection] {
                // The persisted switch is cleared as well as the connection, so the connection is
                // recorded as off and not merely dropped.
                context_.persisted.set(userId, connection, false);
                if (connection == TwitchConnection::EventSub)
                    context_.eventSub.disconnectSocket(userId);
                else
                    context_.chat.disconnectClient(userId);
            });
        } else {
            button = editor::panelButton(
                this, "Connect", [this, userId, connection] { connect(userId, connection); });
        }
        auto* text = new QLabel(label);
        text->setWordWrap(true);
        return editor::panelRow({text, button});
    }

    // The key under which failures_ keeps a connection's note: user "42" with Chat gives
    // "chat:42".
    static QString connectAction(const QString& userId, TwitchConnection connection) {
        return (connection == TwitchConnection::EventSub ? "eventsub:" : "chat:") + userId;
    }

    void connect(const QString& userId, TwitchConnection connection) {
        // The switch is turned on before the attempt, so it stays on even when connecting fails.
        context_.persisted.set(userId, connection, true);
        connecting_.insert({userId, connection});
        failures_.cleared(connectAction(userId, connection));
        refresh();
        // The coroutine takes its inputs as parameters, not captures, because a lambda's captures
        // die with the temporary lambda while the coroutine is suspended. The QPointer becomes
        // null if the panel is destroyed before the attempt settles.
        spawnDetached([](QPointer<TwitchPanel> panel, TwitchContext& context, QString id,
                         TwitchConnection connection) -> Task<void> {
            QString failure;
            try {
                if (connection == TwitchConnection::EventSub)
                    co_await context.eventSub.connectSocket(id);
                else
                    co_await context.chat.connectClient(id);
            } catch (const Error& e) {
                failure = e.message();
                qCWarning(packageLog("twitch")).noquote() << "Did not connect:" << failure;
            }
            // With the panel gone there is no busy mark or note to update; the failure was already
            // logged.
            if (!panel) co_return;
            panel->connecting_.erase({id, connection});
            if (!failure.isEmpty())
                panel->failures_.failed(connectAction(id, connection),
                                        "Connecting failed: " + failure);
            panel->refresh();
        }(this, context_, userId, connection));
    }

    QPushButton* switchButton(const QString& userId) {
        // An enabled account shows Disable no matter what enabling_ holds.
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
        // The mark makes refresh draw a disabled "Enabling..." button until the coroutine removes
        // it.
        enabling_.insert(userId);
        failures_.cleared("enable:" + userId);
        refresh();
        spawnDetached([](QPointer<TwitchPanel> panel, TwitchAuth& auth, QString id) -> Task<void> {
            QString failure;
            try {
                co_await auth.enableAccount(id);
            } catch (const Error& e) {
                failure = e.message();
                qCWarning(packageLog("twitch")) << "Enabling a Twitch account failed:" << failure;
            }
            if (!panel) co_return;
            panel->enabling_.remove(id);
            // A failure shows "Enable" again, with why beside it.
            if (!failure.isEmpty())
                panel->failures_.failed("enable:" + id, "Enabling failed: " + failure);
            panel->refresh();
        }(this, context_.auth, userId));
    }

    TwitchContext& context_;
    QVBoxLayout* rows_;
    std::vector<CredentialRecord> credentials_;
    QSet<QString> enabling_;
    editor::ActionFailures failures_;
    // Connections the user started that are not yet up (EventSub not yet subscribed, chat
    // not yet logged in).
    std::set<std::pair<QString, TwitchConnection>> connecting_;
    ProviderCredentials loader_;
    Subscription changes_, sessionChanges_, chatChanges_;
};

} // namespace

// Registers a factory keyed by the package type; the panel keeps a reference to the package's
// context.
void registerTwitchPanel(editor::PanelRegistry& panels) {
    panels.add<TwitchPackage>([](TwitchPackage& twitch, QWidget* parent) -> QWidget* {
        return new TwitchPanel(twitch, parent);
    });
}

} // namespace lattiscope
