/*
 * These tests play real silent WAV files through the Audio package's nodes and check what the
 * players table holds and which stop events come out. The constructor wires "Audio Stopped
 * Playing" into a Record node, so each reported end appears as an id in rec.seen. Each helper adds
 * one node, runs it and deletes it. Reports from earlier runs are kept, so a test can check the
 * whole sequence. Playback ends asynchronously, so tests poll with waitFor rather than checking at
 * once.
 */
#include "LogCapture.h"
#include "PackageHarness.h"
#include "SilentWav.h"
#include "packages/audio/AudioPlayers.h"
#include "packages/audio/audio.h"

#include <QTemporaryDir>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

// The Audio nodes playing real files. Machines without a sound device play into GStreamer's
// fake sink, which autoaudiosink falls back to, still in real time.
struct AudioNodesTest : PackageHarness {
    // This runs before any fixture is built, so every player in the suite is created with the
    // GStreamer backend.
    static void SetUpTestSuite() { qputenv("QT_MEDIA_BACKEND", "gstreamer"); }

    // Members initialise in declaration order, so the folder must come before the file paths built
    // from it.
    QTemporaryDir folder;
    QString shortFile = folder.filePath("short.wav");
    QString longFile = folder.filePath("long.wav");
    AudioPackage& audio = static_cast<AudioPackage&>(use(createAudioPackage));
    Node* stopped = add("Audio Stopped Playing");

    AudioNodesTest() {
        // The short file ends within a test's 15-second wait. The long one only ends when a test
        // stops it, which is why tests expect it still live.
        EXPECT_TRUE(writeSilentWav(shortFile, 200));
        EXPECT_TRUE(writeSilentWav(longFile, 30000));
        Node* record = add("Record");
        link(stopped, "exec", record, "exec");
        link(stopped, "id", record, "value");
    }

    // Runs one node with its inputs; the stop reports seen so far are kept.
    void run(const QString& schema, std::vector<std::pair<QString, Value>> inputs) {
        Node* node = add(schema);
        for (auto& [pin, value] : inputs)
            set(node, pin, value);
        // outputAfter refills rec.seen, so the earlier reports are moved aside and put back in
        // front of the new ones in their original order.
        auto earlier = std::move(rec.seen);
        outputAfter({node});
        earlier.insert(earlier.end(), rec.seen.begin(), rec.seen.end());
        rec.seen = std::move(earlier);
        graph.deleteNode(node->id());
    }
    void play(const QString& file, const QString& id, int64_t volume = 50) {
        run("Play Audio File", {{"file", file}, {"id", id}, {"volume", volume}});
    }
    void runWithId(const QString& schema, const QString& id) { run(schema, {{"id", id}}); }
    // The ids "Audio Stopped Playing" reported so far.
    QStringList stoppedIds() const {
        QStringList ids;
        for (const Value& v : rec.seen)
            ids << v.toStringValue();
        return ids;
    }
    bool allReleased() {
        // A player can be released a little after it reports its end, so this polls until the
        // table is empty instead of reading the count once.
        return waitFor([&] { return audio.players().livePlayers() == 0; });
    }
};

} // namespace

TEST_F(AudioNodesTest, AFilePlayedToItsEndReportsItsIdOnce) {
    play(shortFile, "jingle");
    ASSERT_TRUE(waitFor([&] { return !rec.seen.empty(); }, 15000));
    EXPECT_TRUE(allReleased());
    EXPECT_EQ(stoppedIds(), QStringList({"jingle"}));
}

TEST_F(AudioNodesTest, StopAudioStopsAndReportsOnlyKnownIds) {
    play(longFile, "music");
    runWithId("Stop Audio", "unknown");
    EXPECT_EQ(audio.players().livePlayers(), 1);
    runWithId("Stop Audio", "music");
    EXPECT_EQ(stoppedIds(), QStringList({"music"}));
    EXPECT_TRUE(allReleased());
}

// A sound replaced under its id still reports its end, but the newer sound keeps its entry
// and can be stopped.
TEST_F(AudioNodesTest, AReplacedSoundEndingLeavesTheNewerOneStoppable) {
    play(shortFile, "voice");
    play(longFile, "voice");
    ASSERT_TRUE(waitFor([&] { return !rec.seen.empty(); }, 15000));
    EXPECT_EQ(audio.players().livePlayers(), 1);
    runWithId("Stop Audio", "voice");
    // The first "voice" comes from the replaced short sound ending by itself. The second comes
    // from stopping the newer, long one.
    EXPECT_EQ(stoppedIds(), QStringList({"voice", "voice"}));
    EXPECT_TRUE(allReleased());
}

TEST_F(AudioNodesTest, StopAllAudioStopsTheTableSilently) {
    play(longFile, "a");
    play(longFile, "b");
    run("Stop All Audio", {});
    EXPECT_TRUE(allReleased());
    // Stop All emptied the table, so "a" is no longer known and stopping it reports nothing.
    runWithId("Stop Audio", "a");
    EXPECT_TRUE(rec.seen.empty());
}

TEST_F(AudioNodesTest, AFileThatCannotPlayIsLoggedWithoutAnEvent) {
    LogCapture log;
    QString missing = folder.filePath("missing.wav");
    play(missing, "ghost");
    EXPECT_TRUE(allReleased());
    EXPECT_EQ(log.matching("Cannot play " + missing + ":").size(), 1) << log.all().toStdString();
    runWithId("Stop Audio", "ghost");
    EXPECT_TRUE(rec.seen.empty());
}

TEST_F(AudioNodesTest, VolumesAreClampedToTheOutputsRange) {
    struct Case {
        int64_t percent;
        float volume;
    } cases[] = {{-20, 0.0f}, {0, 0.0f}, {35, 0.35f}, {100, 1.0f}, {250, 1.0f}};
    for (const auto& c : cases) {
        play(longFile, "level", c.percent);
        EXPECT_FLOAT_EQ(*audio.players().volume("level"), c.volume) << c.percent;
        run("Set Audio Volume", {{"id", QString("level")}, {"volume", 100 - c.percent}});
        EXPECT_FLOAT_EQ(*audio.players().volume("level"), 1.0f - c.volume) << 100 - c.percent;
        runWithId("Stop Audio", "level");
    }
    // Each Stop Audio removed "level" from the table, so no volume remains.
    EXPECT_EQ(audio.players().volume("level"), std::nullopt);
}
