/*
 * Keeps the name lists fetched per key in a bounded vector ordered by use, and merges concurrent
 * requests for one key into a single fetch. `names` answers from the kept list when it can;
 * otherwise it queues the answer under `waiting[key]`, and only the first one queued starts a
 * detached `fetchInto`. That fetch holds only a weak pointer to the state, so destroying the cache
 * drops the answers still queued. `forget` bumps a counter, so a fetch that began earlier still
 * hands out its result but does not keep it.
 */
#include "core/services/ChoiceCache.h"

#include "core/engine/ExecutionContext.h"

#include <QHash>
#include <algorithm>
#include <vector>

namespace lattiscope {

struct ChoiceCache::State {
    struct Kept {
        QString key;
        QStringList names;
    };
    size_t bound;
    std::vector<Kept> kept; // the most recently used last
    QHash<QString, std::vector<Answer>> waiting;
    uint64_t forgets = 0; // an answer that began before a forget is not kept

    const QStringList* find(const QString& key) {
        for (size_t i = 0; i < kept.size(); ++i)
            if (kept[i].key == key) {
                // Moves the hit to the back and shifts the later entries forward: with [a, b, c],
                // finding a gives [b, c, a]. The front is therefore the least recently used entry,
                // which `keep` evicts.
                std::rotate(kept.begin() + i, kept.begin() + i + 1, kept.end());
                return &kept.back().names;
            }
        return nullptr;
    }
    void keep(const QString& key, QStringList names) {
        // A bound of zero keeps nothing, but concurrent requests are still merged.
        if (bound == 0) return;
        if (kept.size() >= bound) kept.erase(kept.begin());
        kept.push_back({key, std::move(names)});
    }

    static Task<void> fetchInto(std::weak_ptr<State> weak, QString key, Fetch fetch,
                                uint64_t forgetsAtStart) {
        QStringList names;
        bool fetched = false;
        try {
            names = co_await fetch();
            fetched = true;
        } catch (const std::exception&) {
            // The connection ended or the service refused: nothing to offer this time.
        }
        auto state = weak.lock();
        if (!state) co_return;
        // Example: a fetch starts with forgets at 3, a forget raises it to 4, and the result is
        // handed out but not kept.
        if (fetched && state->forgets == forgetsAtStart) state->keep(key, names);
        // `take` removes the queue before the answers run, so an answer that asks for the same key
        // again starts a fresh queue and fetch.
        for (const Answer& answer : state->waiting.take(key))
            answer(names);
    }
};

ChoiceCache::ChoiceCache(size_t bound) : state_(std::make_shared<State>()) {
    state_->bound = bound;
}

ChoiceCache::~ChoiceCache() = default;

void ChoiceCache::names(const QString& key, const Fetch& fetch, Answer answer) {
    if (const QStringList* kept = state_->find(key)) return answer(*kept);
    auto& waiting = state_->waiting[key];
    waiting.push_back(std::move(answer));
    if (waiting.size() > 1) return; // asked already: the same answer serves both
    spawnDetached(State::fetchInto(state_, key, fetch, state_->forgets));
}

void ChoiceCache::forget(const QString& prefix) {
    // Bumped even when no kept key matches, so every fetch under way, for any key, stops being
    // kept.
    ++state_->forgets;
    std::erase_if(state_->kept, [&](const State::Kept& k) { return k.key.startsWith(prefix); });
}

size_t ChoiceCache::keptLists() const {
    return state_->kept.size();
}

} // namespace lattiscope
