// The pool's threads wait for a job, take blocks from a shared counter
// until none is left, and report back; the caller takes blocks too.
#include "core/pool.h"

#include <algorithm>
#include <system_error>

namespace hevrit {

worker_pool::worker_pool(int threads) {
    if (threads > 0) {
        limit_ = static_cast<std::size_t>(threads);
    } else {
        const unsigned cores = std::thread::hardware_concurrency();
        limit_ = cores > 0 ? cores : 1;
    }
}

void worker_pool::grow(std::size_t helpers) {
    while (!exhausted_ && helpers_.size() < helpers) {
        try {
            helpers_.emplace_back([this] { helper_loop(); });
        } catch (const std::system_error&) {
            // No more threads to be had: the ones started share the work.
            exhausted_ = true;
        }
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

void worker_pool::drain() {
    for (;;) {
        std::size_t b = 0;
        {
            std::lock_guard lock(mutex_);
            if (next_ >= blocks_) return;
            b = next_++;
        }
        try {
            call_(body_, b);
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!failure_) failure_ = std::current_exception();
            next_ = blocks_;  // the blocks not yet taken are not started
        }
    }
}

void worker_pool::helper_loop() {
    std::size_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || (busy_ && job_ != seen && joiners_ > 0); });
            if (stopping_) return;
            seen = job_;
            --joiners_;
            ++working_;
        }
        drain();
        {
            std::lock_guard lock(mutex_);
            --working_;
        }
        done_.notify_all();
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
        for (std::size_t b = 0; b < blocks; ++b) call(body, b);
        return;
    }
    grow(threads - 1);
    {
        std::lock_guard lock(mutex_);
        busy_ = true;
        ++job_;
        joiners_ = threads - 1;
        blocks_ = blocks;
        next_ = 0;
        body_ = body;
        call_ = call;
        failure_ = nullptr;
    }
    wake_.notify_all();
    drain();
    std::exception_ptr failure;
    {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return working_ == 0 && next_ >= blocks_; });
        busy_ = false;
        failure = failure_;
        failure_ = nullptr;
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace hevrit
