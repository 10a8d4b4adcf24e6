// The worker threads of a run: how many there are, and the sharing out of a
// fixed list of independent blocks among them. Blocks are fixed by the work,
// never by the thread count, so a result assembled block by block in block
// order is the same for any number of threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

// run_params.threads, with 0 meaning one per available core; at least 1.
int worker_count();

// Calls body(b) once for every block b in [0, blocks), spread over at most
// worker_count() threads (the caller's among them). Returns when every block
// is done. body must not touch what another block touches.
template <class Body>
void for_each_block(std::size_t blocks, Body&& body) {
    const auto workers = static_cast<std::size_t>(worker_count());
    if (workers <= 1 || blocks <= 1) {
        for (std::size_t b = 0; b < blocks; ++b) body(b);
        return;
    }
    std::atomic<std::size_t> next{0};
    auto drain = [&] {
        for (std::size_t b = next.fetch_add(1); b < blocks; b = next.fetch_add(1)) body(b);
    };
    const std::size_t helpers = (workers < blocks ? workers : blocks) - 1;
    {
        std::vector<std::jthread> team;
        team.reserve(helpers);
        try {
            for (std::size_t t = 0; t < helpers; ++t) team.emplace_back(drain);
        } catch (const std::system_error&) {
            // No more threads to be had: the ones started and this one
            // share the rest of the blocks.
        }
        drain();
    }  // the jthreads join here
}

// Block count of a range of count items cut into pieces of size items; the
// last piece may be shorter.
inline std::size_t block_count(std::size_t count, std::size_t size) {
    return (count + size - 1) / size;
}
