/*
 * Defines six SpeakerBot graph nodes, each an exec node with no outputs whose body turns its
 * inputs into one JSON request and writes it to the Speaker.bot socket. The address is persisted
 * under "SpeakerBotPort" and handed to the socket at construction and on every setUrl. Answers are
 * only logged, never matched to a request.
 */
#include "packages/speakerbot/speakerbot.h"

#include "core/schemas/SchemaHelpers.h"
#include "core/values/Error.h"
#include "core/values/JsonText.h"
#include "core/values/JsonWriter.h"

#include <boost/json/object.hpp>

namespace lattiscope {

namespace json = boost::json;

namespace {

const QLoggingCategory& lcSpeakerBot() {
    return packageLog("speakerbot");
}

// Picks a request word by a boolean input: true gives "Enable" for Toggle TTS and "Pause" for
// Queue Toggle.
const char* onOff(bool on, const char* yes, const char* no) {
    return on ? yes : no;
}

} // namespace

SpeakerBotPackage::SpeakerBotPackage(const PackageEnvironment& environment, ConnectionBounds bounds,
                                     ScheduleFn schedule)
    : Package(kName), url_(environment.store, "SpeakerBotPort", std::nullopt, optionalTextCodec()),
      socket_("Speaker.bot", lcSpeakerBot(), bounds, std::move(schedule)) {
    // Each command becomes an exec node whose description gains the not-connected sentence; that
    // sentence holds because send throws out of the node body.
    auto command = [this](QString name, QString description, std::vector<PinSpec> inputs,
                          std::function<void(const Values&)> sendFor) {
        createSchema(described(execNode(std::move(name), std::move(inputs), {},
                                        [sendFor = std::move(sendFor)](const Values& in) -> Values {
                                            sendFor(in);
                                            return {};
                                        }),
                               description + " Fails the run when Speaker.bot is not connected."));
    };
    command("SpeakerBot Speak", "Has Speaker.bot read a message aloud with one of its voices.",
            {{"voice", stringType(), "Voice", "The voice's name as set up in Speaker.bot"},
             {"message", stringType(), "Message", "The text to read"}},
            [this](const Values& in) {
                // Voice and message go before id and request, so the text is
                // {"voice":…,"message":…,"id":"Lattiscope","request":"Speak"}.
                send("Speak", {{"voice", toJsonText(in[0].toStringValue())},
                               {"message", toJsonText(in[1].toStringValue())}});
            });
    command("SpeakerBot Stop Current", "Stops what Speaker.bot is reading now.", {},
            [this](const Values&) { send("Stop"); });
    command("SpeakerBot Toggle TTS", "Turns Speaker.bot's reading aloud on or off.",
            {{"state", boolType(), "State", "True: on; false: off"}},
            [this](const Values& in) { send(onOff(in[0].toBool(), "Enable", "Disable")); });
    command("SpeakerBot Events Toggle", "Turns Speaker.bot's reading of stream events on or off.",
            {{"state", boolType(), "State", "True: on; false: off"}}, [this](const Values& in) {
                // Events is the only request with a field after request: state true gives
                // {"id":"Lattiscope","request":"Events","state":"on"}.
                send("Events", {}, {{"state", onOff(in[0].toBool(), "on", "off")}});
            });
    command("SpeakerBot Queue Toggle", "Pauses or resumes Speaker.bot's queue of messages to read.",
            {{"state", boolType(), "Queue Paused", "True: pause; false: resume"}},
            [this](const Values& in) { send(onOff(in[0].toBool(), "Pause", "Resume")); });
    command("SpeakerBot Queue Clear", "Empties Speaker.bot's queue of messages to read.", {},
            [this](const Values&) { send("Clear"); });

    replies_ = socket_.received().connect([](const QString& reply) {
        qCInfo(lcSpeakerBot()).noquote() << "Speaker.bot answered:" << reply;
    });
    // Hands the stored address, or none when nothing was saved, to the socket at once.
    socket_.setAddress(url_.value());
}

void SpeakerBotPackage::setUrl(const std::optional<QString>& url) {
    // An address is stored; none clears the setting, and the socket gets the same value either
    // way.
    if (url)
        url_.set(url);
    else
        url_.clear();
    socket_.setAddress(url);
}

void SpeakerBotPackage::send(const QString& request, json::object before, json::object after) {
    // Checked before the message is built, so a run while disconnected fails instead of queuing
    // anything.
    if (!socket_.isConnected()) throw Error("WebSocket not connected!");
    json::object message = std::move(before);
    message["id"] = "Lattiscope";
    message["request"] = toJsonText(request);
    // A key from after that is already present overwrites the earlier value in place.
    for (auto& [key, value] : after)
        message[key] = value;
    std::string text = writeJson(message);
    socket_.send(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

std::unique_ptr<Package> createSpeakerBotPackage(const PackageEnvironment& environment) {
    // The SpeakerBot peer's connection bounds and a timer clock.
    return createSpeakerBotPackage(environment, connectionBounds(ConnectedPeer::SpeakerBot),
                                   timerSchedule());
}

std::unique_ptr<Package> createSpeakerBotPackage(const PackageEnvironment& environment,
                                                 ConnectionBounds bounds, ScheduleFn schedule) {
    auto package = std::make_unique<SpeakerBotPackage>(environment, bounds, std::move(schedule));
    package->markActing(Package::everyOne);
    return package;
}

} // namespace lattiscope
