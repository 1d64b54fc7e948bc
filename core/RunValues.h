#pragma once

#include "core/Value.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace lattiscope {

// The values one run stored, by output slot (Pin::valueSlot). Slots number every output of
// a graph, and a run on a large graph touches few of them: the slots come in pages, made
// only where the run stores.
class RunValues {
public:
    void store(uint32_t slot, Value&& value) {
        size_t page = slot / kPageSlots;
        if (page >= pages_.size()) pages_.resize(page + 1);
        if (!pages_[page]) pages_[page] = std::make_unique<Page>();
        (*pages_[page])[slot % kPageSlots] = std::move(value);
    }

    // The value stored for the slot, or nullptr.
    const Value* find(uint32_t slot) const {
        size_t page = slot / kPageSlots;
        if (page >= pages_.size() || !pages_[page]) return nullptr;
        const auto& value = (*pages_[page])[slot % kPageSlots];
        return value ? &*value : nullptr;
    }

private:
    static constexpr uint32_t kPageSlots = 32;
    using Page = std::array<std::optional<Value>, kPageSlots>;
    std::vector<std::unique_ptr<Page>> pages_;
};

} // namespace lattiscope
