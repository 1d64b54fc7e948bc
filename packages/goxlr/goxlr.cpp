/*
 * Provides the "GoXLR" package. It declares the mixer enums, four event nodes and one async
 * command node per entry in a table, and its single GoXlrClient turns patches into those events
 * and carries out the commands. The daemon's address is kept in the store under "GoXLR_WS". The
 * constructor connects to any stored address, and setUrl() stores a new address and then connects
 * to it.
 */
#include "packages/goxlr/goxlr.h"

#include "core/schemas/SchemaHelpers.h"
#include "core/values/JsonText.h"

#include <boost/json/array.hpp>

namespace lattiscope {

namespace json = boost::json;

namespace {

// The mixer enums graphs choose from; their variant names are the daemon's own.
struct Enums {
    TypePtr sliders, micType, presets, inputs, outputs;
};

// The variants are declared in the order given, and the enum's type is returned so it can be used
// for the command pins.
TypePtr declareEnum(Package& package, const char* name, std::initializer_list<const char*> names) {
    return enumOf(package.createEnum(name, [&](EnumBuilder& e) {
        for (const char* variant : names)
            e.variant(variant);
    }));
}

// The variant's name is sent unchanged, so "MutedToX", "Preset3" and the other names must match
// the daemon's own spelling.
json::string variantOf(const Value& value) {
    return toJsonText(value.toEnum().variant);
}

// One mixer command node: its inputs and how they make the command's arguments.
struct Command {
    QString node;
    QString description;
    std::vector<PinSpec> inputs;
    QString command;
    std::function<json::value(const Values&)> arguments;
};

std::vector<Command> commands(const Enums& e) {
    auto amount = [](QString name) {
        return PinSpec{"amount", intType(), std::move(name), "How strong, in percent"};
    };
    // Shared by the four amount commands: the node's only input, in[0], is sent as a plain JSON
    // integer.
    auto wholeNumber = [](const Values& in) { return json::value(in[0].toInt()); };
    return {
        {"Mute Slider",
         "Mutes or unmutes the channel on one of the mixer's four faders.",
         {{"Slider", e.sliders, "Slider", "Fader A, B, C or D"},
          {"muteState", boolType(), "Mute State", "True: mute; false: unmute"}},
         "SetFaderMuteState",
         [](const Values& in) {
             // Example: Slider B with true sends ["B","MutedToX"], and with false it sends
             // ["B","Unmuted"].
             return json::array{variantOf(in[0]), in[1].toBool() ? "MutedToX" : "Unmuted"};
         }},
        {"Set Microphone Type",
         "Tells the mixer which kind of microphone is plugged in.",
         {{"micType", e.micType, "Mic Type", "Dynamic, condenser or jack"}},
         "SetMicrophoneType",
         [](const Values& in) { return json::value(variantOf(in[0])); }},
        {"Set Reverb Amount",
         "Sets how much room sound the voice effects add.",
         {amount("Amount (%)")},
         "SetReverbAmount",
         wholeNumber},
        {"Set Echo Amount",
         "Sets how much repeat the voice effects add.",
         {amount("Amount (%)")},
         "SetEchoAmount",
         wholeNumber},
        {"Set Pitch Amount",
         "Sets how far the voice effects raise or lower the voice.",
         {amount("Amount (%)")},
         "SetPitchAmount",
         wholeNumber},
        {"Set Gender Amount",
         "Sets how much the voice effects change the voice's character.",
         {amount("(%)")},
         "SetGenderAmount",
         wholeNumber},
        {"Set FX State",
         "Turns the voice effects on or off.",
         {{"state", boolType(), "State", "True: on; false: off"}},
         "SetFXEnabled",
         [](const Values& in) { return json::value(in[0].toBool()); }},
        {"Set FX Preset",
         "Switches the voice effects to one of the six presets.",
         {{"preset", e.presets, "Preset", "Which preset"}},
         "SetActiveEffectPreset",
         [](const Values& in) { return json::value(variantOf(in[0])); }},
        {"Set Route State",
         "Sends a mixer input to an output, or stops sending it there.",
         {{"input", e.inputs, "Input", "The sound source"},
          {"output", e.outputs, "Output", "Where it goes"},
          {"state", boolType(), "State", "True: send; false: stop sending"}},
         "SetRouter",
         [](const Values& in) {
             // Example: Music to Headphones with true sends ["Music","Headphones",true].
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
    // The address stored at construction is connected at once. When no address is stored, the
    // client stays closed.
    client_.setAddress(url_.value());
}

void GoXlrPackage::setUrl(const std::optional<QString>& url) {
    // The new address is stored or cleared first, and the client then drops its old connection and
    // opens the new one.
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

    createEventSchema(described(eventNode("Level Change", kLevelChange),
                                "Runs when a fader's volume on the GoXLR changes."));
    createEventSchema(described(eventNode("Button State", kButtonState),
                                "Runs when a button on the GoXLR is pressed or let go."));
    createEventSchema(described(eventNode("Dial State", kDialState),
                                "Runs when an effect dial on the GoXLR is turned."));
    createEventSchema(described(eventNode("Channel Mute State", kMuteState),
                                "Runs when a fader's channel is muted or unmuted."));

    // The name and the argument builder are copied into each node's lambda, because the Command
    // table is a temporary that is gone once the loop ends.
    for (Command& c : commands(e))
        createSchema(described(asyncExecNode(c.node, c.inputs, {},
                                             [this, name = c.command,
                                              arguments = c.arguments](Values in) -> Task<Values> {
                                                 // An Error from the client, such as no connection,
                                                 // no mixer, a refusal, a drop or a timeout, fails
                                                 // the node's run.
                                                 co_await client_.command(name, arguments(in));
                                                 co_return Values{};
                                             }),
                               c.description +
                                   " Fails the run when the GoXLR utility is not connected or no "
                                   "mixer is plugged in."));
}

std::unique_ptr<Package> createGoXlrPackage(const PackageEnvironment& environment) {
    // The one-argument form uses the timer schedule, and the other form lets the schedule be
    // passed in.
    return createGoXlrPackage(environment, timerSchedule());
}

std::unique_ptr<Package> createGoXlrPackage(const PackageEnvironment& environment,
                                            ScheduleFn schedule) {
    auto package = std::make_unique<GoXlrPackage>(environment, std::move(schedule));
    package->markActing(Package::everyOne);
    return package;
}

} // namespace lattiscope
