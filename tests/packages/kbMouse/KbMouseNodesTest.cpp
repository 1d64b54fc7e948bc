#include "PackageHarness.h"
#include "XServer.h"
#include "apps/common/EmbeddedHost.h"
#include "packages/kbMouse/kbMouse.h"

#include <boost/json/parse.hpp>
// Last: Xlib defines macros (None, Bool ...) that other headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

using namespace lattiscope;
using namespace lattiscope::testing;
namespace json = boost::json;

namespace {

// The package through the real host, whose keyboard and mouse service runs on a private X
// server; keys come from that server as a user's keyboard would make them (XTest).
struct KbMouseNodesTest : PackageHarness {
    lattiscope::testing::XServer x;
    std::unique_ptr<EmbeddedHost> host;
    KbMousePackage* kbMouse = nullptr;
    std::vector<std::string> hostEvents; // "down KeyQ", "up KeyQ"
    Subscription downs, ups;

    void SetUp() override {
        if (!x.failure().isEmpty()) GTEST_SKIP() << x.failure().toStdString();
        EmbeddedHost::Options options;
        options.kbMouseDisplay = x.displayName().toStdString();
        host = std::make_unique<EmbeddedHost>(options);
        kbMouse =
            static_cast<KbMousePackage*>(&use(createKbMousePackage, {.host = &host->bridge()}));
        auto keep = [this](const char* kind) {
            return [this, kind](const json::value& e) {
                hostEvents.push_back(std::string(kind) + " " +
                                     std::string(e.at("key").get_string()));
            };
        };
        downs = host->bridge().listen("plugin:kb-mouse:key-down", keep("down"));
        ups = host->bridge().listen("plugin:kb-mouse:key-up", keep("up"));
    }
    void TearDown() override { host.reset(); } // before the X server goes

    // A key of the X server's keyboard by its keysym name, as the user presses or releases it;
    // waits until the package has heard of it.
    void key(const char* keysym, bool press) {
        size_t before = hostEvents.size();
        Display* d = x.display();
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, XStringToKeysym(keysym)), press, CurrentTime);
        XSync(d, False);
        ASSERT_TRUE(waitFor([&] { return hostEvents.size() > before; })) << keysym;
        ASSERT_TRUE(waitFor([] { return ExecutionContext::liveContexts() == 0; }));
    }
    // Gives the keyboard focus to a window of this process (`ours`) or of no one.
    void focus(bool ours) {
        Display* d = x.display();
        if (!ours) {
            XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
        } else {
            Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 100, 100, 0, 0, 0);
            unsigned long pid = static_cast<unsigned long>(getpid());
            XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32,
                            PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
            XSelectInput(d, w, StructureNotifyMask);
            XMapWindow(d, w);
            XEvent e;
            do
                XNextEvent(d, &e);
            while (e.type != MapNotify);
            XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
        }
        XSync(d, False);
    }
    // "<L> Key" recording "pressed" or "released" as it continues, and on "Pressed" whether
    // "<L> Key Pressed" is true then.
    void watch(const QString& letter) {
        Node* key = add(letter + " Key");
        Node* pressed = recordOf(QString("pressed"));
        Node* held = add("Record");
        link(key, "pressed", pressed, "exec");
        link(pressed, "exec", held, "exec");
        link(add(letter + " Key Pressed"), "value", held, "value");
        link(key, "released", recordOf(QString("released")), "exec");
    }
    bool held(const char* key) { return kbMouse->isHeld(json::string(key)); }
    std::pair<int, int> pointer() {
        Window root, child;
        int px, py, wx, wy;
        unsigned mask;
        XQueryPointer(x.display(), DefaultRootWindow(x.display()), &root, &child, &px, &py, &wx,
                      &wy, &mask);
        return {px, py};
    }
};

} // namespace

TEST_F(KbMouseNodesTest, ALetterPressedElsewhereRunsItsNodeAndIsHeldUntilReleased) {
    watch("Q");
    key("q", true);
    EXPECT_EQ(rec.seen, (std::vector<Value>{QString("pressed"), true}));
    EXPECT_TRUE(held("KeyQ"));
    rec.seen.clear();
    key("q", false);
    EXPECT_EQ(rec.seen, (std::vector<Value>{QString("released")}));
    EXPECT_FALSE(held("KeyQ"));
}

