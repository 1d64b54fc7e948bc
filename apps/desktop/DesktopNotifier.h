#pragma once

#include "apps/desktop/NotificationPlan.h"
#include "packages/kit/PersistedSetting.h"

#include <QDBusConnection>
#include <QObject>
#include <deque>
#include <memory>

class QDBusMessage;

namespace lattiscope {

class Core;
class DBusSignal;
class KeyValueStore;

// Tells the streamer on the desktop, through the freedesktop notification service, when a run
// fails or a connection stays down (NotificationPlan decides when), unless the user turned it
// off. A click on one brings the window forward on what it is about. Calls never wait for the
// service: without one nothing is shown, said once in the log, and the program goes on. Texts
// may hold what peers and viewers wrote, so a service that reads markup gets them escaped.
class DesktopNotifier {
public:
    static constexpr char kEnabledKey[] = "desktop-notifications";
    static constexpr char kService[] = "org.freedesktop.Notifications";
    static constexpr char kPath[] = "/org/freedesktop/Notifications";
    static constexpr int kCallTimeoutMs = 5000;
    // Notifications remembered for their clicks; older ones open nothing.
    static constexpr size_t kRemembered = 20;

    struct Actions {
        std::function<void(uint64_t run)> openRun;
        std::function<void()> openConnections;
    };
    DesktopNotifier(Core& core, KeyValueStore* store, Actions actions,
                    QDBusConnection bus = QDBusConnection::sessionBus(),
                    ScheduleFn schedule = timerSchedule(), NotificationTiming timing = {});
    ~DesktopNotifier();
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;

    bool enabled() const { return enabled_.value(); }
    void setEnabled(bool on) { enabled_.set(on); }

private:
    void askCapabilities();
    void show(const Notice& notice);
    void shown(const Notice& notice, uint32_t id);
    void clicked(const QDBusMessage& message);

    Core& core_;
    Actions actions_;
    QDBusConnection bus_;
    PersistedSetting<bool> enabled_;
    NotificationPlan plan_;
    std::unique_ptr<QObject> context_; // what answers later ends with the notifier
    std::unique_ptr<DBusSignal> actionInvoked_;
    std::deque<std::pair<uint32_t, Notice>> shown_; // oldest first
    std::array<uint32_t, 2> lastOfKind_{};          // replaced by the next of its kind
    bool unansweredLogged_ = false;
    bool bodyIsMarkup_ = true; // until the service says otherwise
    Subscription runs_, connections_;
};

} // namespace lattiscope
