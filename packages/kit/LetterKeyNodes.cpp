#include "packages/kit/LetterKeyNodes.h"

#include "core/ExecutionContext.h"
#include "core/Node.h"
#include "core/SchemaHelpers.h"

namespace lattiscope {

namespace {

struct KeyPins {
    ExecOutput* pressed;
    ExecOutput* released;
};

bool isPressed(const Value& data) {
    const Record* record = data.ifRecord();
    const Value* state = record ? record->find("state") : nullptr;
    return state && state->kind() == ValueKind::String && state->toStringValue() == "pressed";
}

} // namespace

Value keyStateData(KeyState state) {
    return Record{{"state", QString(state == KeyState::Pressed ? "pressed" : "released")}};
}

NodeSchema letterKeyNode(QChar letter) {
    NodeSchema s;
    s.name = QString(letter) + " Key";
    s.createIO = [](IOContext& ctx) {
        return std::any(KeyPins{ctx.io().execOutput("pressed", "Pressed"),
                                ctx.io().execOutput("released", "Released")});
    };
    s.run = [](RunArgs& args) -> Task<void> {
        const auto pins = nodeIO<KeyPins>(args);
        co_await args.ctx.exec(isPressed(args.data) ? pins.pressed : pins.released);
    };
    return s;
}

NodeSchema letterHeldNode(QChar letter, std::function<bool()> held) {
    return pureNode(QString(letter) + " Key Pressed", {}, {{"value", boolType()}},
                    [held = std::move(held)](const Values&) { return Values{held()}; });
}

} // namespace lattiscope
