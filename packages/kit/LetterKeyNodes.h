#pragma once

#include "core/schemas/NodeSchema.h"
#include "core/values/Value.h"

#include <QChar>
#include <functional>

namespace lattiscope {

// The letter nodes both keyboard packages declare, for each letter A to Z.
enum class KeyState { Pressed, Released };

// The data a letter's event node runs with: {state: "pressed"} or {state: "released"}.
Value keyStateData(KeyState state);

// "<letter> Key": an event node with "Pressed" and "Released" exec outputs that continues
// through "Pressed" when its data's `state` is "pressed", through "Released" otherwise. The
// package binds it to its event (a name or a listener). `where` says which key presses count
// ("while this program's window has the focus"), for the descriptions.
NodeSchema letterKeyNode(QChar letter, const QString& where);

// "<letter> Key Pressed": a pure node whose Bool output "value" tells whether the letter is
// held.
NodeSchema letterHeldNode(QChar letter, const QString& where, std::function<bool()> held);

} // namespace lattiscope
