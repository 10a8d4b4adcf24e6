// Stage fractions: the names, the stage's lifetime and the reporter thread.
#include "core/progress.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "core/progress_counters.h"

namespace hevrit {

// Turns work counted by running stages into listener calls made from one reporter thread. A
// stage_progress begins its stage on the sink's counters and adds through a meter to an atomic,
// without a lock. Beginnings and endings are queued as events under mutex_; report() swaps the
// queue out, delivers it unlocked, then samples the counters when an interval has passed. The
// listener is held by reference, so it must outlive the reporter.
const char* progress_stage_name(progress_stage stage) {
    static const char* const names[progress_stage_count] = {
        "band fill", "transform", "erosion", "craters", "save", "pictures", "tiles", "masks"};
    const int k = static_cast<int>(stage);
    return k >= 0 && k < progress_stage_count ? names[k] : "stage";
}

stage_progress::stage_progress(progress_sink& sink, progress_stage stage, std::uint64_t total)
    : stage_(stage), exceptions_(std::uncaught_exceptions()) {
    // Returning here leaves counters_ null, so the destructor queues no ending for a stage that
    // never began.
    if (total == 0) return;
    counters_ = sink.counters();
    if (counters_) meter_ = counters_->begin(stage, total);
}

stage_progress::~stage_progress() {
    // A count equal to the one at construction means a normal exit. Comparing counts, not testing
    // for zero, keeps a stage run inside a destructor during unwinding complete: 1 then, 1 now.
    if (counters_) counters_->end(stage_, std::uncaught_exceptions() == exceptions_);
}

progress_counters::progress_counters(progress_listener& listener,
                                     std::chrono::milliseconds interval)
    : listener_(listener), interval_(interval) {
    events_.reserve(4 * progress_stage_count);
    try {
        reporter_ = std::thread([this] { report(); });
    } catch (const std::system_error&) {
        // No thread: the stages count nothing and the run goes on.
    }
}

progress_counters::~progress_counters() {
    stop();
}

stage_meter progress_counters::begin(progress_stage stage, std::uint64_t total) {
    const auto k = static_cast<std::size_t>(stage);
    if (!reporter_.joinable() || k >= done_.size()) return {};
    done_[k].store(0, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (stopping_) return {};
        total_[k] = total;
        events_.push_back({stage, true, 0, total});
    }
    wake_.notify_one();
    return stage_meter(&done_[k]);
}

void progress_counters::end(progress_stage stage, bool complete) {
    const auto k = static_cast<std::size_t>(stage);
    if (!reporter_.joinable() || k >= done_.size()) return;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (stopping_) return;
        const std::uint64_t total = total_[k];
        // A complete stage ends at total even if its meter fell short; an interrupted one is
        // capped, so 105 counted of 100 gives 100.
        const std::uint64_t done =
            complete ? total : std::min(total, done_[k].load(std::memory_order_relaxed));
        events_.push_back({stage, false, done, total});
    }
    wake_.notify_one();
}

void progress_counters::stop() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    // A thread cannot join itself, so a stop() made from within a listener call only sets the flag
    // and leaves the join to a later call.
    if (reporter_.joinable() && reporter_.get_id() != std::this_thread::get_id()) reporter_.join();
}

void progress_counters::deliver(progress_stage stage, std::uint64_t done, std::uint64_t total,
                                bool ended) {
    // Only the reporter thread touches broken_, so it needs no lock.
    if (broken_) return;
    try {
        listener_.fraction(stage, done, total, ended);
    } catch (...) {
        broken_ = true;
    }
}

void progress_counters::report() {
    using clock = std::chrono::steady_clock;
    struct seen {
        bool running = false;
        std::uint64_t total = 0;
        std::uint64_t last = 0;  // the last done delivered
    };
    std::array<seen, progress_stage_count> stages{};
    std::vector<event> taken;
    taken.reserve(events_.capacity());
    clock::time_point sampled = clock::now();
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        wake_.wait_until(hold, sampled + interval_, [&] { return stopping_ || !events_.empty(); });
        taken.swap(events_);
        // Read under the same lock as the swap: begin() and end() queue nothing once stopping_ is
        // set, so this batch is the last.
        const bool last_round = stopping_;
        hold.unlock();
        for (const event& e : taken) {
            seen& s = stages[static_cast<std::size_t>(e.stage)];
            if (e.begins) {
                s = seen{true, e.total, 0};
                deliver(e.stage, 0, e.total, false);
            } else if (s.running) {
                s.running = false;
                // Keeps the fraction from falling: with 40 already delivered, an ending at 35 is
                // reported as 40.
                deliver(e.stage, std::max(e.done, s.last), s.total, true);
            }
        }
        taken.clear();
        const clock::time_point now = clock::now();
        if (!last_round && now - sampled >= interval_) {
            // Moves on even when no stage runs, or the next wait's deadline would already be past
            // and the loop would spin. Rounds woken early by an event leave it alone, so events
            // don't postpone sampling.
            sampled = now;
            bool running = false;
            for (std::size_t k = 0; k < stages.size(); ++k) {
                seen& s = stages[k];
                if (!s.running) continue;
                running = true;
                // A stage begun again since this round's events were taken
                // has its counter reset: only a rise is reported.
                const std::uint64_t d = std::min(s.total, done_[k].load(std::memory_order_relaxed));
                // Both bounds are strict because 0 went out with the beginning and total is left
                // to the ending.
                if (d > s.last && d < s.total) {
                    s.last = d;
                    deliver(static_cast<progress_stage>(k), d, s.total, false);
                }
            }
            if (running && !broken_) {
                try {
                    listener_.tick();
                } catch (...) {
                    broken_ = true;
                }
            }
        }
        hold.lock();
        if (last_round && events_.empty()) return;
    }
}

}  // namespace hevrit
