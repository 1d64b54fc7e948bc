/*
 * Builds the letter key node schemas. One is an event node that continues through Pressed or
 * Released depending on its run data. The other is a pure node that reports whether the key is
 * held by calling a function it is given. keyStateData makes the record the event node reads, so
 * both sides agree on its shape.
 */
#include "packages/kit/LetterKeyNodes.h"

#include "core/engine/ExecutionContext.h"
#include "core/graph/Node.h"
#include "core/schemas/SchemaHelpers.h"

namespace lattiscope {

namespace {

struct KeyPins {
    ExecOutput* pressed;
    ExecOutput* released;
};

// Anything but a record whose state is the text "pressed" counts as released, including a missing
// state or one of another kind.
bool isPressed(const Value& data) {
    const Record* record = data.ifRecord();
    const Value* state = record ? record->find("state") : nullptr;
    return state && state->kind() == ValueKind::String && state->toStringValue() == "pressed";
}

} // namespace

Value keyStateData(KeyState state) {
    return Record{{"state", QString(state == KeyState::Pressed ? "pressed" : "released")}};
}

NodeSchema letterKeyNode(QChar letter, const QString& where) {
    NodeSchema s;
    s.name = QString(letter) + " Key";
    s.description = QString("Runs when the %1 key is pressed or let go %2, going on through "
                            "Pressed or Released.")
                        .arg(letter)
                        .arg(where);
    s.createIO = [](IOContext& ctx) {
        // The pins are made once per node and read back in run through nodeIO.
        return std::any(KeyPins{ctx.io().execOutput("pressed", "Pressed"),
                                ctx.io().execOutput("released", "Released")});
    };
    s.run = [](RunArgs& args) -> Task<void> {
        const auto pins = nodeIO<KeyPins>(args);
        // Exactly one of the two outputs runs for each event.
        co_await args.ctx.exec(isPressed(args.data) ? pins.pressed : pins.released);
    };
    return s;
}

NodeSchema letterHeldNode(QChar letter, const QString& where, std::function<bool()> held) {
    // The node keeps its own copy of held and calls it each time it is evaluated.
    return described(
        pureNode(QString(letter) + " Key Pressed", {},
                 {{"value", boolType(), {}, "True while the key is held"}},
                 [held = std::move(held)](const Values&) { return Values{held()}; }),
        QString("Tells whether the %1 key is held down now (%2).").arg(letter).arg(where));
}

} // namespace lattiscope
