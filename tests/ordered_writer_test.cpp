// The ordered parallel writer: every file gets its blocks in order whatever
// order and number of threads make them, never more than its window held
// at once, and a failed block, a failed write or memory that runs out stops
// that file without hanging the others.
#include "output/ordered_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/pool.h"

using namespace hevrit;

namespace {

// Tasks in order on the calling thread.
const block_runner in_order{
    1, [](std::size_t tasks, const std::function<void(std::size_t, std::size_t)>& body) {
        for (std::size_t t = 0; t < tasks; ++t) body(t, 0);
    }};

// Tasks in reverse order on one thread: the writers come last.
const block_runner backwards{
    1, [](std::size_t tasks, const std::function<void(std::size_t, std::size_t)>& body) {
        for (std::size_t t = tasks; t-- > 0;) body(t, 0);
    }};

// Tasks taken in order by five threads of their own; the first exception
// stops the tasks not yet taken and is thrown again after the join, as the
// pool does.
const block_runner five_threads{
    5, [](std::size_t tasks, const std::function<void(std::size_t, std::size_t)>& body) {
        std::atomic<std::size_t> next{0};
        std::exception_ptr failure;
        std::mutex m;
        std::vector<std::thread> team;
        for (std::size_t w = 0; w < 5; ++w)
            team.emplace_back([&, w] {
                for (std::size_t t = next++; t < tasks; t = next++) {
                    try {
                        body(t, w);
                    } catch (...) {
                        const std::lock_guard<std::mutex> hold(m);
                        if (!failure) failure = std::current_exception();
                        next = tasks;
                    }
                }
            });
        for (std::thread& t : team) t.join();
        if (failure) std::rethrow_exception(failure);
    }};

// A file whose block b is the text "<id>:<b>;", made into a slot and
// appended to written in order. Counts the blocks made and not yet
// written, to check the window.
struct text_file {
    text_file(char id_, std::size_t blocks_, std::size_t window_)
        : id(id_), blocks(blocks_), window(window_) {}
    char id;
    std::size_t blocks;
    std::size_t window;
    std::size_t fail_make_at = SIZE_MAX;
    std::size_t fail_write_at = SIZE_MAX;
    std::size_t throw_at = SIZE_MAX;

    std::vector<std::string> slots;
    std::string written;
    std::atomic<std::size_t> held{0};
    std::atomic<std::size_t> most_held{0};

    static std::string block_text(char id, std::size_t b) {
        return std::string(1, id) + ":" + std::to_string(b) + ";";
    }
    std::string expected(std::size_t end) const {
        std::string s;
        for (std::size_t b = 0; b < end; ++b) s += block_text(id, b);
        return s;
    }
    ordered_blocks as_blocks() {
        slots.assign(window, {});
        ordered_blocks o;
        o.blocks = blocks;
        o.window = window;
        o.make = [this](std::size_t b, std::size_t slot, std::size_t) {
            if (b == throw_at) throw std::bad_alloc();
            if (b == fail_make_at) return false;
            slots[slot] = block_text(id, b);
            const std::size_t now = ++held;
            for (std::size_t m = most_held.load();
                 now > m && !most_held.compare_exchange_weak(m, now);) {
            }
            return true;
        };
        o.write = [this](std::size_t b, std::size_t slot) {
            --held;
            if (b == fail_write_at) return false;
            written += slots[slot];
            return true;
        };
        return o;
    }
};

struct runner_case {
    const char* name;
    const block_runner* run;
};

std::vector<runner_case> runners() {
    return {{"in order", &in_order}, {"backwards", &backwards}, {"five threads", &five_threads}};
}

}  // namespace

TEST(OrderedWriter, EveryFileGetsItsBlocksInOrderWithinItsWindow) {
    worker_pool pool(4);
    const block_runner on_pool = pool_runner(pool);
    std::vector<runner_case> all = runners();
    all.push_back({"pool of four", &on_pool});
    for (const runner_case& r : all) {
        // Files of one block, of fewer blocks than threads, of many blocks
        // through a narrow window, and one with no blocks at all.
        std::deque<text_file> files;
        files.emplace_back('a', 1, 4);
        files.emplace_back('b', 3, 2);
        files.emplace_back('c', 200, 3);
        files.emplace_back('d', 0, 1);
        std::vector<ordered_blocks> jobs;
        for (text_file& f : files) jobs.push_back(f.as_blocks());
        const std::vector<bool> complete = write_in_order(jobs, *r.run);
        ASSERT_EQ(complete.size(), files.size());
        for (std::size_t k = 0; k < files.size(); ++k) {
            EXPECT_TRUE(complete[k]) << r.name << " file " << files[k].id;
            EXPECT_EQ(files[k].written, files[k].expected(files[k].blocks))
                << r.name << " file " << files[k].id;
            EXPECT_LE(files[k].most_held.load(), files[k].window) << r.name;
        }
    }
}

TEST(OrderedWriter, AFailureStopsOnlyItsOwnFile) {
    for (const runner_case& r : runners()) {
        std::deque<text_file> files;
        files.emplace_back('a', 50, 4);
        files[0].fail_make_at = 17;
        files.emplace_back('b', 50, 4);
        files[1].fail_write_at = 9;
        files.emplace_back('c', 50, 4);
        std::vector<ordered_blocks> jobs;
        for (text_file& f : files) jobs.push_back(f.as_blocks());
        const std::vector<bool> complete = write_in_order(jobs, *r.run);
        EXPECT_FALSE(complete[0]) << r.name;
        EXPECT_FALSE(complete[1]) << r.name;
        EXPECT_TRUE(complete[2]) << r.name;
        // Nothing of a file is written after the block that failed.
        EXPECT_EQ(files[0].written, files[0].expected(17)) << r.name;
        EXPECT_EQ(files[1].written, files[1].expected(9)) << r.name;
        EXPECT_EQ(files[2].written, files[2].expected(50)) << r.name;
    }
}

TEST(OrderedWriter, MemoryThatRunsOutIsThrownOnceEveryTaskHasStopped) {
    worker_pool pool(6);
    const block_runner on_pool = pool_runner(pool);
    std::vector<runner_case> all = runners();
    all.push_back({"pool of six", &on_pool});
    for (const runner_case& r : all) {
        std::deque<text_file> files;
        files.emplace_back('a', 80, 2);
        files[0].throw_at = 33;
        files.emplace_back('b', 80, 2);
        std::vector<ordered_blocks> jobs;
        for (text_file& f : files) jobs.push_back(f.as_blocks());
        EXPECT_THROW(write_in_order(jobs, *r.run), std::bad_alloc) << r.name;
        // What was written of the failing file is some of its first 33
        // blocks, in order.
        const std::string before = files[0].expected(33);
        EXPECT_EQ(before.substr(0, files[0].written.size()), files[0].written) << r.name;
    }
}
