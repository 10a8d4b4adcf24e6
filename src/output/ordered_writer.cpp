// The ordered parallel writer. One run of the runner holds, for F files,
// F writing tasks first and then one making task per block of every file.
// Each writer writes its file's blocks in order; a block is made by
// whichever task claims it first: its own making task, or the writer when
// it comes to a block nobody has taken. A maker whose slot still holds a
// block not yet written waits for the writer, or, while that writer has not
// started (a runner that does not take the writers first), leaves the block
// to it.
#include "output/ordered_writer.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "core/pool.h"

namespace hevrit {

block_runner pool_runner(worker_pool& pool) {
    return {static_cast<std::size_t>(pool.size()),
            [&pool](std::size_t tasks, const std::function<void(std::size_t, std::size_t)>& body) {
                pool.for_each_block_on_workers(tasks, body);
            }};
}

namespace {

enum : int { free_block = 0, claimed = 1, made = 2 };

// The shared state of one file's blocks.
struct file_run {
    ordered_blocks* f = nullptr;
    std::unique_ptr<std::atomic<int>[]> state;
    std::unique_ptr<bool[]> ok;  // per slot: the block in it was made
    std::atomic<std::size_t> written{0};
    std::atomic<bool> writing{false};
    std::atomic<bool> stop{false};  // a block failed or the file did: make no more
    bool complete = true;

    void finish_block(std::size_t b) {
        state[b].store(made);
        state[b].notify_all();
    }
    bool claim(std::size_t b) {
        int expected = free_block;
        return state[b].compare_exchange_strong(expected, claimed);
    }
    // Makes claimed block b on worker, unless it is given back.
    void make(std::size_t b, std::size_t worker) {
        const std::size_t window = f->window;
        for (std::size_t w = written.load(); w + window <= b; w = written.load()) {
            if (!writing.load()) {
                state[b].store(free_block);
                state[b].notify_all();
                return;
            }
            written.wait(w);
        }
        const std::size_t slot = b % window;
        try {
            ok[slot] = !stop.load() && f->make(b, slot, worker);
        } catch (...) {
            // Memory that ran out: the writer must still see the block done.
            ok[slot] = false;
            stop.store(true);
            finish_block(b);
            throw;
        }
        finish_block(b);
    }
    void write_all(std::size_t worker) {
        for (std::size_t b = 0; b < f->blocks; ++b) {
            // Block b's slot is free now, so a claim made here always makes.
            for (int s = state[b].load(); s != made; s = state[b].load()) {
                if (s == free_block && claim(b)) {
                    make(b, worker);
                    break;
                }
                if (s == claimed) state[b].wait(claimed);
            }
            const std::size_t slot = b % f->window;
            if (stop.load() || !ok[slot] || !f->write(b, slot)) {
                complete = false;
                stop.store(true);
            }
            written.store(b + 1);
            written.notify_all();
        }
    }
};

}  // namespace

std::vector<bool> write_in_order(std::span<ordered_blocks> files, const block_runner& run) {
    std::vector<file_run> runs(files.size());
    // The first task of each file's makers, after the writers.
    std::vector<std::size_t> first_task(files.size() + 1);
    first_task[0] = files.size();
    for (std::size_t k = 0; k < files.size(); ++k) {
        file_run& r = runs[k];
        r.f = &files[k];
        r.f->window = std::max<std::size_t>(1, std::min(r.f->window, r.f->blocks));
        r.state.reset(new std::atomic<int>[r.f->blocks]);
        for (std::size_t b = 0; b < r.f->blocks; ++b) r.state[b].store(free_block);
        r.ok.reset(new bool[r.f->window]());
        first_task[k + 1] = first_task[k] + r.f->blocks;
    }
    run.run(first_task.back(), [&](std::size_t task, std::size_t worker) {
        if (task >= files.size()) {
            const auto k = static_cast<std::size_t>(
                std::upper_bound(first_task.begin(), first_task.end(), task) - first_task.begin() -
                1);
            const std::size_t b = task - first_task[k];
            if (runs[k].claim(b)) runs[k].make(b, worker);
            return;
        }
        file_run& r = runs[task];
        r.writing.store(true);
        r.written.notify_all();
        try {
            r.write_all(worker);
        } catch (...) {
            // Memory that ran out in a block the writer made: release the
            // makers waiting for it before the runner passes the failure on.
            r.stop.store(true);
            r.complete = false;
            r.written.store(r.f->blocks);
            r.written.notify_all();
            throw;
        }
    });
    std::vector<bool> complete(files.size());
    for (std::size_t k = 0; k < files.size(); ++k) complete[k] = runs[k].complete;
    return complete;
}

}  // namespace hevrit
