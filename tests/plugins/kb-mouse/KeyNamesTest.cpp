#include "XServer.h"
#include "plugins/kb-mouse/InputNames.h"
#include "plugins/kb-mouse/XInput.h"

#include <QProcess>
#include <QStandardPaths>
#include <boost/json/parse.hpp>
#include <gtest/gtest.h>
// Last: Xlib defines macros (None, Bool ...) that other headers use as names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

using namespace lattiscope;
using namespace lattiscope::kbmouse;
namespace json = boost::json;

namespace {

// What each named key types, unshifted, on a US layout, in the table's order ("Function" has
// no X key).
constexpr const char* kUsKeysyms[] = {
    "Alt_L",       "Alt_R",       "BackSpace",   "Caps_Lock",
    "Control_L",   "Control_R",   "Delete",      "Down",
    "End",         "Escape",      "F1",          "F10",
    "F11",         "F12",         "F2",          "F3",
    "F4",          "F5",          "F6",          "F7",
    "F8",          "F9",          "Home",        "Left",
    "Super_L",     "Super_R",     "Next",        "Prior",
    "Return",      "Right",       "Shift_L",     "Shift_R",
    "space",       "Tab",         "Up",          "Print",
    "Scroll_Lock", "Pause",       "Num_Lock",    "grave",
    "1",           "2",           "3",           "4",
    "5",           "6",           "7",           "8",
    "9",           "0",           "minus",       "equal",
    "q",           "w",           "e",           "r",
    "t",           "y",           "u",           "i",
    "o",           "p",           "bracketleft", "bracketright",
    "a",           "s",           "d",           "f",
    "g",           "h",           "j",           "k",
    "l",           "semicolon",   "apostrophe",  "backslash",
    "less",        "z",           "x",           "c",
    "v",           "b",           "n",           "m",
    "comma",       "period",      "slash",       "Insert",
    "KP_Enter",    "KP_Subtract", "KP_Add",      "KP_Multiply",
    "KP_Divide",   "KP_Insert",   "KP_End",      "KP_Down",
    "KP_Next",     "KP_Left",     "KP_Begin",    "KP_Right",
    "KP_Home",     "KP_Up",       "KP_Prior",    "KP_Delete",
    nullptr,
};
static_assert(std::size(kUsKeysyms) == 105);

std::string typedBy(Display* display, unsigned keycode) {
    const char* name = XKeysymToString(XkbKeycodeToKeysym(display, KeyCode(keycode), 0, 0));
    return name ? name : "";
}

size_t indexOf(std::string_view name) {
    for (size_t i = 0; i < namedKeys().size(); ++i)
        if (namedKeys()[i].name == name) return i;
    return SIZE_MAX;
}

struct KeyNamesTest : ::testing::Test {
    void SetUp() override {
        if (!x.failure().isEmpty()) GTEST_SKIP() << x.failure().toStdString();
    }
    lattiscope::testing::XServer x;
};

} // namespace

TEST(KeyNames, NamesAndCodesDecodeOnlyFromTheTables) {
    struct Case {
        const char* encoded;
        bool isKey, isButton;
    } cases[] = {
        {R"("KeyA")", true, false},
        {R"("Function")", true, false},
        {R"("Left")", false, true},
        {R"("Middle")", false, true},
        {R"("keyA")", false, false},
        {R"("")", false, false},
        {R"({"Unknown": 255})", true, true},
        {R"({"Unknown": 256})", true, false},
        {R"({"Unknown": 4294967295})", true, false},
        {R"({"Unknown": 4294967296})", false, false},
        {R"({"Unknown": -1})", false, false},
        {R"({"Unknown": 1.5})", false, false},
        {R"({"Unknown": "8"})", false, false},
        {R"({})", false, false},
        {R"(["KeyA"])", false, false},
        {R"(42)", false, false},
    };
    for (const Case& c : cases) {
        json::value v = json::parse(c.encoded);
        EXPECT_EQ(decodeKey(v).has_value(), c.isKey) << c.encoded;
        EXPECT_EQ(decodeButton(v).has_value(), c.isButton) << c.encoded;
        if (auto key = decodeKey(v)) {
            EXPECT_EQ(encodeKey(*key), v) << c.encoded;
        }
    }
}

TEST_F(KeyNamesTest, EveryNameIsItsKeyOnAUsLayoutBothWays) {
    XInput input(x.displayName().toStdString());
    ASSERT_EQ(namedKeys().size(), std::size(kUsKeysyms));
    for (size_t i = 0; i < namedKeys().size(); ++i) {
        const std::string name(namedKeys()[i].name);
        unsigned code = input.keycodeOf(i);
        if (!kUsKeysyms[i]) {
            EXPECT_EQ(code, 0u) << name;
            continue;
        }
        ASSERT_NE(code, 0u) << name;
        EXPECT_EQ(typedBy(x.display(), code), kUsKeysyms[i]) << name;
        EXPECT_EQ(input.keyOf(code), InputId(Named{i})) << name;
    }
    // A code no named key has comes back as itself.
    EXPECT_EQ(input.keyOf(8), InputId(Unknown{8}));
}

// On a German layout the key right of T types "z": it is still "KeyY", the key at that place.
TEST_F(KeyNamesTest, NamesStayPhysicalKeysOnAnotherLayout) {
    QString setxkbmap = QStandardPaths::findExecutable("setxkbmap");
    if (setxkbmap.isEmpty())
        GTEST_SKIP() << "setxkbmap is not installed (scripts/install-deps installs it)";
    ASSERT_EQ(QProcess::execute(setxkbmap, {"-display", x.displayName(), "de"}), 0);
    XInput input(x.displayName().toStdString());
    struct Case {
        const char* name;
        const char* typed;
    } cases[] = {{"KeyY", "z"},
                 {"KeyZ", "y"},
                 {"SemiColon", "odiaeresis"},
                 {"KeyQ", "q"},
                 {"Minus", "ssharp"}};
    for (const Case& c : cases) {
        unsigned code = input.keycodeOf(indexOf(c.name));
        EXPECT_EQ(typedBy(x.display(), code), c.typed) << c.name;
        EXPECT_EQ(input.keyOf(code), InputId(Named{indexOf(c.name)})) << c.name;
    }
}
