// A team of worker threads kept for the length of a stage that shares out
// many short rounds of work: starting threads costs about half a
// millisecond per round on a machine with many cores, more than a round of
// small tasks takes. Each round is a fixed list of independent tasks; which
// thread runs which task changes nothing that the tasks compute.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class worker_team {
   public:
    // Starts workers - 1 threads besides the caller's, or as many of them as
    // can be had; workers <= 1 starts none.
    explicit worker_team(int workers);
    ~worker_team();
    worker_team(const worker_team&) = delete;
    worker_team& operator=(const worker_team&) = delete;

    // Threads that take part in a round, the caller's included.
    int size() const { return static_cast<int>(threads_.size()) + 1; }

    // Calls task(t) once for every t in [0, tasks), spread over the team and
    // the caller, and returns when every call has returned. Tasks are taken
    // in index order, so long ones listed first balance the round.
    template <class Task>
    void run(std::size_t tasks, Task&& task) {
        if (threads_.empty() || tasks <= 1) {
            for (std::size_t t = 0; t < tasks; ++t) task(t);
            return;
        }
        run_round(tasks, &call<Task>, &task);
    }

   private:
    using task_fn = void (*)(void*, std::size_t);
    template <class Task>
    static void call(void* ctx, std::size_t t) {
        (*static_cast<Task*>(ctx))(t);
    }

    void run_round(std::size_t tasks, task_fn fn, void* ctx);
    void drain();
    void work();

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::uint64_t round_ = 0;  // counts rounds; a worker joins each new one
    bool stop_ = false;
    int busy_ = 0;  // workers inside the current round
    task_fn fn_ = nullptr;
    void* ctx_ = nullptr;
    std::size_t tasks_ = 0;
    std::atomic<std::size_t> next_{0};
    std::vector<std::thread> threads_;
};
