/*
 * Builds the Streamlabs settings panel. It stacks a masked key field that feeds setToken, a note
 * on whether that key was kept, and the OAuth section. Each section subscribes to a package signal
 * in its constructor and redraws on it. The subscription is a member, so it ends with the widget.
 */
#include "packages/streamlabs/streamlabs_panel.h"

#include "editor/settings/PanelWidgets.h"
#include "packages/kit/AddressPanel.h"
#include "packages/streamlabs/streamlabs.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lattiscope {

namespace {

using Login = StreamlabsPackage::Login;

// Under the key field: why the key will not outlive this run, when the secret store refused it.
class KeyNote : public QLabel {
public:
    // The note is set once now and again on each tokenChanged. It is empty when the key was kept,
    // and otherwise reads "Key " followed by the reason.
    KeyNote(StreamlabsPackage& package, QWidget* parent) : QLabel(parent) {
        setObjectName("socket-key-not-saved");
        auto show = [this, &package] {
            setText(package.tokenNotSaved().isEmpty() ? QString()
                                                      : "Key " + package.tokenNotSaved());
        };
        changes_ = package.tokenChanged().connect(show);
        show();
    }

private:
    Subscription changes_;
};

// "OAuth": who is logged in, or the login with its note.
class OAuthSection : public editor::PanelSection {
public:
    // The first build is immediate. Later changes go through rebuildLater, so a button clicked
    // inside this section is not torn down during its own handler.
    OAuthSection(StreamlabsPackage& package, QWidget* parent)
        : PanelSection("OAuth", parent), package_(package) {
        changes_ = package_.loginChanged().connect([this] { rebuildLater(); });
        rebuild();
    }

private:
    void build(QVBoxLayout* layout) override {
        // LookingUp and LookupFailed both show "Authenticating...", so a failed lookup still
        // offers Log Out but no retry.
        switch (package_.login()) {
        case Login::LoggedOut:
            layout->addWidget(editor::panelButton(body(), "Login", [this] { package_.logIn(); }));
            layout->addWidget(
                new QLabel("Login may not work without approval of project maintainer"));
            return;
        case Login::LoggingIn:
            layout->addWidget(new QLabel("Logging in..."));
            layout->addWidget(
                editor::panelButton(body(), "Cancel", [this] { package_.cancelLogIn(); }));
            return;
        case Login::LookingUp:
        case Login::LookupFailed:
        case Login::LoggedIn:
            layout->addWidget(new QLabel(package_.login() == Login::LoggedIn
                                             ? "Logged in as " + package_.displayName()
                                             : QString("Authenticating...")));
            // Shown only when the secret store did not keep the OAuth token.
            if (!package_.loginNotSaved().isEmpty())
                layout->addWidget(new QLabel("Login " + package_.loginNotSaved()));
            layout->addWidget(
                editor::panelButton(body(), "Log Out", [this] { package_.logOut(); }));
            return;
        }
    }

    // The package must outlive the section, which holds only a reference to it.
    StreamlabsPackage& package_;
    Subscription changes_;
};

} // namespace

// The key field's setter captures the package by reference, so the panel must not outlive it.
void registerStreamlabsPanel(editor::PanelRegistry& panels) {
    panels.add<StreamlabsPackage>([](StreamlabsPackage& streamlabs, QWidget* parent) -> QWidget* {
        auto* panel = new QWidget(parent);
        auto* layout = new QVBoxLayout(panel);
        layout->addWidget(new AddressPanel(
            streamlabs.status(), [&streamlabs](const auto& token) { streamlabs.setToken(token); },
            "Socket API Key", panel, editor::FieldEcho::Masked));
        layout->addWidget(new KeyNote(streamlabs, panel));
        layout->addWidget(new OAuthSection(streamlabs, panel));
        layout->addStretch(1);
        return panel;
    });
}

} // namespace lattiscope
