/*
 * Filters suggestion lists by the typed text, and caches each input's last answer from its source.
 * The cache holds at most kMaxInputs inputs and evicts them in the order they were first added.
 */
#include "editor/canvas/Suggestions.h"

#include "core/services/Log.h"

namespace lattiscope::editor {

QStringList filterSuggestions(const QStringList& all, const QString& text, bool textChanged) {
    // Until the user types, the field's current text does not narrow the list.
    if (!textChanged) return all;
    return all.filter(text, Qt::CaseInsensitive);
}

void SuggestionCache::request(const Key& key, const SuggestionsFn& source,
                              std::function<void(const QStringList&)> answered) {
    if (!source) return;
    // The task holds a weak reference, so an answer arriving after the cache is destroyed is
    // dropped without touching a dead this.
    std::weak_ptr<bool> alive = alive_;
    auto store = [this, alive, key, answered](QStringList list) {
        if (alive.expired()) return;
        // Only a new key is appended; a re-answered key keeps its place. For example, the 65th new
        // key evicts the first key added, however recently that key was answered.
        if (!answers_.contains(key)) {
            order_.append(key);
            if (order_.size() > kMaxInputs) answers_.remove(order_.takeFirst());
        }
        answers_.insert(key, list);
        answered(list);
    };
    try {
        source(store);
    } catch (const std::exception& e) {
        qCWarning(lcModel) << "Suggestions failed:" << e.what();
        // A throwing source counts as an empty answer, which is cached and passed on.
        store({});
    }
}

} // namespace lattiscope::editor
