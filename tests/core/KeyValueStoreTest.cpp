/*
 * Tests KeyValueStore, which keeps string values under keys in a folder, across reopening, file
 * permissions, several instances on one folder, a folder moved away and a writer process killed
 * mid-write. Each test starts from a fresh QTemporaryDir, so every store begins empty. Results are
 * read through a newly opened store, which checks what reached the file rather than what one
 * instance remembers.
 */
#include "core/services/KeyValueStore.h"

#include "core/values/Error.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace lattiscope;

TEST(KeyValueStore, KeepsTextsAcrossOpeningsWithOwnerOnlyPermissions) {
    QTemporaryDir dir;
    QString folder = dir.path() + "/data";
    {
        // The inner block destroys this store before the second one opens the same folder.
        KeyValueStore store(folder);
        EXPECT_EQ(store.get("project"), std::nullopt);
        store.set("project", R"({"graphs":[]})");
        store.set("currentProjectUrl", "\"/home/me/a.json\"");
        // This overwrites the earlier JSON text with non-ASCII text. The later value must win and
        // survive the reopening unchanged.
        store.set("project", "äöü ✓");
        store.set("gone", "x");
        store.remove("gone");
        EXPECT_EQ(store.get("project"), QString("äöü ✓"));
    }
    KeyValueStore again(folder);
    EXPECT_EQ(again.get("project"), QString("äöü ✓"));
    EXPECT_EQ(again.get("currentProjectUrl"), QString("\"/home/me/a.json\""));
    EXPECT_EQ(again.get("gone"), std::nullopt);

    EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077 /* group and others */, 0);
    // The store's file itself must not be readable or writable by group or others.
    EXPECT_EQ(int(QFileInfo(again.path()).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)),
              0);
}

// Folders the store makes are private; a folder the user chose that was there keeps its mode
// (a data folder on a shared disk is not changed behind the user's back).
TEST(KeyValueStore, OnlyTheFoldersItMakesBecomePrivate) {
    QTemporaryDir dir;
    const QString shared = dir.path() + "/shared";
    // The group and others may read and enter this folder, so any change made to it by the store
    // would show in the final comparison.
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                      QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup |
                      QFile::ReadOther | QFile::ExeOther;
    ASSERT_TRUE(QDir().mkdir(shared) && QFile::setPermissions(shared, open));
    KeyValueStore there(shared);
    // Opening this store creates two folder levels. Both must become private while the existing
    // parent keeps its mode.
    KeyValueStore deeper(shared + "/made/here");
    for (const QString& folder : {shared + "/made", shared + "/made/here"})
        EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, 0) << folder.toStdString();
    EXPECT_EQ(QFileInfo(shared).permissions(), open);

    QFile notAFolder(dir.path() + "/file");
    ASSERT_TRUE(notAFolder.open(QIODevice::WriteOnly));
    // A path that is a regular file, or that lies below one, must throw Error instead of being
    // used.
    EXPECT_THROW(KeyValueStore(notAFolder.fileName()), Error);
    EXPECT_THROW(KeyValueStore(notAFolder.fileName() + "/below"), Error);
}

TEST(KeyValueStore, TwoStoresOnOneFileDoNotTearValues) {
    QTemporaryDir dir;
    // Two stores open on one folder and write the same key in turn. The last write, b's round 49,
    // must be the value a third store reads.
    KeyValueStore a(dir.path()), b(dir.path());
    for (int i = 0; i < 50; ++i) {
        a.set("shared", "from a " + QString::number(i));
        b.set("shared", "from b " + QString::number(i));
    }
    EXPECT_EQ(KeyValueStore(dir.path()).get("shared"), QString("from b 49"));
}

// An update starts from the file's value, not from what a store read at its opening.
TEST(KeyValueStore, AnUpdateBuildsOnAnotherStoresChange) {
    QTemporaryDir dir;
    KeyValueStore a(dir.path()), b(dir.path());
    a.set("list", "x");
    // append builds a callback that adds an item to the current value, treating an absent value as
    // empty. b opened before a wrote "x", yet b's update must still see it.
    auto append = [](const QString& item) {
        return [item](const std::optional<QString>& now) { return now.value_or("") + item; };
    };
    b.update("list", append("y"));
    a.update("list", append("z"));
    EXPECT_EQ(a.get("list"), QString("xyz"));
    EXPECT_EQ(KeyValueStore(dir.path()).get("list"), QString("xyz"));

    // Updating a key that does not exist passes nullopt to the callback, so the result is just
    // "1".
    a.update("new", append("1"));
    EXPECT_EQ(a.get("new"), QString("1"));
}

// A store whose file was moved or deleted under it refuses writes: they would reach no start.
TEST(KeyValueStore, AWriteToAStoreWhoseFolderIsGoneFails) {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/data", away = dir.path() + "/away";
    KeyValueStore store(folder);
    store.set("project", "before");
    // With the folder renamed away, set, update and remove must all throw. After it is renamed
    // back, the same store object writes normally again.
    ASSERT_TRUE(QDir().rename(folder, away));
    EXPECT_THROW(store.set("project", "lost"), Error);
    EXPECT_THROW(store.update("project", [](const auto&) { return QString("lost"); }), Error);
    EXPECT_THROW(store.remove("project"), Error);
    ASSERT_TRUE(QDir().rename(away, folder));
    store.set("project", "after");
    EXPECT_EQ(KeyValueStore(folder).get("project"), QString("after"));
}

TEST(KeyValueStore, AnUnusableFolderIsAClearError) {
    // No folder can be made under /proc, so opening a store there must throw.
    EXPECT_THROW(KeyValueStore("/proc/lattiscope-cannot-be-here"), Error);
}

TEST(KeyValueStore, SurvivesBeingKilledDuringABurstOfWrites) {
    QTemporaryDir dir;
    QProcess writer;
    // KV_WRITER_PATH names the child writer program. Each line it prints marks a finished round of
    // all 20 keys.
    writer.start(KV_WRITER_PATH, {dir.path()});
    ASSERT_TRUE(writer.waitForStarted());
    // Let it finish a few rounds, then kill it in the middle of the next.
    int rounds = 0;
    // Counts finished rounds by newlines, waiting at most 10 s for each chunk of output. The test
    // fails if fewer than 3 rounds finish before the kill.
    while (rounds < 3 && writer.waitForReadyRead(10000))
        rounds += writer.readAllStandardOutput().count('\n');
    ASSERT_GE(rounds, 3);
    writer.kill();
    writer.waitForFinished();

    KeyValueStore store(dir.path());
    // Every key was written in some finished round, so it must exist and be whole: "<round>:"
    // followed by 1000 + round % 500 copies of the key's letter. For round 7 and key 2, that is
    // "7:" then 1007 'c'. A mix of two writes fails on the length or the letter.
    for (int key = 0; key < 20; ++key) {
        auto value = store.get("key-" + QString::number(key));
        ASSERT_TRUE(value.has_value()) << key;
        qsizetype colon = value->indexOf(':');
        int round = value->left(colon).toInt();
        EXPECT_EQ(value->mid(colon + 1), QString(1000 + round % 500, QChar('a' + key)))
            << "key " << key << " holds a torn value";
    }
}
