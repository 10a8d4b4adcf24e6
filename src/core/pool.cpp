// The pool's threads wait for a job, take blocks from a shared counter
// until none is left, and report back; the caller takes blocks too. Jobs of
// one stage can follow each other within microseconds, far sooner than a
// sleeping thread wakes, so a thread that runs out of work looks for a
// while before it sleeps.
#include "core/pool.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace hevrit {

namespace {

// Spins, then yields, until ready() or about 200 microseconds have passed.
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

worker_pool::worker_pool(int threads) {
    if (threads > 0) {
        limit_ = static_cast<std::size_t>(threads);
    } else {
        const unsigned cores = std::thread::hardware_concurrency();
        limit_ = cores > 0 ? cores : 1;
    }
}

worker_pool::~worker_pool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : helpers_) t.join();
}

void worker_pool::grow(std::size_t helpers) {
    while (!exhausted_ && helpers_.size() < helpers) {
        try {
            // Helper k is worker k + 1; the caller is worker 0.
            const std::size_t worker = helpers_.size() + 1;
            helpers_.emplace_back([this, worker] { helper_loop(worker); });
        } catch (const std::system_error&) {
            // No more threads to be had: the ones started share the work.
            exhausted_ = true;
        }
    }
}

std::size_t worker_pool::worker_of_this_thread() const {
    // Helpers are started only between jobs, so the list holds still while
    // a block runs.
    const std::thread::id self = std::this_thread::get_id();
    for (std::size_t k = 0; k < helpers_.size(); ++k)
        if (helpers_[k].get_id() == self) return k + 1;
    return 0;
}

void worker_pool::drain(std::size_t worker) {
    for (std::size_t b = next_.fetch_add(1); b < blocks_; b = next_.fetch_add(1)) {
        try {
            call_(body_, b, worker);
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!failure_) failure_ = std::current_exception();
            next_.store(blocks_);  // the blocks not yet taken are not started
        }
    }
}

void worker_pool::helper_loop(std::size_t worker) {
    std::size_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!stopping_ && job_ == seen) {
            lock.unlock();
            look_before_sleeping(
                [&] { return job_posted_.load(std::memory_order_acquire) != seen; });
            lock.lock();
        }
        wake_.wait(lock, [&] { return stopping_ || (busy_ && job_ != seen); });
        if (stopping_) return;
        seen = job_;
        // A job that wants fewer threads than have woken leaves the rest
        // waiting for the next.
        if (joiners_ == 0) continue;
        --joiners_;
        ++working_;
        working_posted_.store(working_, std::memory_order_release);
        lock.unlock();
        drain(worker);
        lock.lock();
        --working_;
        working_posted_.store(working_, std::memory_order_release);
        if (working_ == 0) done_.notify_all();
    }
}

void worker_pool::run(std::size_t blocks, void* body, block_fn call, int max_threads) {
    bool nested = false;
    {
        std::lock_guard lock(mutex_);
        nested = busy_;
    }
    std::size_t threads = limit_;
    if (max_threads > 0) threads = std::min(threads, static_cast<std::size_t>(max_threads));
    threads = std::min(threads, blocks);
    if (nested || threads <= 1) {
        const std::size_t worker = nested ? worker_of_this_thread() : 0;
        for (std::size_t b = 0; b < blocks; ++b) call(body, b, worker);
        return;
    }
    grow(threads - 1);
    {
        std::lock_guard lock(mutex_);
        busy_ = true;
        ++job_;
        joiners_ = threads - 1;
        blocks_ = blocks;
        next_.store(0);
        body_ = body;
        call_ = call;
        failure_ = nullptr;
        job_posted_.store(job_, std::memory_order_release);
    }
    wake_.notify_all();
    drain(0);
    // Every block is taken; wait for the helpers still running theirs.
    look_before_sleeping([&] { return working_posted_.load(std::memory_order_acquire) == 0; });
    std::exception_ptr failure;
    {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return working_ == 0; });
        busy_ = false;
        failure = failure_;
        failure_ = nullptr;
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace hevrit
