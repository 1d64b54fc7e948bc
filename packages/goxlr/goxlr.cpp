#include "packages/goxlr/goxlr.h"

#include "core/JsonText.h"
#include "core/SchemaHelpers.h"

#include <boost/json/array.hpp>

namespace lattiscope {

namespace json = boost::json;

namespace {

// The mixer enums graphs choose from; their variant names are the daemon's own.
struct Enums {
    TypePtr sliders, micType, presets, inputs, outputs;
};

TypePtr declareEnum(Package& package, const char* name, std::initializer_list<const char*> names) {
    return enumOf(package.createEnum(name, [&](EnumBuilder& e) {
        for (const char* variant : names)
            e.variant(variant);
    }));
}

json::string variantOf(const Value& value) {
    return toJsonText(value.toEnum().variant);
}

// One mixer command node: its inputs and how they make the command's arguments.
struct Command {
    QString node;
    std::vector<PinSpec> inputs;
    QString command;
    std::function<json::value(const Values&)> arguments;
};

std::vector<Command> commands(const Enums& e) {
    auto amount = [](QString name) { return PinSpec{"amount", intType(), std::move(name)}; };
    auto wholeNumber = [](const Values& in) { return json::value(in[0].toInt()); };
    return {
        {"Mute Slider",
         {{"Slider", e.sliders, "Slider"}, {"muteState", boolType(), "Mute State"}},
         "SetFaderMuteState",
         [](const Values& in) {
             return json::array{variantOf(in[0]), in[1].toBool() ? "MutedToX" : "Unmuted"};
         }},
        {"Set Microphone Type",
         {{"micType", e.micType, "Mic Type"}},
         "SetMicrophoneType",
         [](const Values& in) { return json::value(variantOf(in[0])); }},
        {"Set Reverb Amount", {amount("Amount (%)")}, "SetReverbAmount", wholeNumber},
        {"Set Echo Amount", {amount("Amount (%)")}, "SetEchoAmount", wholeNumber},
        {"Set Pitch Amount", {amount("Amount (%)")}, "SetPitchAmount", wholeNumber},
        {"Set Gender Amount", {amount("(%)")}, "SetGenderAmount", wholeNumber},
        {"Set FX State",
         {{"state", boolType(), "State"}},
         "SetFXEnabled",
         [](const Values& in) { return json::value(in[0].toBool()); }},
        {"Set FX Preset",
         {{"preset", e.presets, "Preset"}},
         "SetActiveEffectPreset",
         [](const Values& in) { return json::value(variantOf(in[0])); }},
        {"Set Route State",
         {{"input", e.inputs, "Input"},
          {"output", e.outputs, "Output"},
          {"state", boolType(), "State"}},
         "SetRouter",
         [](const Values& in) {
             return json::array{variantOf(in[0]), variantOf(in[1]), in[2].toBool()};
         }},
    };
}

} // namespace

GoXlrPackage::GoXlrPackage(const PackageEnvironment& environment, ScheduleFn schedule)
    : Package(kName), url_(environment.store, "GoXLR_WS", std::nullopt, optionalTextCodec()),
      client_(connectionBounds(ConnectedPeer::GoXlr), std::move(schedule)) {
    declareNodes();
    events_ = client_.events().connect(
        [this](const GoXlrEvent& event) { emitEvent(event.name, event.data); });
    client_.setAddress(url_.value());
}

void GoXlrPackage::setUrl(const std::optional<QString>& url) {
    if (url)
        url_.set(url);
    else
        url_.clear();
    client_.setAddress(url);
}

void GoXlrPackage::declareNodes() {
    Enums e;
    e.sliders = declareEnum(*this, "Sliders", {"A", "B", "C", "D"});
    e.micType = declareEnum(*this, "Mic Type", {"Dynamic", "Condenser", "Jack"});
    e.presets = declareEnum(*this, "Presets",
                            {"Preset1", "Preset2", "Preset3", "Preset4", "Preset5", "Preset6"});
    e.inputs = declareEnum(
        *this, "Inputs",
        {"Microphone", "Chat", "Music", "Game", "Console", "LineIn", "System", "Samples"});
    e.outputs = declareEnum(*this, "Outputs",
                            {"Headphones", "BroadcastMix", "LineOut", "ChatMic", "Sampler"});

    createEventSchema(eventNode("Level Change", kLevelChange));
    createEventSchema(eventNode("Button State", kButtonState));
    createEventSchema(eventNode("Dial State", kDialState));
    createEventSchema(eventNode("Channel Mute State", kMuteState));

    for (Command& c : commands(e))
        createSchema(asyncExecNode(
            c.node, c.inputs, {},
            [this, name = c.command, arguments = c.arguments](Values in) -> Task<Values> {
                co_await client_.command(name, arguments(in));
                co_return Values{};
            }));
}

std::unique_ptr<Package> createGoXlrPackage(const PackageEnvironment& environment,
                                            ScheduleFn schedule) {
    auto package = std::make_unique<GoXlrPackage>(environment, std::move(schedule));
    package->markActing(Package::everyOne);
    return package;
}

} // namespace lattiscope
