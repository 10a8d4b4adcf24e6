// A stage of hevrit-mpi as the whole job sees it: every process counts its
// own work, and rank 0's progress line shows the slowest process's
// fraction. Each process tells rank 0 when it passes each of a fixed number
// of marks of its stage (a one-number message with a tag of the stage's
// own); rank 0 looks for them no more often than the line is redrawn, and
// takes the rest when the stage ends, so none is left waiting.
#pragma once

#include <mpi.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/progress.h"

namespace hevrit {

class job_stage {
   public:
    // On every process, for the same stages in the same order; total is
    // this process's own work (it may differ between processes).
    job_stage(progress_sink& sink, progress_stage stage, std::uint64_t total);
    // The stage's end: every process's marks reach rank 0. Skipped while an
    // exception ends the run, when the processes no longer keep together.
    ~job_stage();
    job_stage(const job_stage&) = delete;
    job_stage& operator=(const job_stage&) = delete;

    // On the process's main thread.
    void add(std::uint64_t units);

   private:
    static constexpr int marks = 64;
    void pass_marks();  // tells rank 0 of the marks passed since
    void look();        // rank 0: takes the marks that have come
    void show();        // rank 0: the line at the slowest process

    int rank_ = 0;
    int ranks_ = 1;
    int tag_ = 0;
    std::uint64_t total_ = 0;
    std::uint64_t done_ = 0;
    int passed_ = 0;                // marks this process has told of
    std::vector<int> sent_values_;  // their messages, kept until sent
    std::vector<MPI_Request> sent_;
    std::vector<int> reached_;  // rank 0: the marks each process has passed
    std::uint64_t shown_ = 0;   // rank 0: done as the line has it
    std::chrono::steady_clock::time_point looked_;
    int exceptions_ = 0;
    std::unique_ptr<stage_progress> line_;
};

}  // namespace hevrit
