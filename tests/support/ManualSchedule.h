#pragma once

#include "core/engine/Schedule.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace lattiscope::testing {

// A clock the test moves by hand: it records each scheduled wait and runs it on demand.
// Meanwhile retry waits have their nominal length, without jitter.
struct ManualSchedule {
    ExactJitter exactJitter;
    struct Wait {
        std::chrono::milliseconds delay;
        std::function<void()> run;
        bool cancelled = false;
    };
    std::vector<std::shared_ptr<Wait>> waits;

    ScheduleFn fn() {
        return [this](std::chrono::milliseconds delay, std::function<void()> run) {
            auto wait = std::make_shared<Wait>(Wait{delay, std::move(run)});
            waits.push_back(wait);
            return Subscription([wait] { wait->cancelled = true; });
        };
    }
    void runLast() {
        auto wait = waits.back();
        ASSERT_FALSE(wait->cancelled);
        wait->run();
    }
    std::vector<int64_t> delays() const {
        std::vector<int64_t> ms;
        for (const auto& w : waits)
            ms.push_back(w->delay.count());
        return ms;
    }
    // Waits neither cancelled nor run yet.
    size_t pending() const {
        return size_t(std::count_if(waits.begin(), waits.end(),
                                    [](const auto& w) { return !w->cancelled && w->run; }));
    }
    // Runs the waits pending now, as if their time had come, but not those they schedule (a
    // heartbeat that schedules the next one); returns their delays.
    std::vector<int64_t> runDue() {
        std::vector<std::shared_ptr<Wait>> due;
        for (const auto& wait : waits)
            if (!wait->cancelled && wait->run) due.push_back(wait);
        std::vector<int64_t> ran;
        for (const auto& wait : due) {
            if (wait->cancelled || !wait->run) continue; // an earlier one cancelled it
            ran.push_back(wait->delay.count());
            std::exchange(wait->run, nullptr)();
        }
        return ran;
    }
    // Runs every pending wait, as if its time had come; returns their delays.
    std::vector<int64_t> runPending() {
        std::vector<int64_t> ran;
        for (size_t i = 0; i < waits.size(); ++i) {
            auto wait = waits[i];
            if (wait->cancelled || !wait->run) continue;
            ran.push_back(wait->delay.count());
            std::exchange(wait->run, nullptr)();
        }
        return ran;
    }
};

} // namespace lattiscope::testing
