#include "plugins/kb-mouse/XInput.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

namespace lattiscope::kbmouse {

namespace {

std::string_view keyName(const char (&name)[XkbKeyNameLength]) {
    return {name, strnlen(name, XkbKeyNameLength)};
}

// The XKB key name of each key code, with aliases resolved to the names they stand for.
void readKeyNames(Display* display, std::array<unsigned, 105>& codes, std::array<int, 256>& names) {
    names.fill(-1);
    XkbDescPtr keyboard = XkbGetMap(display, 0, XkbUseCoreKbd);
    if (!keyboard) return;
    if (XkbGetNames(display, XkbKeyNamesMask | XkbKeyAliasesMask, keyboard) == Success &&
        keyboard->names) {
        auto named = namedKeys();
        auto indexOf = [&](std::string_view xkbName) {
            for (size_t i = 0; i < named.size(); ++i)
                if (named[i].xkbName == xkbName) return int(i);
            return -1;
        };
        for (int code = keyboard->min_key_code; code <= keyboard->max_key_code; ++code) {
            int index = indexOf(keyName(keyboard->names->keys[code].name));
            if (index >= 0 && !codes[size_t(index)]) {
                codes[size_t(index)] = unsigned(code);
                names[size_t(code)] = index;
            }
        }
        // A keyboard may call a key by another name and give ours as an alias of it.
        for (int i = 0; i < keyboard->names->num_key_aliases; ++i) {
            const XkbKeyAliasRec& alias = keyboard->names->key_aliases[i];
            int index = indexOf(keyName(alias.alias));
            if (index < 0 || codes[size_t(index)]) continue;
            for (int code = keyboard->min_key_code; code <= keyboard->max_key_code; ++code)
                if (keyName(keyboard->names->keys[code].name) == keyName(alias.real) &&
                    names[size_t(code)] < 0) {
                    codes[size_t(index)] = unsigned(code);
                    names[size_t(code)] = index;
                }
        }
    }
    XkbFreeKeyboard(keyboard, 0, True);
}

} // namespace

XInput::XInput(const std::string& displayName) : display_(openXConnection(displayName)) {
    int event, error, major, minor;
    if (!XTestQueryExtension(display_.get(), &event, &error, &major, &minor))
        throw std::runtime_error("the X server has no XTest extension");
    readKeyNames(display_.get(), codes_, names_);
    pidAtom_ = XInternAtom(display_.get(), "_NET_WM_PID", False);
}

XInput::~XInput() {
    std::lock_guard lock(mutex_);
    for (const auto& [what, count] : held_)
        for (int i = 0; i < count; ++i)
            what.first == Control::Button
                ? XTestFakeButtonEvent(display_.get(), what.second, False, CurrentTime)
                : XTestFakeKeyEvent(display_.get(), what.second, False, CurrentTime);
    XSync(display_.get(), False);
}

void XInput::fake(Control control, unsigned code, KeyAction action) {
    std::lock_guard lock(mutex_);
    bool press = action == KeyAction::Press;
    if (control == Control::Button)
        XTestFakeButtonEvent(display_.get(), code, press, CurrentTime);
    else
        XTestFakeKeyEvent(display_.get(), code, press, CurrentTime);
    // A round trip, not just a flush: the server hands recorded events to the listener only
    // when it writes to some client, and a synthesised key may reach no client at all.
    XSync(display_.get(), False);
    int& count = held_[{control, code}];
    count = press ? count + 1 : std::max(0, count - 1);
}

void XInput::key(const InputId& key, KeyAction action) {
    unsigned code = std::holds_alternative<Named>(key) ? codes_[std::get<Named>(key).index]
                                                       : std::get<Unknown>(key).code;
    // X key codes run from 8 to 255; any other number names no key.
    if (code >= 8 && code <= 255) fake(Control::Key, code, action);
}

void XInput::button(const InputId& button, KeyAction action) {
    unsigned code = std::holds_alternative<Named>(button)
                        ? namedButtons()[std::get<Named>(button).index].xButton
                        : std::get<Unknown>(button).code;
    if (code >= 1) fake(Control::Button, code, action);
}

void XInput::movePointer(int x, int y, Move move) {
    std::lock_guard lock(mutex_);
    if (move == Move::ToPosition)
        XTestFakeMotionEvent(display_.get(), -1, x, y, CurrentTime);
    else
        XTestFakeRelativeMotionEvent(display_.get(), x, y, CurrentTime);
    XFlush(display_.get());
}

InputId XInput::keyOf(unsigned keycode) const {
    if (keycode < names_.size() && names_[keycode] >= 0) return Named{size_t(names_[keycode])};
    return Unknown{keycode};
}

bool XInput::appFocused() {
    std::lock_guard lock(mutex_);
    Display* display = display_.get();
    Window focus = None;
    int revert;
    XGetInputFocus(display, &focus, &revert);
    const Window root = DefaultRootWindow(display);
    // The focus may sit on a child of a top-level window: its owner is the first window on
    // the way up that says which process it belongs to.
    for (Window w = focus; w != None && w != PointerRoot && w != root;) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, w, pidAtom_, 0, 1, False, XA_CARDINAL, &type, &format,
                               &count, &after, &data) == Success &&
            data) {
            bool ours =
                format == 32 && count == 1 &&
                *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(getpid());
            XFree(data);
            return ours;
        }
        Window parentRoot, parent = None, *children = nullptr;
        unsigned childCount = 0;
        if (!XQueryTree(display, w, &parentRoot, &parent, &children, &childCount)) break;
        if (children) XFree(children);
        w = parent;
    }
    return false;
}

} // namespace lattiscope::kbmouse
