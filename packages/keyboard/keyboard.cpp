#include "packages/keyboard/keyboard.h"

#include "packages/kit/WindowKeys.h"

namespace lattiscope {

namespace {

// A lower-case letter in practice: key values that produce upper case ("A" with Shift or
// Caps Lock) or that name a key ("Enter") sort before "a".
bool isLetterKey(const QString& keyValue) {
    return keyValue >= QStringLiteral("a") && keyValue <= QStringLiteral("z");
}

// The event of a letter's key, by its lower-case key value.
QString keyEventName(const QString& letter) {
    return letter + "-key";
}

// Only keys typed into the editor reach this package.
const QString kWhere = "while this program's window has the focus";

} // namespace

KeyboardPackage::KeyboardPackage(WindowKeys* keys) : Package("Keyboard Inputs") {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        NodeSchema key = letterKeyNode(QChar(letter), kWhere);
        key.event = keyEventName(QString(QChar(letter).toLower()));
        createEventSchema(std::move(key));
        createSchema(letterHeldNode(QChar(letter), kWhere, [this, letter] {
            return isHeld(QString(QChar(letter).toLower()));
        }));
    }
    if (!keys) return;
    pressed_ =
        keys->pressed.connect([this](const QString& key) { keyEvent(key, KeyState::Pressed); });
    released_ =
        keys->released.connect([this](const QString& key) { keyEvent(key, KeyState::Released); });
}

void KeyboardPackage::keyEvent(const QString& keyValue, KeyState state) {
    if (!isLetterKey(keyValue)) return;
    if (state == KeyState::Pressed)
        held_.insert(keyValue);
    else
        held_.erase(keyValue);
    emitEvent(keyEventName(keyValue), keyStateData(state));
}

std::unique_ptr<Package> createKeyboardPackage(const PackageEnvironment& environment) {
    return std::make_unique<KeyboardPackage>(environment.windowKeys);
}

} // namespace lattiscope
