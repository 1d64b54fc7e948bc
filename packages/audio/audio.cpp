/*
 * Defines the "Audio" package: four action nodes (play, stop, set volume, stop all) and one event
 * node for when a tracked sound stops. Every node works through the single AudioPlayers that the
 * package owns. The players' stop callback turns each reported id into an AudioStopped package
 * event. Locations starting with "http" play untracked; all others are resolved to a local file
 * and played under their id.
 */
#include "packages/audio/audio.h"

#include "core/schemas/SchemaHelpers.h"
#include "packages/audio/AudioPlayers.h"

#include <QFileInfo>

namespace lattiscope {

namespace {

// Shared by Stop Audio and Set Audio Volume. Both look the sound up by this id, so it must be the
// same text given to Play Audio File.
const PinSpec kReferenceId{"id", stringType(), "Reference ID", "The ID the sound was started with"};

// The node's function keeps a reference to players, so the AudioPlayers, held by the package, must
// outlive the schema.
NodeSchema playNode(AudioPlayers& players) {
    return described(
        execNode(
            "Play Audio File",
            {{"file", stringType(), "File Location", "A file on this computer, or an http address"},
             {"id", stringType(), "ID", "A name to stop or change the sound by later"},
             {"volume", intType(), "Volume", "Loudness in percent, 0 to 100"}},
            {{"idOut", stringType(), "ID", "The ID given"}},
            [&players](const Values& in) -> Values {
                // Inputs arrive by position in the order of the pin list above: 0 is the file, 1
                // the id, 2 the volume.
                const QString& file = in[0].toStringValue();
                const QString& id = in[1].toStringValue();
                // Web streams play untracked: they cannot be stopped and report no end.
                if (file.startsWith("http"))
                    players.playUntracked(QUrl(file), in[2].toInt());
                else
                    players.playTracked(id, localFileUrl(file), in[2].toInt());
                // The id is returned even for a web stream, where nothing is tracked under it.
                return {id};
            }),
        "Starts playing a sound file and goes on at once. Sounds from the web "
        "play to their end and cannot be stopped or changed.");
}

// A tracked sound ended or was stopped.
const PackageEvent kStopped{"AudioStopped",
                            {{"id", stringType(), "ID", "The ID the sound was started with"}}};

} // namespace

// The stop callback captures this and emits AudioStopped with the id as its single field. It
// covers a sound reaching its end as well as a Stop Audio call; stopAll reports nothing.
AudioPackage::AudioPackage()
    : Package("Audio"), players_(std::make_unique<AudioPlayers>([this](const QString& id) {
          emitEvent(kStopped.name, kStopped.record({id}));
      })) {}

AudioPackage::~AudioPackage() = default;

// A relative path is resolved against the current working folder before becoming a file: URL. For
// example, "ding.wav" becomes the file: URL of <working folder>/ding.wav.
QUrl localFileUrl(const QString& path) {
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
}

std::unique_ptr<Package> createAudioPackage(const PackageEnvironment&) {
    auto p = std::make_unique<AudioPackage>();
    // The reference stays valid after p is returned: returning the unique_ptr moves only the
    // pointer, not the package or its players.
    AudioPlayers& players = p->players();
    p->createSchema(playNode(players));
    p->createEventSchema(described(eventNode("Audio Stopped Playing", kStopped),
                                   "Runs when a sound started with an ID ends or is stopped."));
    p->createSchema(described(execNode("Stop Audio", {kReferenceId}, {},
                                       [&players](const Values& in) {
                                           players.stop(in[0].toStringValue());
                                           return Values{};
                                       }),
                              "Stops the sound playing under an ID."));
    p->createSchema(described(
        execNode("Set Audio Volume",
                 {kReferenceId, {"volume", intType(), {}, "Loudness in percent, 0 to 100"}}, {},
                 [&players](const Values& in) {
                     players.setVolume(in[0].toStringValue(), in[1].toInt());
                     return Values{};
                 }),
        "Changes how loud the sound playing under an ID is."));
    p->createSchema(described(execNode("Stop All Audio", {}, {},
                                       [&players](const Values&) {
                                           players.stopAll();
                                           return Values{};
                                       }),
                              "Stops every sound started with an ID."));
    p->markActing(Package::everyOne);
    return p;
}

} // namespace lattiscope
