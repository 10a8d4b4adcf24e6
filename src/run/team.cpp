// The kept team: workers sleep between rounds and join each new one.
#include "run/team.h"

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

void worker_team::work() {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        wake_.wait(hold, [&] { return stop_ || round_ != seen; });
        if (stop_) return;
        // A worker that wakes late joins the round in force then; the
        // caller waits for every worker inside a round before it changes
        // the round's task list.
        seen = round_;
        ++busy_;
        hold.unlock();
        drain();
        hold.lock();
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
    }
    wake_.notify_all();
    drain();
    // Every task is taken; wait for the workers still running theirs.
    std::unique_lock<std::mutex> hold(lock_);
    idle_.wait(hold, [&] { return busy_ == 0; });
}
