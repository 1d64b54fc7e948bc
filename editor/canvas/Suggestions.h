#pragma once

#include "core/graph/Pin.h"

#include <QHash>
#include <QStringList>
#include <functional>
#include <memory>
#include <tuple>

namespace lattiscope::editor {

// The suggestions shown for a text: all of them until the user types, then those
// containing the text, ignoring case.
QStringList filterSuggestions(const QStringList& all, const QString& text, bool textChanged);

// The last answer of each input's suggestion source, so a field shows it at once while a
// fresh answer is pending. It keeps the inputs opened last; an older one is asked afresh.
class SuggestionCache {
public:
    static constexpr qsizetype kMaxInputs = 64;

    struct Key {
        int64_t graphId = 0, nodeId = 0;
        QString inputId;
        bool operator==(const Key&) const = default;
    };

    QStringList cached(const Key& key) const { return answers_.value(key); }
    // Asks the source again; `answered` gets the new list (empty when the source failed).
    // An answer arriving after the cache is gone is dropped.
    void request(const Key& key, const SuggestionsFn& source,
                 std::function<void(const QStringList&)> answered);

private:
    friend size_t qHash(const Key& key, size_t seed) {
        return qHashMulti(seed, key.graphId, key.nodeId, key.inputId);
    }
    QHash<Key, QStringList> answers_;
    QList<Key> order_; // oldest first
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lattiscope::editor
