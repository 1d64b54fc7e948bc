/*
 * Turns failed runs and connection changes into desktop notifications over D-Bus. Run ends and
 * connection changes go to a NotificationPlan, which calls show when a notice is due. show sends
 * Notify asynchronously and, on an answer, records the id in a bounded list. A click arrives as
 * the service's ActionInvoked signal, is matched against that list, and opens the run or the
 * connections view in a later event. Every pending call and queued call is tied to context_, so
 * answers that arrive after the notifier is gone do nothing.
 */
#include "apps/desktop/DesktopNotifier.h"

#include "apps/common/DBusSignal.h"
#include "core/engine/Core.h"
#include "core/runs/RunHistory.h"
#include "packages/kit/CoreEnvironment.h"
#include "packages/kit/HealthLog.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcNotifications, "lattiscope.notifications")

namespace lattiscope {

namespace {

// A connection removed while away (an OBS instance the user deleted) is not missed.
bool stillAway(const ConnectionChange& change) {
    // True when an identified connection with the change's peer and address is not connected; a
    // change for a removed connection finds no match and is false.
    return std::ranges::any_of(ConnectionStatus::identified(), [&](const ConnectionStatus* s) {
        return s->peer() == change.peer && s->address() == change.address &&
               s->state().phase != ConnectionState::Phase::Connected;
    });
}

} // namespace

// The enabled flag is stored under kEnabledKey and defaults to on.
DesktopNotifier::DesktopNotifier(Core& core, KeyValueStore* store, Actions actions,
                                 QDBusConnection bus, ScheduleFn schedule,
                                 NotificationTiming timing)
    : core_(core), actions_(std::move(actions)), bus_(std::move(bus)),
      enabled_(store, kEnabledKey, true, flagCodec()),
      plan_([this](const Notice& notice) { show(notice); }, std::move(schedule), timing, stillAway),
      context_(std::make_unique<QObject>()) {
    // Only the service itself may say a notification was clicked.
    actionInvoked_ = std::make_unique<DBusSignal>(
        bus_, DBusSignal::Match{kService, kPath, kService, "ActionInvoked"},
        [this](const QDBusMessage& message) { clicked(message); });
    // Only failed runs reach the plan.
    runs_ = core_.runs().ended().connect([this](const RunRecord& run) {
        if (run.status == RunStatus::Failed) plan_.runFailed(failureOf(runEndsOf(core_), run));
    });
    connections_ = connectionChanges().connect(
        [this](const ConnectionChange& change) { plan_.connectionChanged(change); });
    // Asked once, at construction.
    askCapabilities();
}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::askCapabilities() {
    // Without a bus bodyIsMarkup_ stays true, so bodies are escaped.
    if (!bus_.isConnected()) return;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, "GetCapabilities");
    // Parented to context_: a notifier destroyed before the answer takes the watcher and its
    // connection with it.
    auto* watcher =
        new QDBusPendingCallWatcher(bus_.asyncCall(call, kCallTimeoutMs), context_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context_.get(), [this, watcher] {
        watcher->deleteLater();
        QDBusPendingReply<QStringList> reply = *watcher;
        // An error answer keeps the earlier setting.
        if (!reply.isError()) bodyIsMarkup_ = reply.value().contains("body-markup");
    });
}

void DesktopNotifier::show(const Notice& notice) {
    if (!enabled() || !bus_.isConnected()) return;
    QString body = notice.body;
    // '&' is replaced first so the '&' of each new entity is not escaped again: "a<b" becomes
    // "a&lt;b".
    if (bodyIsMarkup_) body.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, "Notify");
    QVariantMap hints;
    const QString app = QGuiApplication::desktopFileName();
    if (!app.isEmpty()) hints["desktop-entry"] = app;
    // Notify's arguments in order: application name, the id to replace (0 before the first of this
    // kind, which asks for a new notification), icon, summary, body, the actions as key and label
    // pairs, hints, and -1 for the service's own timeout.
    call << QString("Lattiscope") << lastOfKind_[size_t(notice.kind)] << app << notice.summary
         << body << QStringList{"default", "Show"} << hints << int(-1);
    auto* watcher =
        new QDBusPendingCallWatcher(bus_.asyncCall(call, kCallTimeoutMs), context_.get());
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, context_.get(), [this, watcher, notice] {
            watcher->deleteLater();
            QDBusPendingReply<uint32_t> reply = *watcher;
            // Only answered calls are remembered for clicks.
            if (!reply.isError()) return shown(notice, reply.value());
            // The note is logged once, until shown() clears the flag.
            if (!std::exchange(unansweredLogged_, true))
                qCInfo(lcNotifications).noquote()
                    << "No desktop notification service answers (" << reply.error().message()
                    << "); failed runs and lost connections are not notified";
        });
}

void DesktopNotifier::shown(const Notice& notice, uint32_t id) {
    unansweredLogged_ = false; // a service that goes away later is told of again
    lastOfKind_[size_t(notice.kind)] = id;
    // A replaced notification keeps its id, so its older entry is removed first.
    std::erase_if(shown_, [id](const auto& entry) { return entry.first == id; });
    shown_.emplace_back(id, notice);
    // Beyond kRemembered entries the oldest goes: the 21st notice pushes out the first.
    if (shown_.size() > kRemembered) shown_.pop_front();
}

void DesktopNotifier::clicked(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    // The signal carries the notification's id and the key of the action invoked; only "default",
    // the click on the notification itself, opens anything.
    if (arguments.size() != 2 || arguments[1].toString() != "default") return;
    const uint32_t id = arguments[0].toUInt();
    auto it = std::find_if(shown_.begin(), shown_.end(),
                           [id](const auto& entry) { return entry.first == id; });
    if (it == shown_.end()) return; // another program's, or long gone
    // Copied, because shown_ may change before the queued call runs.
    const Notice notice = it->second;
    // After the bus's delivery has ended: opening a dialog runs a loop of its own.
    QMetaObject::invokeMethod(
        context_.get(),
        [this, notice] {
            // A notice about a run opens that run; a connection notice opens the connections view.
            if (notice.run && actions_.openRun)
                actions_.openRun(*notice.run);
            else if (notice.kind == Notice::Kind::Connections && actions_.openConnections)
                actions_.openConnections();
        },
        Qt::QueuedConnection);
}

} // namespace lattiscope
