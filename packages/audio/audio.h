#pragma once

#include "core/schemas/Package.h"
#include "packages/kit/PackageEnvironment.h"

#include <QUrl>

namespace lattiscope {

class AudioPlayers;

// A local file's address for a player: the file's absolute path as a file: URL, so a path relative
// to the working folder plays too.
QUrl localFileUrl(const QString& path);

// The package's state: the sounds it plays.
class AudioPackage : public Package {
public:
    AudioPackage();
    ~AudioPackage() override;
    AudioPlayers& players() { return *players_; }

private:
    std::unique_ptr<AudioPlayers> players_;
};

// "Audio": plays sound files and web streams; sounds started under an id can be stopped and
// report their end with the package event "AudioStopped".
std::unique_ptr<Package> createAudioPackage(const PackageEnvironment& environment);

} // namespace lattiscope
