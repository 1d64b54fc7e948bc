#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QMediaPlayer;

namespace lattiscope {

// The sounds the application plays. Sounds started under an id are kept in one table so
// graphs can stop them or change their volume; streams play untracked. Every player is
// released once it has finished, failed or been stopped, so playing thousands of sounds
// does not grow without end. Nothing here waits for playback.
class AudioPlayers {
public:
    // Told when a sound in the table stops: it played to its end, or it was stopped.
    using StoppedFn = std::function<void(const QString& id)>;

    explicit AudioPlayers(StoppedFn stopped);
    ~AudioPlayers();
    AudioPlayers(const AudioPlayers&) = delete;
    AudioPlayers& operator=(const AudioPlayers&) = delete;

    // Plays the sound under the id. A sound already under it keeps playing, untracked except
    // for its end, which is still reported under the id.
    void playTracked(const QString& id, const QUrl& url, int64_t volumePercent);
    void playUntracked(const QUrl& url, int64_t volumePercent);
    // Stops the sound under the id and reports it; an unknown id does nothing.
    void stop(const QString& id);
    void setVolume(const QString& id, int64_t volumePercent);
    // Stops every sound of the table without reporting any.
    void stopAll();

    // The volume (0 to 1) the sound under the id plays at; none for an unknown id.
    std::optional<float> volume(const QString& id) const;
    // Players not yet released.
    int livePlayers() const;

private:
    using TableId = std::optional<QString>; // none for untracked sounds

    QMediaPlayer* create(int64_t volumePercent, const TableId& id);
    void ended(QMediaPlayer* player, const TableId& id);
    // Takes the player out of the table (only if the entry is still this player) and lets go.
    void drop(QMediaPlayer* player, const TableId& id);
    void release(QMediaPlayer* player);

    StoppedFn stopped_;
    std::unique_ptr<QObject> owner_; // parent of every live player
    QHash<QString, QMediaPlayer*> table_;
};

} // namespace lattiscope
