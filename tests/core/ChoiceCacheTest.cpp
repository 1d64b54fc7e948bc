/*
 * Tests ChoiceCache, which fetches a list of names for each key and passes it to a callback. Each
 * fetch here records its key and a Completion in `asked`, so the test decides when each answer
 * arrives and whether it fails. The cases check one fetch shared by concurrent askers, kept
 * answers, forgetting by prefix, discarding an answer that overlaps a forget, not keeping
 * failures, a limit on kept lists, and dropping answers after the cache is destroyed.
 */
#include "core/services/ChoiceCache.h"

#include "core/engine/Completion.h"

#include <gtest/gtest.h>
#include <optional>

using namespace lattiscope;

namespace {

// A cache whose fetches the test answers by hand, in the order they were asked.
struct ChoiceCacheTest : ::testing::Test {
    // One entry per fetch the cache started, in start order; its size counts fetches and its
    // Completions are answered by the tests.
    std::vector<std::pair<QString, std::shared_ptr<Completion<QStringList>>>> asked;

    ChoiceCache::Fetch fetchOf(const QString& key) {
        // The fetch runs only when the cache calls it, so a key served from what is kept or from a
        // pending fetch adds nothing to `asked`.
        return [this, key] {
            auto answer = std::make_shared<Completion<QStringList>>();
            asked.push_back({key, answer});
            return Completion<QStringList>::wait(answer);
        };
    }
    // Asks the cache; what it answered, once it has.
    std::shared_ptr<std::optional<QStringList>> ask(ChoiceCache& cache, const QString& key) {
        // Shared, so the callback can fill it after `ask` returns; an empty optional means no
        // answer yet.
        auto got = std::make_shared<std::optional<QStringList>>();
        cache.names(key, fetchOf(key), [got](QStringList names) { *got = std::move(names); });
        return got;
    }
};

} // namespace

TEST_F(ChoiceCacheTest, AListIsAskedForOnceAndSharedWithWhoeverAsksMeanwhile) {
    ChoiceCache cache;
    auto first = ask(cache, "scenes");
    auto second = ask(cache, "scenes");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_FALSE(first->has_value());
    asked[0].second->complete({"Live", "BRB"});
    EXPECT_EQ(**first, (QStringList{"Live", "BRB"}));
    EXPECT_EQ(**second, (QStringList{"Live", "BRB"}));

    // Answered during the call itself, with no new fetch, so the optional is already set.
    EXPECT_EQ(**ask(cache, "scenes"), (QStringList{"Live", "BRB"})) << "answered from what is kept";
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(ChoiceCacheTest, ForgettingAPrefixAsksAgainForThoseListsOnly) {
    ChoiceCache cache;
    for (QString key : {"filters/Cam", "filters/Mic", "scenes"}) {
        ask(cache, key);
        asked.back().second->complete({key});
    }
    cache.forget("filters/");
    asked.clear();
    EXPECT_EQ(**ask(cache, "scenes"), QStringList{"scenes"});
    // The forgotten key starts a new fetch that nobody answers, so no value arrives.
    EXPECT_FALSE(ask(cache, "filters/Cam")->has_value());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, "filters/Cam");
}

TEST_F(ChoiceCacheTest, AnAnswerThatMayPredateAChangeIsHandedOutButNotKept) {
    ChoiceCache cache;
    auto got = ask(cache, "scenes");
    cache.forget("scenes"); // OBS told of a new scene while the list was under way
    asked[0].second->complete({"Live"});
    EXPECT_EQ(**got, QStringList{"Live"});
    // The later request fetches again, which shows the earlier answer was not kept.
    EXPECT_FALSE(ask(cache, "scenes")->has_value());
    EXPECT_EQ(asked.size(), 2u);
}

TEST_F(ChoiceCacheTest, AFailedFetchAnswersEmptyAndKeepsNothing) {
    ChoiceCache cache;
    auto got = ask(cache, "scenes");
    asked[0].second->fail("OBS instance not connected!");
    EXPECT_EQ(**got, QStringList());
    ask(cache, "scenes");
    EXPECT_EQ(asked.size(), 2u);
}

TEST_F(ChoiceCacheTest, OnlyTheMostRecentlyUsedListsAreKept) {
    // The limit is 2: after "a", "b", reuse of "a" and then "c", only "b" must be fetched again.
    ChoiceCache cache(2);
    for (QString key : {"a", "b"}) {
        ask(cache, key);
        asked.back().second->complete({key});
    }
    ask(cache, "a"); // used again: "b" is now the oldest
    ask(cache, "c");
    asked.back().second->complete({"c"});
    EXPECT_EQ(cache.keptLists(), 2u);
    asked.clear();
    EXPECT_TRUE(ask(cache, "a")->has_value());
    EXPECT_TRUE(ask(cache, "c")->has_value());
    EXPECT_FALSE(ask(cache, "b")->has_value());
}

TEST_F(ChoiceCacheTest, AnAnswerAfterTheConnectionIsGoneIsDropped) {
    auto cache = std::make_unique<ChoiceCache>();
    bool answered = false;
    cache->names("scenes", fetchOf("scenes"), [&](QStringList) { answered = true; });
    // The cache is destroyed while its fetch is still pending; the test expects the late answer
    // not to reach the callback.
    cache.reset();
    asked[0].second->complete({"Live"});
    EXPECT_FALSE(answered);
}
