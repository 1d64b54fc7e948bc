#include "plugins/kb-mouse/KbMouseService.h"

#include "XServer.h"
#include "host/HostServer.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <unistd.h>
// Last: Xlib defines macros (None, Bool ...) that other headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace lattiscope;
using namespace lattiscope::host;
namespace json = boost::json;
using namespace std::chrono_literals;

namespace {

struct CommandResult {
    bool ok = false;
    Json value;
};

// The service on a real host server, on a display, with one session that keeps its events.
struct ServiceHost {
    explicit ServiceHost(const std::string& display)
        : service(registerKbMouseService(server, display)) {
        server.openSession([](Json) {},
                           [this](Json event) {
                               std::lock_guard lock(mutex);
                               events.push_back(std::move(event));
                               arrived.notify_all();
                           });
    }
    ~ServiceHost() {
        runtime.stop();
        service.reset();
    }

    CommandResult call(const std::string& command, Json args) {
        std::promise<CommandResult> promise;
        auto answer = promise.get_future();
        server.invoke(command, std::move(args), [&](bool ok, Json value) {
            promise.set_value({ok, std::move(value)});
        });
        EXPECT_EQ(answer.wait_for(5s), std::future_status::ready) << command;
        return answer.get();
    }

    // The events so far as {event, payload} records, once at least `count` arrived.
    json::array eventsAfter(size_t count) {
        std::unique_lock lock(mutex);
        arrived.wait_for(lock, 5s, [&] { return events.size() >= count; });
        return json::array(events.begin(), events.end());
    }
    void forget() {
        std::lock_guard lock(mutex);
        events.clear();
    }

    Runtime runtime{2};
    HostServer server{runtime};
    std::shared_ptr<void> service;
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Json> events;
};

Json keyEvent(const char* kind, const char* key, bool appFocused = false) {
    return json::object{{"event", std::string("plugin:kb-mouse:") + kind},
                        {"payload", {{"key", key}, {"appFocused", appFocused}}}};
}

// Checks the condition again until it holds or five seconds went by.
bool eventually(const std::function<bool()>& holds) {
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!holds())
        if (std::chrono::steady_clock::now() > deadline) return false;
    return true;
}

struct KbMouseServiceTest : ::testing::Test {
    void SetUp() override {
        if (!x.failure().isEmpty()) GTEST_SKIP() << x.failure().toStdString();
        host = std::make_unique<ServiceHost>(x.displayName().toStdString());
    }
    void TearDown() override { host.reset(); } // before the X server goes

    CommandResult call(const std::string& command, const char* args) {
        return host->call(command, json::parse(args));
    }
    std::pair<int, int> pointer() {
        Window root, child;
        int x_, y_, wx, wy;
        unsigned mask;
        XQueryPointer(x.display(), DefaultRootWindow(x.display()), &root, &child, &x_, &y_, &wx,
                      &wy, &mask);
        return {x_, y_};
    }
    // A mapped window over the whole screen, with the keyboard focus, owned by this process
    // when `ours` (the way a toolkit marks its windows).
    Window focusedWindow(bool ours, long eventMask = 0) {
        Display* d = x.display();
        Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1280, 800, 0, 0, 0);
        unsigned long pid = ours ? static_cast<unsigned long>(getpid()) : 1;
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
        XSelectInput(d, w, eventMask | StructureNotifyMask);
        XMapWindow(d, w);
        XEvent e;
        do
            XNextEvent(d, &e);
        while (e.type != MapNotify);
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        XSync(d, False);
        return w;
    }

    lattiscope::testing::XServer x;
    std::unique_ptr<ServiceHost> host;
};

} // namespace

