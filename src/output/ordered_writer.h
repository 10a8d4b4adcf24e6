// The one ordered parallel writer: files made of blocks, the blocks made on
// several threads at once and written to each file in block order by one
// task. Blocks are fixed by the file alone, so its bytes do not depend on
// the threads, on which thread made which block, or on the order in which
// the threads take them.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace hevrit {

// run(tasks, body) calls body(t, worker) for every t in [0, tasks),
// possibly on several threads, taking them in ascending order; worker, in
// [0, workers), is the thread's number, never the same for two tasks
// running at once.
struct block_runner {
    std::size_t workers = 1;
    std::function<void(std::size_t tasks,
                       const std::function<void(std::size_t task, std::size_t worker)>& body)>
        run;
};

class worker_pool;

// The runner over the pool's threads, with their worker numbers.
block_runner pool_runner(worker_pool& pool);

// One file as blocks. Block b is made into slot b mod window, and the slot
// is not made into again before block b is written; so at most window
// blocks are held at once.
struct ordered_blocks {
    std::size_t blocks = 0;
    std::size_t window = 1;
    // Makes block b into slot on the thread numbered worker; false when it
    // could not (the file is then abandoned). May be called for different
    // blocks at once; may throw (memory that runs out).
    std::function<bool(std::size_t block, std::size_t slot, std::size_t worker)> make;
    // Writes made block b from slot; called for one block at a time, in
    // block order. False when the file failed: no more blocks are made or
    // written.
    std::function<bool(std::size_t block, std::size_t slot)> write;
};

// Makes and writes the blocks of every file in one run of the runner:
// one writing task per file, which also makes whatever block nobody else
// has taken yet, so any order of the tasks, one thread alone included,
// ends. Returns, per file, whether every block was made and written. An
// exception from make is thrown again once every task has stopped.
std::vector<bool> write_in_order(std::span<ordered_blocks> files, const block_runner& run);

}  // namespace hevrit
