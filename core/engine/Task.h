#pragma once

#include <coroutine>
#include <cstddef>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace lattiscope {

// Coroutine frames (and the pages of a run's values) come from per-size free lists: graph runs
// make and drop them at the rate of their steps, and the general-purpose allocator would
// dominate a step's cost.
class FramePool {
public:
    static void* allocate(std::size_t size);
    static void release(void* frame, std::size_t size) noexcept;
};

namespace detail {

// Where a suspended frame sits in its branch: the frame of ours awaiting it, up to the branch's
// top. A top nobody owns (a branch started without waiting for it) knows its own handle, so a
// branch waiting for what can never come can be ended from below.
struct FrameLink {
    FrameLink* awaiter = nullptr;
    std::coroutine_handle<> unownedTop;
    // Set on a graph run's own frames: whether that run was cancelled, so a wait anywhere
    // below them ends the run instead of going on.
    const bool* runCancelled = nullptr;

    // Records the frame awaiting this one, when it is one of ours.
    template <typename P> void awaitedBy(std::coroutine_handle<P> frame) noexcept {
        if constexpr (std::is_base_of_v<FrameLink, P>) awaiter = &frame.promise();
    }
};

// Ends the branch the waiting frame belongs to: a branch nobody owns is destroyed, top first;
// one with an owner stays suspended until its owner lets go of it.
void abandonBranch(FrameLink& waiting) noexcept;

// Raises RunCancelled when a run the frame works for was cancelled; called as a wait ends.
void throwIfRunCancelled(const FrameLink& resumed);

// Marks the awaiting frame as one of a run's, whose cancelled flag is given; never suspends.
struct BelongToRun {
    const bool* cancelled;
    bool await_ready() const noexcept { return false; }
    template <typename P> bool await_suspend(std::coroutine_handle<P> frame) const noexcept {
        frame.promise().runCancelled = cancelled;
        return false;
    }
    void await_resume() const noexcept {}
};

struct PromiseBase : FrameLink {
    std::coroutine_handle<> continuation;
    std::exception_ptr error;

    static void* operator new(std::size_t size) { return FramePool::allocate(size); }
    static void operator delete(void* frame, std::size_t size) noexcept {
        FramePool::release(frame, size);
    }

    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <typename P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> done) noexcept {
            auto next = done.promise().continuation;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }
};

} // namespace detail

// A lazily started coroutine on the main thread. Awaiting it starts it and resumes the
// awaiter when it ends (symmetric transfer, so long synchronous chains keep the stack flat);
// its error is raised in the awaiter.
template <typename T = void> class [[nodiscard]] Task {
public:
    struct promise_type : detail::PromiseBase {
        std::optional<T> value;
        Task get_return_object() {
            return Task(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        template <typename U> void return_value(U&& v) { value.emplace(std::forward<U>(v)); }
    };

    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    ~Task() {
        if (handle_) handle_.destroy();
    }

    bool await_ready() const noexcept { return false; }
    template <typename P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> awaiter) noexcept {
        handle_.promise().continuation = awaiter;
        handle_.promise().awaitedBy(awaiter);
        return handle_;
    }
    T await_resume() {
        auto& p = handle_.promise();
        if (p.error) std::rethrow_exception(p.error);
        return std::move(*p.value);
    }

private:
    explicit Task(std::coroutine_handle<promise_type> h) : handle_(h) {}
    std::coroutine_handle<promise_type> handle_;
};

// Work that finished before anyone awaited it (a graph step that did not need to wait) is
// a task without a coroutine: awaiting it goes on at once, or raises the error it ended with.
template <> class [[nodiscard]] Task<void> {
public:
    struct promise_type : detail::PromiseBase {
        Task get_return_object() {
            return Task(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        void return_void() noexcept {}
    };

    static Task done() { return Task(nullptr); }
    static Task failed(std::exception_ptr error) {
        Task task(nullptr);
        task.error_ = std::move(error);
        return task;
    }

    Task(Task&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, nullptr);
            error_ = std::move(other.error_);
        }
        return *this;
    }
    ~Task() {
        if (handle_) handle_.destroy();
    }

    bool await_ready() const noexcept { return !handle_; }
    template <typename P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> awaiter) noexcept {
        handle_.promise().continuation = awaiter;
        handle_.promise().awaitedBy(awaiter);
        return handle_;
    }
    void await_resume() {
        const std::exception_ptr& error = handle_ ? handle_.promise().error : error_;
        if (error) std::rethrow_exception(error);
    }

private:
    explicit Task(std::coroutine_handle<promise_type> h) : handle_(h) {}
    std::coroutine_handle<promise_type> handle_;
    std::exception_ptr error_; // of a task that ended before it was awaited
};

} // namespace lattiscope
