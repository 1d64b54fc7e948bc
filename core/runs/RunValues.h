#pragma once

#include "core/engine/Task.h"
#include "core/values/Value.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace lattiscope {

// The values one run stored, by output slot (Pin::valueSlot). Slots number every output of
// a graph, and a run on a large graph touches few of them: the slots come in pages, made
// only where the run stores.
class RunValues {
public:
    // Room for the slots a graph has; outputs made during the run get room when they store.
    explicit RunValues(uint32_t slots) : pages_((slots + kPageSlots - 1) / kPageSlots) {}

    void store(uint32_t slot, Value&& value) {
        size_t page = slot / kPageSlots;
        if (page >= pages_.size()) pages_.resize(page + 1);
        if (!pages_[page]) pages_[page] = std::make_unique<Page>();
        pages_[page]->store(slot % kPageSlots, std::move(value));
    }

    // The value stored for the slot, or nullptr.
    const Value* find(uint32_t slot) const {
        size_t page = slot / kPageSlots;
        if (page >= pages_.size() || !pages_[page]) return nullptr;
        return pages_[page]->find(slot % kPageSlots);
    }

private:
    static constexpr uint32_t kPageSlots = 16;

    // Values are made only in the slots that store one: a page is not cleared or visited
    // slot by slot when it is made and dropped.
    class Page {
    public:
        Page() {}
        Page(const Page&) = delete;
        Page& operator=(const Page&) = delete;
        ~Page() {
            for (uint32_t i = 0; i < kPageSlots; ++i)
                if (held_ & (1u << i)) values_[i].~Value();
        }

        void store(uint32_t i, Value&& value) {
            if (held_ & (1u << i)) {
                values_[i] = std::move(value);
            } else {
                std::construct_at(&values_[i], std::move(value));
                held_ |= 1u << i;
            }
        }
        const Value* find(uint32_t i) const { return held_ & (1u << i) ? &values_[i] : nullptr; }

        static void* operator new(std::size_t size) { return FramePool::allocate(size); }
        static void operator delete(void* page, std::size_t size) noexcept {
            FramePool::release(page, size);
        }

    private:
        uint32_t held_ = 0; // a bit for each slot that holds a value
        union {
            Value values_[kPageSlots];
        };
    };

    std::vector<std::unique_ptr<Page>> pages_;
};

} // namespace lattiscope
