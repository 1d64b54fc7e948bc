/*
 * Per-thread free lists in 64-byte size classes back the frame pool, next to the two helpers that
 * walk FrameLink awaiter chains up a branch.
 */
#include "core/engine/Task.h"

#include "core/values/Error.h"

#include <array>
#include <cstdlib>
#include <new>

namespace lattiscope {

namespace {
constexpr std::size_t kGranule = 64;
constexpr std::size_t kClasses = 32; // frames up to 2 KiB are pooled

struct FreeFrame {
    FreeFrame* next;
};

thread_local std::array<FreeFrame*, kClasses> freeLists{};

// Rounds up: a 100-byte frame is class 2 and gets a 128-byte block; class 32 and up, over 1984
// bytes, goes to the general allocator.
std::size_t sizeClass(std::size_t size) {
    return (size + kGranule - 1) / kGranule;
}
} // namespace

void detail::abandonBranch(FrameLink& waiting) noexcept {
    FrameLink* top = &waiting;
    // Climbs to the branch's top frame; only a top nobody owns is destroyed here.
    while (top->awaiter)
        top = top->awaiter;
    if (top->unownedTop) top->unownedTop.destroy();
}

void detail::throwIfRunCancelled(const FrameLink& resumed) {
    for (const FrameLink* frame = &resumed; frame; frame = frame->awaiter)
        if (frame->runCancelled && *frame->runCancelled) throw RunCancelled();
}

void* FramePool::allocate(std::size_t size) {
    std::size_t c = sizeClass(size);
    if (c >= kClasses) return ::operator new(size);
    // A freed block's first bytes serve as the list link, so blocks need no header; pooled blocks
    // stay on their thread's list.
    if (FreeFrame* frame = freeLists[c]) {
        freeLists[c] = frame->next;
        return frame;
    }
    return ::operator new(c* kGranule);
}

void FramePool::release(void* frame, std::size_t size) noexcept {
    std::size_t c = sizeClass(size);
    if (c >= kClasses) {
        ::operator delete(frame);
        return;
    }
    auto* f = static_cast<FreeFrame*>(frame);
    f->next = freeLists[c];
    freeLists[c] = f;
}

} // namespace lattiscope
