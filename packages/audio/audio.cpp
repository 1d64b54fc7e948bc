#include "packages/audio/audio.h"

#include "core/SchemaHelpers.h"
#include "packages/audio/AudioPlayers.h"

#include <QFileInfo>

namespace lattiscope {

namespace {

const PinSpec kReferenceId{"id", stringType(), "Reference ID"};

NodeSchema playNode(AudioPlayers& players, LocalFileUrlFn toUrl) {
    return execNode("Play Audio File",
                    {{"file", stringType(), "File Location"},
                     {"id", stringType(), "ID"},
                     {"volume", intType(), "Volume"}},
                    {{"idOut", stringType(), "ID"}},
                    [&players, toUrl = std::move(toUrl)](const Values& in) -> Values {
                        const QString& file = in[0].toStringValue();
                        const QString& id = in[1].toStringValue();
                        // Web streams play untracked: they cannot be stopped and report no end.
                        if (file.startsWith("http"))
                            players.playUntracked(QUrl(file), in[2].toInt());
                        else
                            players.playTracked(id, toUrl(file), in[2].toInt());
                        return {id};
                    });
}

// A tracked sound ended or was stopped.
const PackageEvent kStopped{"AudioStopped", {{"id", stringType(), "ID"}}};

} // namespace

AudioPackage::AudioPackage()
    : Package("Audio"), players_(std::make_unique<AudioPlayers>([this](const QString& id) {
          emitEvent(kStopped.name, kStopped.record({id}));
      })) {}

AudioPackage::~AudioPackage() = default;

QUrl localFileUrl(const QString& path) {
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
}

std::unique_ptr<Package> createAudioPackage(Core&, LocalFileUrlFn toUrl) {
    auto p = std::make_unique<AudioPackage>();
    AudioPlayers& players = p->players();
    p->createSchema(playNode(players, std::move(toUrl)));
    p->createEventSchema(eventNode("Audio Stopped Playing", kStopped));
    p->createSchema(execNode("Stop Audio", {kReferenceId}, {}, [&players](const Values& in) {
        players.stop(in[0].toStringValue());
        return Values{};
    }));
    p->createSchema(execNode("Set Audio Volume", {kReferenceId, {"volume", intType()}}, {},
                             [&players](const Values& in) {
                                 players.setVolume(in[0].toStringValue(), in[1].toInt());
                                 return Values{};
                             }));
    p->createSchema(execNode("Stop All Audio", {}, {}, [&players](const Values&) {
        players.stopAll();
        return Values{};
    }));
    p->markActing(Package::everyOne);
    return p;
}

} // namespace lattiscope
