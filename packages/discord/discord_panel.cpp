/*
 * Builds the Discord settings panel from two sections that share one DiscordContext. Each section
 * derives from editor::PanelSection and lays out its rows in build(); it subscribes to the
 * context's change signals and calls rebuildLater() to have those rows laid out again, so the
 * widgets are always rebuilt from current state and never patched in place. Work that takes time,
 * such as adding a bot or enabling an account, runs as a detached coroutine. While it runs, the
 * section shows a disabled placeholder button, and when it ends the section asks for another
 * rebuild.
 */
#include "packages/discord/discord_panel.h"

#include "core/engine/ExecutionContext.h"
#include "editor/settings/PanelWidgets.h"
#include "packages/discord/discord.h"
#include "packages/kit/ProviderCredentials.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace lattiscope {

namespace {

// A disabled button that stands in for an action while that action is already under way, so it
// cannot be pressed a second time.
QPushButton* busyButton(const QString& text) {
    auto* busy = new QPushButton(text);
    busy->setEnabled(false);
    return busy;
}

// "Bot": the token form, then each bot with its Gateway's state.
class BotSection : public editor::PanelSection {
public:
    BotSection(DiscordContext& context, QWidget* parent)
        : PanelSection("Bot", parent), context_(context) {
        // The form stays while the entries under it are rebuilt, so it keeps its text.
        auto* form = new QWidget;
        // The submit row hands the typed token to addBot(), and its Masked echo keeps the token
        // hidden on screen.
        form->setLayout(editor::submitRow(this, "Bot Token", editor::FieldEcho::Masked,
                                          [this](const QString& token) { addBot(token); }));
        // The form is inserted at index 1 of the section's own layout rather than added in
        // build(). Because of that, rebuilding the entries leaves the form widget, and the text
        // typed into it, untouched.
        static_cast<QVBoxLayout*>(layout())->insertWidget(1, form);
        // Bot lists and Gateway states can change on their own schedules, and a change to either
        // one asks for a rebuild. The call to rebuild() below fills the section at once, without
        // waiting for the first signal.
        changes_ = context_.auth.changed().connect([this] { rebuildLater(); });
        gatewayChanges_ = context_.gateway.changed().connect([this] { rebuildLater(); });
        rebuild();
    }

private:
    void build(QVBoxLayout* layout) override {
        // Each bot gets its name in type one and a half times larger, a "Log Out" button whose
        // removal names the bot, a note when notSaved holds text, and a row showing its Gateway
        // state.
        for (const auto& [id, bot] : context_.auth.bots()) {
            auto* name = new QLabel(bot.data.username);
            QFont large = name->font();
            large.setPointSizeF(large.pointSizeF() * 1.5);
            name->setFont(large);
            layout->addLayout(editor::panelRow(
                {name, editor::removeButton(
                           body(), "the bot " + bot.data.username,
                           [this, id] { context_.auth.removeBot(id); }, "Log Out")}));
            if (!bot.notSaved.isEmpty()) layout->addWidget(new QLabel("Token " + bot.notSaved));
            layout->addLayout(gatewayRow(id));
        }
    }

    QHBoxLayout* gatewayRow(const QString& botId) {
        // A bot with no status yet falls back to a default-constructed ConnectionState and is
        // shown according to that state's phase.
        const ConnectionStatus* status = context_.gateway.status(botId);
        const ConnectionState state = status ? status->state() : ConnectionState{};
        // While a connection is being made, the button is disabled so that no second connect can
        // start.
        if (state.phase == ConnectionState::Phase::Connecting)
            return editor::panelRow(
                {new QLabel("Gateway Disconnected"), busyButton("Connecting...")});
        auto disconnect = [this, botId] { context_.gateway.disconnectSocket(botId); };
        // Only the Connected and Reconnecting phases offer "Disconnect". Connecting is listed here
        // so that the switch names every phase, even though it has already returned above. Every
        // other phase falls through to the "Disconnected" row below.
        switch (state.phase) {
        case ConnectionState::Phase::Connected:
            return editor::panelRow({new QLabel("Gateway Connected"),
                                     editor::panelButton(body(), "Disconnect", disconnect)});
        case ConnectionState::Phase::Reconnecting:
            return editor::panelRow({new QLabel("Gateway " + describe(state)),
                                     editor::panelButton(body(), "Disconnect", disconnect)});
        case ConnectionState::Phase::Connecting:
        case ConnectionState::Phase::Disconnected:
        case ConnectionState::Phase::Failed:
        case ConnectionState::Phase::Stopped:
            break;
        }
        QString line = "Gateway Disconnected";
        // The last error, when there is one, is shown after the state, for example "Gateway
        // Disconnected: <reason>".
        if (!state.lastError.isEmpty()) line += ": " + state.lastError;
        auto* said = new QLabel(line);
        said->setWordWrap(true); // a long reason must not widen the panel past its area
        return editor::panelRow({said, editor::panelButton(body(), "Connect", [this, botId] {
                                     context_.gateway.connectInBackground(botId);
                                 })});
    }

