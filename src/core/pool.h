// The worker threads of a run: one pool, started once and handed to every
// stage that shares out work. Work is a fixed list of independent blocks,
// fixed by the work and never by the thread count, so a result assembled
// block by block in block order is the same for any number of threads. An
// exception thrown by a block (memory that runs out) stops the remaining
// blocks and is thrown again in the caller once every thread has stopped.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace hevrit {

class worker_pool {
   public:
    // threads workers in all, the caller's own thread among them; 0 means one
    // per available core. A job never uses more threads than it has blocks,
    // and threads are started when a job first needs them; fewer are started
    // when the system has no more to give. The results are the same.
    explicit worker_pool(int threads = 1);
    ~worker_pool();
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;

    // The most threads a job may use, the caller's included.
    int size() const { return static_cast<int>(limit_); }

    // Calls body(b) once for every block b in [0, blocks) and returns when
    // every block is done, on at most max_threads threads (0: size()). body
    // must not touch what another block touches. A call from inside a block
    // runs its blocks in order on that thread.
    template <class Body>
    void for_each_block(std::size_t blocks, Body&& body, int max_threads = 0) {
        for_each_block_on_workers(
            blocks, [&body](std::size_t b, std::size_t) { body(b); }, max_threads);
    }

    // The same, calling body(b, worker) with the number of the thread that
    // runs the block: in [0, size()), the caller's own thread 0, and never
    // the same for two blocks running at once. So the caller can hand each
    // worker scratch of its own, in a vector of size() slots that lives as
    // long as the call. The pool is used by one thread at a time (and the
    // blocks of its jobs).
    template <class Body>
    void for_each_block_on_workers(std::size_t blocks, Body&& body, int max_threads = 0) {
        using fn = std::remove_reference_t<Body>;
        run(
            blocks, const_cast<void*>(static_cast<const void*>(&body)),
            [](void* b, std::size_t i, std::size_t w) { (*static_cast<fn*>(b))(i, w); },
            max_threads);
    }

   private:
    using block_fn = void (*)(void*, std::size_t, std::size_t);
    void run(std::size_t blocks, void* body, block_fn call, int max_threads);
    // Takes blocks of the current job until none is left, as worker.
    void drain(std::size_t worker);
    void helper_loop(std::size_t worker);
    // The worker number of the calling thread, inside a block of a job.
    std::size_t worker_of_this_thread() const;

    void grow(std::size_t helpers);  // starts helpers up to this many

    std::size_t limit_ = 1;   // threads a job may use, the caller's included
    bool exhausted_ = false;  // the system would give no more threads
    std::vector<std::thread> helpers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    bool busy_ = false;        // a job is being shared out
    bool stopping_ = false;    // the pool is being destroyed
    std::size_t job_ = 0;      // counts jobs, so a helper joins each once
    std::size_t joiners_ = 0;  // helpers that may still join the current job
    std::size_t working_ = 0;  // helpers inside the current job
    // job_ and working_ as last published, for a look without the lock.
    std::atomic<std::size_t> job_posted_{0};
    std::atomic<std::size_t> working_posted_{0};
    std::size_t blocks_ = 0;
    std::atomic<std::size_t> next_{0};  // the next block to take
    void* body_ = nullptr;
    block_fn call_ = nullptr;
    std::exception_ptr failure_;
};

// Block count of a range of count items cut into pieces of size items; the
// last piece may be shorter.
inline std::size_t block_count(std::size_t count, std::size_t size) {
    return (count + size - 1) / size;
}

}  // namespace hevrit
