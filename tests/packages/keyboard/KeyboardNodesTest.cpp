#include "PackageHarness.h"
#include "packages/keyboard/keyboard.h"
#include "packages/kit/WindowKeys.h"

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

// The letters' nodes on keys from the window, as the desktop program hands them over.
struct KeyboardNodesTest : PackageHarness {
    WindowKeys keys;
    KeyboardPackage& keyboard =
        static_cast<KeyboardPackage&>(use(createKeyboardPackage, {.windowKeys = &keys}));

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
    // Hands a key to the package and waits for the runs it starts.
    void type(Signal<const QString&>& signal, const QString& keyValue) {
        signal.emit(keyValue);
        ASSERT_TRUE(waitFor([] { return ExecutionContext::liveContexts() == 0; }));
    }
};

} // namespace

TEST_F(KeyboardNodesTest, ALetterRunsThroughPressedHeldThenReleased) {
    watch("Q");
    type(keys.pressed, "q");
    EXPECT_EQ(rec.seen, (std::vector<Value>{QString("pressed"), true}));
    EXPECT_TRUE(keyboard.isHeld("q"));
    // Auto-repeat presses again.
    type(keys.pressed, "q");
    EXPECT_EQ(rec.seen.size(), 4u);
    rec.seen.clear();
    type(keys.released, "q");
    EXPECT_EQ(rec.seen, (std::vector<Value>{QString("released")}));
    EXPECT_FALSE(keyboard.isHeld("q"));
}

TEST_F(KeyboardNodesTest, OnlyLowerCaseLettersCount) {
    watch("A");
    for (const char* keyValue : {"A", "Enter", "", "{", "\x01", "é", "1"}) {
        type(keys.pressed, keyValue);
        type(keys.released, keyValue);
        EXPECT_FALSE(keyboard.isHeld(keyValue)) << keyValue;
    }
    EXPECT_TRUE(rec.seen.empty());
}

TEST_F(KeyboardNodesTest, EveryLetterHasItsTwoNodes) {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const QString name(QChar{letter});
        const NodeSchema* key = keyboard.schema(name + " Key");
        ASSERT_TRUE(key) << letter;
        EXPECT_EQ(std::get<QString>(key->event), name.toLower() + "-key");
        EXPECT_TRUE(keyboard.schema(name + " Key Pressed")) << letter;
    }
    // Each letter's key reaches only its own nodes.
    watch("Z");
    type(keys.pressed, "y");
    EXPECT_TRUE(rec.seen.empty());
}
