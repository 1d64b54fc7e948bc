#include "packages/audio/AudioPlayers.h"

#include "packages/kit/PackageEnvironment.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <algorithm>

namespace lattiscope {

namespace {

// Volumes are percentages; an output's volume only means something from 0 to 1.
float outputVolume(int64_t volumePercent) {
    return float(std::clamp<int64_t>(volumePercent, 0, 100)) / 100.0f;
}

// How a source appears in the log: the file's path, or an address without the parts that
// may carry credentials.
QString shown(const QUrl& url) {
    return url.isLocalFile() ? url.toLocalFile()
                             : url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
}

} // namespace

AudioPlayers::AudioPlayers(StoppedFn stopped)
    : stopped_(std::move(stopped)), owner_(std::make_unique<QObject>()) {}

AudioPlayers::~AudioPlayers() = default;

void AudioPlayers::playTracked(const QString& id, const QUrl& url, int64_t volumePercent) {
    QMediaPlayer* player = create(volumePercent, id);
    // In the table before it starts, so a failure reported at once finds its entry.
    table_.insert(id, player);
    player->setSource(url);
    player->play();
}

void AudioPlayers::playUntracked(const QUrl& url, int64_t volumePercent) {
    QMediaPlayer* player = create(volumePercent, std::nullopt);
    player->setSource(url);
    player->play();
}

void AudioPlayers::stop(const QString& id) {
    QMediaPlayer* player = table_.take(id);
    if (!player) return;
    release(player);
    stopped_(id);
}

void AudioPlayers::setVolume(const QString& id, int64_t volumePercent) {
    if (QMediaPlayer* player = table_.value(id))
        player->audioOutput()->setVolume(outputVolume(volumePercent));
}

void AudioPlayers::stopAll() {
    for (QMediaPlayer* player : std::as_const(table_))
        release(player);
    table_.clear();
}

std::optional<float> AudioPlayers::volume(const QString& id) const {
    QMediaPlayer* player = table_.value(id);
    return player ? std::optional(player->audioOutput()->volume()) : std::nullopt;
}

int AudioPlayers::livePlayers() const {
    return int(owner_->findChildren<QMediaPlayer*>(Qt::FindDirectChildrenOnly).size());
}

QMediaPlayer* AudioPlayers::create(int64_t volumePercent, const TableId& id) {
    auto* player = new QMediaPlayer(owner_.get());
    auto* output = new QAudioOutput(player);
    output->setVolume(outputVolume(volumePercent));
    player->setAudioOutput(output);
    QObject::connect(player, &QMediaPlayer::mediaStatusChanged, owner_.get(),
                     [this, player, id](QMediaPlayer::MediaStatus status) {
                         if (status == QMediaPlayer::EndOfMedia) ended(player, id);
                     });
    // A sound that cannot play raises nothing in the graph; the log says why it is silent.
    QObject::connect(player, &QMediaPlayer::errorOccurred, owner_.get(),
                     [this, player, id](QMediaPlayer::Error, const QString& reason) {
                         qCWarning(packageLog("audio")).noquote()
                             << "Cannot play" << shown(player->source()) + ":" << reason;
                         drop(player, id);
                     });
    return player;
}

void AudioPlayers::ended(QMediaPlayer* player, const TableId& id) {
    drop(player, id);
    if (id) stopped_(*id);
}

void AudioPlayers::drop(QMediaPlayer* player, const TableId& id) {
    // A newer sound started under the same id keeps its entry, so it can still be stopped.
    if (id && table_.value(*id) == player) table_.remove(*id);
    release(player);
}

void AudioPlayers::release(QMediaPlayer* player) {
    QObject::disconnect(player, nullptr, owner_.get(), nullptr);
    player->setParent(nullptr);
    player->stop();
    // Not deleted here: this may run inside one of the player's own signals.
    player->deleteLater();
}

} // namespace lattiscope
