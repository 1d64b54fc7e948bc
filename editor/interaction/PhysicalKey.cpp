/*
 * Turns a key event into the editor's PhysicalKey. It prefers the platform's native scan code and
 * uses the Qt key only when that code is zero. Both tables cover the same eighteen keys, and
 * anything outside them becomes PhysicalKey::None.
 */
#include "editor/interaction/PhysicalKey.h"

#include <Qt>

namespace lattiscope::editor {

namespace {

// X11 key codes are Linux input codes plus 8.
PhysicalKey fromX11(quint32 code) {
    // Matching on the scan code gives the same result for a physical key whatever layout is
    // active. Any code missing from this table yields None.
    switch (code) {
    case 54:
        return PhysicalKey::KeyC;
    case 55:
        return PhysicalKey::KeyV;
    case 45:
        return PhysicalKey::KeyK;
    case 56:
        return PhysicalKey::KeyB;
    case 26:
        return PhysicalKey::KeyE;
    case 52:
        return PhysicalKey::KeyZ;
    case 29:
        return PhysicalKey::KeyY;
    case 39:
        return PhysicalKey::KeyS;
    case 32:
        return PhysicalKey::KeyO;
    case 113:
        return PhysicalKey::ArrowLeft;
    case 114:
        return PhysicalKey::ArrowRight;
    case 111:
        return PhysicalKey::ArrowUp;
    case 116:
        return PhysicalKey::ArrowDown;
    case 22:
        return PhysicalKey::Backspace;
    case 119:
        return PhysicalKey::Delete;
    case 34:
        return PhysicalKey::BracketLeft;
    case 35:
        return PhysicalKey::BracketRight;
    case 9:
        return PhysicalKey::Escape;
    default:
        return PhysicalKey::None;
    }
}

// This fallback goes by the key's meaning. Where it is used, a shortcut follows the character its
// key types under the current layout, not the key's place.
PhysicalKey fromMeaning(int key) {
    switch (key) {
    case Qt::Key_C:
        return PhysicalKey::KeyC;
    case Qt::Key_V:
        return PhysicalKey::KeyV;
    case Qt::Key_K:
        return PhysicalKey::KeyK;
    case Qt::Key_B:
        return PhysicalKey::KeyB;
    case Qt::Key_E:
        return PhysicalKey::KeyE;
    case Qt::Key_Z:
        return PhysicalKey::KeyZ;
    case Qt::Key_Y:
        return PhysicalKey::KeyY;
    case Qt::Key_S:
        return PhysicalKey::KeyS;
    case Qt::Key_O:
        return PhysicalKey::KeyO;
    case Qt::Key_Left:
        return PhysicalKey::ArrowLeft;
    case Qt::Key_Right:
        return PhysicalKey::ArrowRight;
    case Qt::Key_Up:
        return PhysicalKey::ArrowUp;
    case Qt::Key_Down:
        return PhysicalKey::ArrowDown;
    case Qt::Key_Backspace:
        return PhysicalKey::Backspace;
    case Qt::Key_Delete:
        return PhysicalKey::Delete;
    case Qt::Key_BracketLeft:
        return PhysicalKey::BracketLeft;
    case Qt::Key_BracketRight:
        return PhysicalKey::BracketRight;
    case Qt::Key_Escape:
        return PhysicalKey::Escape;
    default:
        return PhysicalKey::None;
    }
}

} // namespace

PhysicalKey physicalKey(quint32 nativeScanCode, int qtKey) {
    // A zero scan code means the platform gave none and selects the Qt key path. A nonzero code
    // that is not in the X11 table yields None without trying the Qt key.
    return nativeScanCode ? fromX11(nativeScanCode) : fromMeaning(qtKey);
}

} // namespace lattiscope::editor
