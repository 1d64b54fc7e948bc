#pragma once

#include <QtGlobal>

namespace lattiscope::editor {

// Keys the editor's shortcuts use, by their place on the keyboard rather than the character
// they type, so the shortcuts stay put on every layout.
enum class PhysicalKey {
    None,
    KeyC,
    KeyV,
    KeyK,
    KeyB,
    KeyE,
    KeyZ,
    KeyY,
    KeyS,
    KeyO,
    ArrowLeft,
    ArrowRight,
    ArrowUp,
    ArrowDown,
    Backspace,
    Delete,
    BracketLeft,
    BracketRight,
    Escape
};

// From the platform's key code (X11 key codes); platforms that give none fall back to the
// key's meaning (Qt::Key).
PhysicalKey physicalKey(quint32 nativeScanCode, int qtKey);

} // namespace lattiscope::editor
