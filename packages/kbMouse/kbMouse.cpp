#include "packages/kbMouse/kbMouse.h"

#include "bridge/BridgeNames.h"
#include "core/schemas/SchemaHelpers.h"
#include "core/services/HostBridge.h"
#include "core/values/JsonText.h"
#include "packages/kit/PackageEnvironment.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <cmath>

namespace lattiscope {

namespace json = boost::json;

namespace {

const QLoggingCategory& kbMouseLog() {
    return packageLog("kbMouse");
}

// The index of a letter key's name ("KeyA" to "KeyZ"), or nothing.
std::optional<size_t> letterOf(const json::value& key) {
    const json::string* name = key.if_string();
    if (!name || name->size() != 4 || !name->starts_with("Key")) return std::nullopt;
    char letter = name->back();
    if (letter < 'A' || letter > 'Z') return std::nullopt;
    return size_t(letter - 'A');
}

// A pointer coordinate for the host, which takes whole pixels: the nearest one. What cannot
// be one (too far out, not a number) goes as it is, and the host rejects it.
json::value pixel(double coordinate) {
    double rounded = std::round(coordinate);
    if (std::isfinite(rounded) && std::fabs(rounded) < 9.0e15) return int64_t(rounded);
    return rounded;
}

json::array keyNames(const Value& keys) {
    json::array out;
    for (const Value& key : keys.toList()->items())
        out.push_back(toJsonText(key.toStringValue()));
    return out;
}

Task<Values> invoke(HostBridge* host, const char* command, json::object args) {
    if (!host) throw Error("There is no host here to simulate input");
    co_await host->invoke(command, std::move(args));
    co_return Values{};
}

// Keys typed into the editor belong to the editor.
const QString kWhere = "in any other window";

} // namespace

KbMousePackage::KbMousePackage(HostBridge* host) : Package("Global Mouse & Keyboard"), host_(host) {
    TypePtr button = enumOf(createEnum(
        "Button", [](EnumBuilder& e) { e.variant("Left").variant("Middle").variant("Right"); }));
    const PinSpec holdFor{"delay", intType(), "Release Delay",
                          "How long to hold before letting go, in milliseconds"};
    createSchema(described(
        asyncExecNode("Emulate Keyboard Input",
                      {{"keys", listOf(stringType()), "Keys",
                        "The keys to press together, by name (\"KeyA\", \"ShiftLeft\")"},
                       holdFor},
                      {},
                      [host](Values in) {
                          return invoke(
                              host, bridge::kSimulateKeys,
                              {{"keys", keyNames(in[0])}, {"holdDuration", in[1].toInt()}});
                      }),
        "Presses keys as if typed on the keyboard, holds them, then lets them go; the window "
        "in front receives them. Fails the run when a key name is unknown."));
    createSchema(described(
        asyncExecNode("Emulate Mouse Input",
                      {{"button", button, "Button", "The mouse button to press"}, holdFor}, {},
                      [host](Values in) {
                          return invoke(host, bridge::kSimulateMouse,
                                        {{"button", toJsonText(in[0].toEnum().variant)},
                                         {"holdDuration", in[1].toInt()}});
                      }),
        "Presses a mouse button where the pointer is, holds it, then lets it go."));
    createSchema(described(
        asyncExecNode("Set Mouse Position",
                      {{"x", floatType(), "X", "Pixels across"},
                       {"y", floatType(), "Y", "Pixels down"},
                       {"absolute", boolType(), "Absolute",
                        "True: from the screen's top left; false: from where the pointer is"}},
                      {},
                      [host](Values in) {
                          return invoke(host, bridge::kSetMousePosition,
                                        {{"x", pixel(in[0].toFloat())},
                                         {"y", pixel(in[1].toFloat())},
                                         {"absolute", in[2].toBool()}});
                      }),
        "Moves the mouse pointer. Fails the run when the position is not a number of pixels."));

    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        NodeSchema key = letterKeyNode(QChar(letter), kWhere);
        key.kind = SchemaKind::Event;
        Signal<KeyState>& notifier = letters_[size_t(letter - 'A')];
        key.createListener = [&notifier](Node&, EmitFn emit) {
            return notifier.connect([emit](KeyState state) { emit(keyStateData(state)); });
        };
        createSchema(std::move(key));
        createSchema(letterHeldNode(QChar(letter), kWhere, [this, letter] {
            return isHeld(json::string(std::string("Key") + letter));
        }));
    }

    if (!host_) return;
    downs_ = host_->listen(bridge::kKeyDown, [this](const json::value& payload) {
        keyEvent(payload, KeyState::Pressed);
    });
    ups_ = host_->listen(bridge::kKeyUp, [this](const json::value& payload) {
        keyEvent(payload, KeyState::Released);
    });
}

bool KbMousePackage::isHeld(const json::value& key) const {
    return held_.count(json::serialize(key)) > 0;
}

void KbMousePackage::keyEvent(const json::value& payload, KeyState state) {
    const json::object* event = payload.if_object();
    const json::value* key = event ? event->if_contains("key") : nullptr;
    const json::value* focused = event ? event->if_contains("appFocused") : nullptr;
    if (!key || !(key->is_string() || key->is_object()) || !focused || !focused->is_bool()) {
        qCWarning(kbMouseLog) << "Ignored a key event that is not {key, appFocused}";
        return;
    }
    // Keys typed into our own window are the window's business: they are not held, and only
    // their release clears what was held before.
    bool outside = !focused->get_bool();
    if (state == KeyState::Pressed && outside)
        held_.insert(json::serialize(*key));
    else if (state == KeyState::Released)
        held_.erase(json::serialize(*key));
    if (outside)
        if (auto letter = letterOf(*key)) letters_[*letter].emit(state);
}

std::unique_ptr<Package> createKbMousePackage(const PackageEnvironment& environment) {
    auto package = std::make_unique<KbMousePackage>(environment.host);
    package->markActing(Package::everyOne);
    return package;
}

} // namespace lattiscope
