// The kept team: workers sleep between rounds and join each new one.
#include "run/team.h"

#include <chrono>
#include <system_error>

worker_team::worker_team(int workers) {
    if (workers <= 1) return;
    threads_.reserve(static_cast<std::size_t>(workers - 1));
    try {
        for (int t = 1; t < workers; ++t) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // No more threads to be had: the ones started and the caller's
        // share every round.
    }
}

worker_team::~worker_team() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void worker_team::drain() {
    for (std::size_t t = next_.fetch_add(1); t < tasks_; t = next_.fetch_add(1)) fn_(ctx_, t);
}

namespace {

// Rounds of one stage follow each other within microseconds, far sooner
// than a sleeping thread wakes: a thread that runs out of work looks for a
// while before it sleeps.
template <class Ready>
void look_before_sleeping(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
    while (!ready()) {
        for (int i = 0; i < 64; ++i)
            if (ready()) return;
        if (std::chrono::steady_clock::now() > until) return;
        std::this_thread::yield();
    }
}

}  // namespace

void worker_team::work() {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        if (!stop_ && round_ == seen) {
            hold.unlock();
            look_before_sleeping([&] { return round_seen_.load(std::memory_order_relaxed) != seen; });
            hold.lock();
        }
        wake_.wait(hold, [&] { return stop_ || round_ != seen; });
        if (stop_) return;
        // A worker that wakes late joins the round in force then; the
        // caller waits for every worker inside a round before it changes
        // the round's task list.
        seen = round_;
        ++busy_;
        busy_seen_.store(busy_, std::memory_order_relaxed);
        hold.unlock();
        drain();
        hold.lock();
        busy_seen_.store(busy_ - 1, std::memory_order_relaxed);
        if (--busy_ == 0) idle_.notify_one();
    }
}

void worker_team::run_round(std::size_t tasks, task_fn fn, void* ctx) {
    {
        // A worker that slept through the last round may still join it
        // late: let it leave before the task list changes under it.
        std::unique_lock<std::mutex> hold(lock_);
        idle_.wait(hold, [&] { return busy_ == 0; });
        fn_ = fn;
        ctx_ = ctx;
        tasks_ = tasks;
        next_.store(0);
        ++round_;
        round_seen_.store(round_, std::memory_order_relaxed);
    }
    wake_.notify_all();
    drain();
    // Every task is taken; wait for the workers still running theirs.
    look_before_sleeping([&] { return busy_seen_.load(std::memory_order_relaxed) == 0; });
    std::unique_lock<std::mutex> hold(lock_);
    idle_.wait(hold, [&] { return busy_ == 0; });
}
