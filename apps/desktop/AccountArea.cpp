/*
 * Shows the account state as a stack of three pages: a pulsing placeholder at index 0, the avatar
 * button with its menu, and a "Log In" button. refresh shows the placeholder and starts a detached
 * coroutine that asks the account client for the user. When the answer arrives it is dropped if
 * the area is gone or a newer refresh has started; otherwise it shows the avatar or "Log In". A
 * login's token goes to the account client and is followed by a refresh whose outcome reaches
 * notify. Logging out clears the token and refreshes the same way.
 */
#include "apps/desktop/AccountArea.h"

#include "apps/desktop/LoginDialog.h"
#include "core/engine/ExecutionContext.h"
#include "core/values/Error.h"
#include "packages/kit/AccountClient.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWidgetAction>

namespace lattiscope {

namespace {

// The avatar's 16px border radius in the constructor is half of this, which makes the square
// button a circle.
constexpr int kDiameter = 32;

// The grey circle that stands in for the avatar while the user is looked up.
class PulsingCircle : public QWidget {
public:
    // Opacity goes from 0.35 up to 1.0 halfway through and back to 0.35 over 1500 ms; a loop count
    // of -1 repeats it without end, and each new value repaints the circle.
    explicit PulsingCircle(QWidget* parent) : QWidget(parent), pulse_(new QVariantAnimation(this)) {
        setFixedSize(kDiameter, kDiameter);
        pulse_->setStartValue(0.35);
        pulse_->setKeyValueAt(0.5, 1.0);
        pulse_->setEndValue(0.35);
        pulse_->setDuration(1500);
        pulse_->setLoopCount(-1);
        connect(pulse_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

protected:
    // The pulse ticks only while it is seen: a hidden page's animation would wake the program
    // sixty times a second for nothing.
    void showEvent(QShowEvent*) override { pulse_->start(); }
    void hideEvent(QHideEvent*) override { pulse_->stop(); }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The opacity is read from the animation at paint time, so the circle keeps no state of
        // its own.
        painter.setOpacity(pulse_->currentValue().toDouble());
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(115, 115, 115));
        painter.drawEllipse(rect());
    }

private:
    QVariantAnimation* pulse_;
};

// "Opens elsewhere": a box with an arrow leaving it at the top right, in the text colour.
QIcon externalLinkIcon(const QColor& colour) {
    // 28 by 28 device pixels at a ratio of 2: the coordinates below are in a 14 by 14 logical
    // square and are drawn at double resolution.
    QPixmap pixmap(QSize(14, 14) * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The box's outline runs from (6,3) round to (11,8), leaving the top right corner open where
    // the arrow leaves.
    painter.drawPolyline(QPolygonF{{6, 3}, {3, 3}, {3, 11}, {11, 11}, {11, 8}});
    // The arrow's shaft, then its head, which meets the shaft's end at (12,2).
    painter.drawLine(QPointF(7, 7), QPointF(12, 2));
    painter.drawPolyline(QPolygonF{{8.5, 2}, {12, 2}, {12, 5.5}});
    return QIcon(pixmap);
}

// A menu entry that does its work without closing the menu.
QWidgetAction* stayOpenItem(QMenu* menu, const QString& text, const QIcon& icon,
                            std::function<void()> action) {
    // The button does the work itself instead of a menu action being triggered, so the menu does
    // not close; the button has no parent because the action takes it as its default widget.
    auto* item = new QWidgetAction(menu);
    auto* button = new QToolButton;
    button->setText(text);
    button->setIcon(icon);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setLayoutDirection(Qt::RightToLeft); // the icon after the text
    button->setAutoRaise(true);
    // With the button as the context, the action is dropped when the button is deleted.
    QObject::connect(button, &QToolButton::clicked, button, std::move(action));
    item->setDefaultWidget(button);
    return item;
}

} // namespace

AccountArea::AccountArea(AccountClient& account, HostBridge& host, QWidget* parent)
    : QWidget(parent), account_(account), host_(host), pages_(new QStackedWidget(this)),
      avatar_(new QToolButton), login_(new QPushButton("Log In")) {
    // The system browser by default.
    openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    avatar_->setObjectName("account-avatar");
    avatar_->setFixedSize(kDiameter, kDiameter);
    avatar_->setPopupMode(QToolButton::InstantPopup);
    avatar_->setStyleSheet("#account-avatar { border-radius: 16px; background: rgb(64, 64, 64);"
                           " color: white; font-weight: bold; }"
                           " #account-avatar::menu-indicator { image: none; }");
    login_->setObjectName("account-login");
    connect(login_, &QPushButton::clicked, this, [this] { logIn(); });
    // The order fixes the indexes: refresh shows index 0 for the placeholder.
    pages_->addWidget(new PulsingCircle(pages_));
    pages_->addWidget(avatar_);
    pages_->addWidget(login_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_, 0, Qt::AlignRight | Qt::AlignVCenter);
    // A new area starts on the placeholder and looks the user up at once.
    refresh();
}

AccountArea::~AccountArea() = default;

void AccountArea::refresh(std::function<void(bool signedIn)> done) {
    // Each lookup takes the next number: if a second refresh starts while the first is waiting,
    // the counter is 2, and the first answer, tagged 1, is thrown away.
    int lookup = ++*lookups_;
    pages_->setCurrentIndex(0);
    // The coroutine keeps only a weak reference: when the area is destroyed its counter goes with
    // it, lock() then yields null, and `area` is never touched.
    std::weak_ptr<int> alive = lookups_;
    // Everything the coroutine needs is passed as parameters rather than captured, because a
    // coroutine's frame keeps copies of its parameters but not the captures of the temporary
    // lambda.
    spawnDetached([](AccountArea* area, AccountClient& account, std::weak_ptr<int> alive,
                     int lookup, std::function<void(bool)> done) -> Task<void> {
        std::optional<AccountUser> user;
        try {
            // When getUser raises an Error, `user` stays empty and the area shows "Log In".
            user = co_await account.getUser();
        } catch (const Error&) {
            // A failed lookup shows "Log In"; nothing else is said.
        }
        auto lookups = alive.lock();
        if (!lookups || *lookups != lookup) co_return; // gone, or a newer lookup runs
        if (user)
            area->showUser(user->email);
        else
            area->pages_->setCurrentWidget(area->login_);
        // Stale or orphaned lookups returned earlier, so `done` is called only for the latest
        // lookup while the area exists.
        if (done) done(user.has_value());
    }(this, account_, alive, lookup, std::move(done)));
}

void AccountArea::showUser(const QString& email) {
    // The avatar shows the address's first letter in upper case, for example "A" for "ann@…".
    avatar_->setText(email.left(1).toUpper());
    avatar_->setToolTip(email);
    auto* menu = new QMenu(avatar_);
    auto* address = new QWidgetAction(menu);
    auto* label = new QLabel(email);
    QFont small = label->font();
    small.setBold(true);
    // The address is shown bold at 0.85 of the label's usual size.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    label->setFont(small);
    label->setIndent(0);
    address->setDefaultWidget(label);
    menu->addAction(address);
    menu->addSeparator();
    // The icon takes the palette's text colour so it matches the menu's text.
    QIcon external = externalLinkIcon(palette().color(QPalette::WindowText));
    // The trailing space separates the text from the icon, which the button puts after the text.
    menu->addAction(stayOpenItem(menu, "Credentials ", external, [this] {
        openUrl(QUrl(account_.baseAddress() + "/credentials"));
    }));
    menu->addSeparator();
    menu->addAction("Log Out", this, [this] { logOut(); });
    // Each call builds a new menu parented to the avatar; the old one is deleted first so that
    // repeated lookups do not pile menus up. On the first call the menu is null and deleting it
    // does nothing.
    delete avatar_->menu();
    avatar_->setMenu(menu);
    pages_->setCurrentWidget(avatar_);
}

void AccountArea::logIn() {
    // The dialog is made once, parented to the window, and reused by later logins.
    if (!dialog_) {
        dialog_ = new LoginDialog(account_, host_, openUrl, window());
        dialog_->onToken = [this](const QString& token) {
            // `saved` says whether the secret store kept the token; the reply below depends on it.
            SecretSaved saved = account_.setToken(token);
            if (notify) notify("Logging in...");
            refresh([this, saved](bool signedIn) {
                // Without the secret store the login holds for this run only.
                QString loggedIn =
                    saved.kept ? QString("You are now logged in!")
                               : "You are now logged in, but the login is " + saved.notSaved();
                if (notify) notify(signedIn ? loggedIn : "Failed to log in.");
                // The status is set once the lookup has finished, whether or not it found a user.
                dialog_->setStatus("Authentication received...");
            });
        };
    }
    dialog_->open();
}

void AccountArea::logOut() {
    // Without a token the refresh that follows finds no user and shows "Log In".
    account_.setToken(std::nullopt);
    if (notify) notify("Logged out successfully");
    refresh();
}

} // namespace lattiscope