TEST_F(KbMouseServiceTest, HeldKeysArePressedInListOrderThenReleasedInTheSameOrder) {
    for (const char* hold : {"50", "0"}) {
        host->forget();
        std::string args =
            std::string(R"({"keys": ["ControlLeft", "KeyV"], "holdDuration": )") + hold + "}";
        CommandResult answer = call("plugin:kb-mouse|simulate_keys", args.c_str());
        EXPECT_TRUE(answer.ok && answer.value.is_null()) << json::serialize(answer.value);
        EXPECT_EQ(host->eventsAfter(4),
                  json::array({keyEvent("key-down", "ControlLeft"), keyEvent("key-down", "KeyV"),
                               keyEvent("key-up", "ControlLeft"), keyEvent("key-up", "KeyV")}))
            << "hold " << hold;
    }
}

TEST_F(KbMouseServiceTest, AnEmptyListWaitsAndPressesNothing) {
    CommandResult answer =
        call("plugin:kb-mouse|simulate_keys", R"({"keys": [], "holdDuration": 20})");
    EXPECT_TRUE(answer.ok && answer.value.is_null());
    // A key made afterwards is the first thing the listener sees.
    ASSERT_TRUE(
        call("plugin:kb-mouse|simulate_keys", R"({"keys": ["Escape"], "holdDuration": 0})").ok);
    EXPECT_EQ(host->eventsAfter(2).front(), keyEvent("key-down", "Escape"));
}

TEST_F(KbMouseServiceTest, KeysMadeWhileOurWindowHasTheFocusSaySo) {
    for (bool ours : {true, false}) {
        Window w = focusedWindow(ours);
        host->forget();
        ASSERT_TRUE(
            call("plugin:kb-mouse|simulate_keys", R"({"keys": ["KeyQ"], "holdDuration": 0})").ok);
        EXPECT_EQ(host->eventsAfter(2), json::array({keyEvent("key-down", "KeyQ", ours),
                                                     keyEvent("key-up", "KeyQ", ours)}));
        XDestroyWindow(x.display(), w);
    }
}

TEST_F(KbMouseServiceTest, KeysWithoutANameTravelByTheirCode) {
    // Key code 8 is the first X has; no named key sits there on a PC keyboard.
    ASSERT_TRUE(
        call("plugin:kb-mouse|simulate_keys", R"({"keys": [{"Unknown": 8}], "holdDuration": 0})")
            .ok);
    json::array events = host->eventsAfter(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].at("payload").at("key"), json::parse(R"({"Unknown": 8})"));
}

TEST_F(KbMouseServiceTest, ThePointerMovesToAPositionAndByAnOffset) {
    struct Step {
        const char* args;
        std::pair<int, int> expected;
    } steps[] = {
        {R"({"x": 100, "y": 200, "absolute": true})", {100, 200}},
        {R"({"x": 5, "y": -7, "absolute": false})", {105, 193}},
        {R"({"x": 0, "y": 0, "absolute": false})", {105, 193}},
        {R"({"x": 1279, "y": 0, "absolute": true})", {1279, 0}},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(call("plugin:kb-mouse|set_mouse_position", step.args).ok) << step.args;
        EXPECT_TRUE(eventually([&] { return pointer() == step.expected; }))
            << step.args << " left the pointer at " << pointer().first << "," << pointer().second;
    }
}

TEST_F(KbMouseServiceTest, AButtonIsPressedHeldAndReleasedInAWindow) {
    Window w = focusedWindow(false, ButtonPressMask | ButtonReleaseMask);
    ASSERT_TRUE(
        call("plugin:kb-mouse|set_mouse_position", R"({"x": 300, "y": 300, "absolute": true})").ok);
    for (const auto& [name, xButton] :
         std::vector<std::pair<std::string, unsigned>>{{"Right", 3}, {"Middle", 2}, {"Left", 1}}) {
        std::string args = R"({"button": ")" + name + R"(", "holdDuration": 10})";
        ASSERT_TRUE(call("plugin:kb-mouse|simulate_mouse", args.c_str()).ok) << name;
        for (int type : {ButtonPress, ButtonRelease}) {
            XEvent e;
            do
                XNextEvent(x.display(), &e);
            while (e.type != ButtonPress && e.type != ButtonRelease);
            EXPECT_EQ(e.type, type) << name;
            EXPECT_EQ(e.xbutton.button, xButton) << name;
        }
    }
    XDestroyWindow(x.display(), w);
}