    void addBot(const QString& token) {
        // The coroutine lambda captures nothing and receives the auth and a copy of the token as
        // parameters. Its frame therefore holds them itself, and nothing in it refers to the
        // section after the call returns.
        spawnDetached([](DiscordAuth& auth, QString text) -> Task<void> {
            co_await auth.addBot(text); // a refused token leaves no trace, and shows none
        }(context_.auth, token));
    }

    DiscordContext& context_;
    Subscription changes_, gatewayChanges_;
};

// "OAuth": the Discord credentials linked at the account service, each enabled or not.
class OAuthSection : public editor::PanelSection {
public:
    // The loader reports the credentials and any failure through this callback. Both are stored,
    // and a rebuild is asked for so they appear on screen.
    OAuthSection(DiscordContext& context, QWidget* parent)
        : PanelSection("OAuth", parent), context_(context),
          loader_(context_.account, "discord",
                  [this](std::vector<CredentialRecord> credentials, const QString& failure) {
                      credentials_ = std::move(credentials);
                      failure_ = failure;
                      rebuildLater();
                  }) {
        changes_ = context_.auth.changed().connect([this] { rebuildLater(); });
        // load() starts the fetch, and the rebuild() that follows lays out the section with
        // whatever credentials_ holds at that moment.
        loader_.load();
        rebuild();
    }

private:
    void build(QVBoxLayout* layout) override {
        // When loading failed, only the failure is shown and no credential rows are built.
        if (!failure_.isEmpty()) return layout->addWidget(editor::failureLabel(failure_));
        for (const CredentialRecord& credential : credentials_) {
            layout->addLayout(
                editor::panelRow({new QLabel(credential.displayName.value_or(credential.id)),
                                  switchButton(credential.id)}));
            // A failure recorded under "enable:<id>" is shown as a note beneath that credential's
            // row.
            if (QLabel* why = failures_.note("enable:" + credential.id)) layout->addWidget(why);
        }
    }

    // The button shown depends on the account's state: "Disable" when the account is enabled, a
    // disabled "Enabling..." while an enable is pending, and otherwise "Enable".
    QPushButton* switchButton(const QString& id) {
        if (context_.auth.isEnabled(id))
            return editor::panelButton(body(), "Disable",
                                       [this, id] { context_.auth.disableAccount(id); });
        if (enabling_.contains(id)) return busyButton("Enabling...");
        return editor::panelButton(body(), "Enable", [this, id] { enable(id); });
    }

    void enable(const QString& id) {
        // The id is marked as pending and any earlier failure for it is cleared before anything
        // starts. The rebuild this asks for then shows "Enabling..." straight away.
        enabling_.insert(id);
        failures_.cleared("enable:" + id);
        rebuildLater();
        // The section is held through a QPointer. If the section is destroyed while the await
        // runs, the coroutine sees a null pointer and stops before touching any member.
        spawnDetached([](QPointer<OAuthSection> section, DiscordAuth& auth,
                         QString credentialId) -> Task<void> {
            QString failure;
            try {
                co_await auth.enableAccount(credentialId);
            } catch (const Error& e) {
                failure = e.message();
                qCWarning(packageLog("discord")).noquote()
                    << "Enabling a Discord account failed:" << failure;
            }
            if (!section) co_return;
            // On success and on failure alike, the id leaves enabling_, so the button never stays
            // stuck as "Enabling...".
            section->enabling_.remove(credentialId);
            // A failure shows "Enable" again, with why beside it.
            if (!failure.isEmpty())
                section->failures_.failed("enable:" + credentialId, "Enabling failed: " + failure);
            section->rebuildLater();
        }(this, context_.auth, id));
    }

    DiscordContext& context_;
    std::vector<CredentialRecord> credentials_;
    QString failure_;
    QSet<QString> enabling_;
    editor::ActionFailures failures_;
    ProviderCredentials loader_; // declared last: its answers use the members above
    Subscription changes_;
};

} // namespace

void registerDiscordPanel(editor::PanelRegistry& panels) {
    // The factory stacks the Bot section above the OAuth section. The trailing stretch takes up
    // any leftover height, which keeps both sections at the top of the panel.
    panels.add<DiscordPackage>([](DiscordPackage& discord, QWidget* parent) -> QWidget* {
        auto* panel = new QWidget(parent);
        auto* layout = new QVBoxLayout(panel);
        layout->addWidget(new BotSection(discord.context(), panel));
        layout->addWidget(new OAuthSection(discord.context(), panel));
        layout->addStretch(1);
        return panel;
    });
}

} // namespace lattiscope
