#pragma once

#include "core/schemas/Package.h"

#include <QUrl>
#include <functional>

namespace lattiscope {

class AudioPlayers;

// Turns a local file's path into an address a player can open.
using LocalFileUrlFn = std::function<QUrl(const QString& path)>;

// The programs' conversion: the file's absolute path as a file: URL, so a path relative to
// the working folder plays too.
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
std::unique_ptr<Package> createAudioPackage(Core& core, LocalFileUrlFn toUrl);

} // namespace lattiscope