// Arguments are checked before anything is pressed: a bad one rejects the whole command.
TEST_F(KbMouseServiceTest, ArgumentsOutsideTheTablesOrRangesAreRejected) {
    struct Case {
        const char* command;
        const char* args;
        const char* error;
    } cases[] = {
        {"simulate_keys", R"({"keys": ["KeyA", "Nope"], "holdDuration": 0})",
         "argument keys of command plugin:kb-mouse|simulate_keys must be a list of key names"},
        {"simulate_keys", R"({"keys": ["keya"], "holdDuration": 0})",
         "argument keys of command plugin:kb-mouse|simulate_keys must be a list of key names"},
        {"simulate_keys", R"({"keys": [{"Unknown": -1}], "holdDuration": 0})",
         "argument keys of command plugin:kb-mouse|simulate_keys must be a list of key names"},
        {"simulate_keys", R"({"keys": [{"Unknown": 8, "Other": 1}], "holdDuration": 0})",
         "argument keys of command plugin:kb-mouse|simulate_keys must be a list of key names"},
        {"simulate_keys", R"({"keys": ["KeyA"], "holdDuration": -1})",
         "argument holdDuration of command plugin:kb-mouse|simulate_keys must be a number from 0 "
         "to 4294967295"},
        {"simulate_keys", R"({"keys": ["KeyA"], "holdDuration": 1.5})",
         "argument holdDuration of command plugin:kb-mouse|simulate_keys must be a number from 0 "
         "to 4294967295"},
        {"simulate_mouse", R"({"button": "Back", "holdDuration": 0})",
         "argument button of command plugin:kb-mouse|simulate_mouse must be a button name"},
        {"simulate_mouse", R"({"button": {"Unknown": 256}, "holdDuration": 0})",
         "argument button of command plugin:kb-mouse|simulate_mouse must be a button name"},
        {"set_mouse_position", R"({"x": 100.5, "y": 1, "absolute": true})",
         "argument x of command plugin:kb-mouse|set_mouse_position must be a 32-bit integer"},
        {"set_mouse_position", R"({"x": 1, "y": 2147483648, "absolute": true})",
         "argument y of command plugin:kb-mouse|set_mouse_position must be a 32-bit integer"},
        {"set_mouse_position", R"({"x": 1, "y": 1})",
         "command plugin:kb-mouse|set_mouse_position is missing the argument absolute"},
    };
    for (const Case& c : cases) {
        CommandResult answer = call(std::string("plugin:kb-mouse|") + c.command, c.args);
        EXPECT_FALSE(answer.ok) << c.args;
        EXPECT_EQ(answer.value, c.error) << c.args;
    }
    // Nothing was pressed: the next key is the first the listener sees.
    ASSERT_TRUE(
        call("plugin:kb-mouse|simulate_keys", R"({"keys": ["Tab"], "holdDuration": 0})").ok);
    EXPECT_EQ(host->eventsAfter(2).front(), keyEvent("key-down", "Tab"));
}

TEST(KbMouseServiceWithoutDisplay, StartsSendsNothingAndItsCommandsSayWhy) {
    ServiceHost host(":65000"); // no server has that display
    struct Case {
        const char* command;
        const char* args;
    } cases[] = {
        {"plugin:kb-mouse|simulate_keys", R"({"keys": ["KeyA"], "holdDuration": 0})"},
        {"plugin:kb-mouse|simulate_mouse", R"({"button": "Left", "holdDuration": 0})"},
        {"plugin:kb-mouse|set_mouse_position", R"({"x": 1, "y": 1, "absolute": true})"},
    };
    for (const Case& c : cases) {
        CommandResult answer = host.call(c.command, json::parse(c.args));
        EXPECT_FALSE(answer.ok) << c.command;
        EXPECT_EQ(answer.value, "Keyboard and mouse input is not available: cannot connect to "
                                "the X display :65000")
            << c.command;
    }
    EXPECT_TRUE(host.events.empty());
}
