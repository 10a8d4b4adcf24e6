// The worker numbers the pool hands to the blocks: the ground on which the
// stages give each worker scratch of its own. A number shared by two blocks
// running at once would let them write over each other's buffers.
#include "core/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace hevrit;

namespace {

// Runs a job of many short blocks and records, for every block, whether its
// worker number was in range and held by no other block at that moment.
struct worker_check {
    explicit worker_check(std::size_t workers) : busy(workers) {}

    void enter(std::size_t worker) {
        if (worker >= busy.size()) {
            out_of_range.store(true);
            return;
        }
        if (busy[worker].exchange(true)) shared.store(true);
        // Long enough for the other threads to be inside blocks too.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    void leave(std::size_t worker) {
        if (worker < busy.size()) busy[worker].store(false);
    }

    std::vector<std::atomic<bool>> busy;
    std::atomic<bool> out_of_range{false};
    std::atomic<bool> shared{false};
};

}  // namespace

TEST(WorkerPool, GivesEveryRunningBlockAWorkerOfItsOwn) {
    for (const int threads : {1, 2, 5}) {
        worker_pool pool(threads);
        worker_check check(static_cast<std::size_t>(pool.size()));
        std::vector<int> done(200, 0);
        std::atomic<std::size_t> used_mask{0};
        pool.for_each_block_on_workers(done.size(), [&](std::size_t b, std::size_t w) {
            check.enter(w);
            ++done[b];
            if (w < 64) used_mask.fetch_or(std::size_t{1} << w);
            check.leave(w);
        });
        EXPECT_FALSE(check.out_of_range.load()) << threads;
        EXPECT_FALSE(check.shared.load()) << threads;
        for (const int d : done) ASSERT_EQ(d, 1) << threads;
        // The caller's own thread is worker 0 and takes blocks too.
        EXPECT_NE(used_mask.load() & 1u, 0u) << threads;
    }
}

TEST(WorkerPool, ANestedJobRunsAsTheWorkerOfItsBlock) {
    worker_pool pool(4);
    worker_check check(static_cast<std::size_t>(pool.size()));
    std::atomic<bool> other_worker{false};
    pool.for_each_block_on_workers(40, [&](std::size_t, std::size_t outer) {
        pool.for_each_block_on_workers(3, [&](std::size_t, std::size_t inner) {
            if (inner != outer) other_worker.store(true);
            check.enter(inner);
            check.leave(inner);
        });
    });
    EXPECT_FALSE(other_worker.load());
    EXPECT_FALSE(check.out_of_range.load());
    EXPECT_FALSE(check.shared.load());
}