TEST_F(KbMouseNodesTest, OtherKeysAreHeldButStartNothing) {
    watch("A");
    key("Shift_L", true);
    EXPECT_TRUE(held("ShiftLeft"));
    key("Shift_L", false);
    EXPECT_FALSE(held("ShiftLeft"));
    key("s", true); // another letter starts only its own nodes
    key("s", false);
    EXPECT_TRUE(rec.seen.empty());
}

TEST_F(KbMouseNodesTest, KeysInOurWindowAreNotHeldAndTheirReleaseClears) {
    watch("W");
    focus(true);
    key("w", true);
    EXPECT_FALSE(held("KeyW"));
    key("w", false);
    EXPECT_TRUE(rec.seen.empty());

    // Pressed elsewhere, released in our window: no longer held, and no "Released".
    focus(false);
    key("w", true);
    EXPECT_TRUE(held("KeyW"));
    focus(true);
    rec.seen.clear();
    key("w", false);
    EXPECT_FALSE(held("KeyW"));
    EXPECT_TRUE(rec.seen.empty());
}

TEST_F(KbMouseNodesTest, EmulatedKeysArePressedHeldAndReleasedInListOrder) {
    Node* emulate = add("Emulate Keyboard Input");
    auto listOf = [](std::initializer_list<const char*> names) {
        auto list = ListValue::create();
        for (const char* name : names)
            list->push(QString(name));
        return list;
    };
    set(emulate, "keys", listOf({"ControlLeft", "KeyV"}));
    set(emulate, "delay", int64_t(50));
    EXPECT_EQ(run(emulate, {}), (std::vector<Value>{true}));
    ASSERT_TRUE(waitFor([&] { return hostEvents.size() >= 4; }));
    EXPECT_EQ(hostEvents, (std::vector<std::string>{"down ControlLeft", "down KeyV",
                                                    "up ControlLeft", "up KeyV"}));

    // A name outside the table, or a negative delay, fails the node and presses nothing.
    set(emulate, "keys", listOf({"KeyA", "Nope"}));
    EXPECT_TRUE(run(emulate, {}).empty());
    set(emulate, "keys", listOf({"KeyA"}));
    set(emulate, "delay", int64_t(-1));
    EXPECT_TRUE(run(emulate, {}).empty());
    EXPECT_EQ(hostEvents.size(), 4u);
}

// The pins take any number; the pointer goes to the nearest whole pixel.
TEST_F(KbMouseNodesTest, SetMousePositionRoundsToTheNearestPixel) {
    Node* move = add("Set Mouse Position");
    struct Step {
        double x, y;
        bool absolute;
        std::pair<int, int> expected;
    } steps[] = {{100.5, 200.4, true, {101, 200}},
                 {-0.6, 9.5, false, {100, 210}},
                 {0, 0, false, {100, 210}}};
    for (const Step& s : steps) {
        set(move, "x", s.x);
        set(move, "y", s.y);
        set(move, "absolute", s.absolute);
        EXPECT_EQ(run(move, {}), (std::vector<Value>{true})) << s.x << "," << s.y;
        EXPECT_TRUE(waitFor([&] { return pointer() == s.expected; }))
            << s.x << "," << s.y << " went to " << pointer().first << "," << pointer().second;
    }
    set(move, "x", 1e300); // no pixel is that far
    EXPECT_TRUE(run(move, {}).empty());
}

TEST_F(KbMouseNodesTest, EmulatedButtonsAreClicked) {
    Node* click = add("Emulate Mouse Input");
    for (const char* button : {"Left", "Middle", "Right"}) {
        set(click, "button", EnumValue{button, std::nullopt});
        set(click, "delay", int64_t(0));
        EXPECT_EQ(run(click, {}), (std::vector<Value>{true})) << button;
    }
}

TEST_F(KbMouseNodesTest, EveryLetterHasItsTwoNodesAndTheButtonEnumItsVariants) {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const QString name(QChar{letter});
        const NodeSchema* key = kbMouse->schema(name + " Key");
        ASSERT_TRUE(key && key->createListener) << letter;
        EXPECT_TRUE(kbMouse->schema(name + " Key Pressed")) << letter;
    }
    ASSERT_TRUE(kbMouse->findEnum("Button").isSome());
    QStringList variants;
    for (const auto& v : kbMouse->findEnum("Button").unwrap()->variants())
        variants << v.name;
    EXPECT_EQ(variants, QStringList({"Left", "Middle", "Right"}));
}
