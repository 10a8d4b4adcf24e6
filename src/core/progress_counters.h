// The counters the stages of a run count their work into, and the reporter
// thread that samples them for whoever watches (the program's bar, an
// embedder's callback). The stages only ever add to an atomic counter and
// queue a few events; every call to the listener comes from the reporter,
// so a listener that is slow, or throws, never holds up a worker.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "core/progress.h"

namespace hevrit {

class progress_listener {
   public:
    virtual ~progress_listener() = default;
    // A stage's fraction, one call at a time on the reporter thread: done 0
    // when it begins; done rising, 0 < done < total, at most once per
    // interval while it runs; and last, with ended set, total (or where an
    // exception stopped it, which may repeat the value before). total is
    // the same in every call of a stage.
    virtual void fraction(progress_stage stage, std::uint64_t done, std::uint64_t total,
                          bool ended) = 0;
    // Once per interval while a stage runs, after that interval's
    // fractions: for a display that redraws its clock.
    virtual void tick() {}
};

class progress_counters {
   public:
    // Starts the reporter; without a thread to be had nothing is reported.
    progress_counters(progress_listener& listener, std::chrono::milliseconds interval);
    // stop().
    ~progress_counters();
    progress_counters(const progress_counters&) = delete;
    progress_counters& operator=(const progress_counters&) = delete;

    // A stage of total units (at least 1) begins; its meter counts its
    // work. A stage runs at most once at a time (stages of different kinds
    // may overlap).
    stage_meter begin(progress_stage stage, std::uint64_t total);
    // The stage ends: at total when complete, else where its meter stands.
    void end(progress_stage stage, bool complete);
    // Delivers what the stages reported so far, stops the reporter and
    // returns once its last call to the listener has returned. Nothing is
    // reported afterwards.
    void stop();

   private:
    struct event {
        progress_stage stage;
        bool begins;
        std::uint64_t done;
        std::uint64_t total;
    };
    void report();
    void deliver(progress_stage stage, std::uint64_t done, std::uint64_t total, bool ended);

    progress_listener& listener_;
    std::chrono::milliseconds interval_;
    std::array<std::atomic<std::uint64_t>, progress_stage_count> done_{};
    std::array<std::uint64_t, progress_stage_count> total_{};  // under mutex_
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<event> events_;
    bool stopping_ = false;
    bool broken_ = false;  // the listener threw: it is not called again
    std::thread reporter_;
};

}  // namespace hevrit
