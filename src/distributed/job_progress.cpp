// The job's fraction of a stage, gathered on rank 0.
#include "distributed/job_progress.h"

#include <algorithm>
#include <exception>

namespace hevrit {

namespace {

// Tags of their own, one per stage, so that the marks of a stage a fast
// process has already begun are never taken for those of the one rank 0 is
// still in.
constexpr int first_mark_tag = 25000;

// Looked for no more often than the line is redrawn.
constexpr std::chrono::milliseconds look_interval{100};

}  // namespace

job_stage::job_stage(progress_sink& sink, progress_stage stage, std::uint64_t total)
    : tag_(first_mark_tag + static_cast<int>(stage)),
      total_(total),
      exceptions_(std::uncaught_exceptions()) {
    MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks_);
    sent_values_.reserve(marks + 1);
    sent_.reserve(marks + 1);
    if (rank_ == 0) {
        reached_.assign(static_cast<std::size_t>(ranks_), 0);
        line_ = std::make_unique<stage_progress>(sink, stage, total);
        looked_ = std::chrono::steady_clock::now();
    }
    if (total_ == 0) pass_marks();  // nothing to do: every mark is passed
}

job_stage::~job_stage() {
    if (std::uncaught_exceptions() != exceptions_) {
        for (MPI_Request& r : sent_) MPI_Request_free(&r);
        return;
    }
    done_ = total_;
    pass_marks();
    if (rank_ != 0) {
        MPI_Waitall(static_cast<int>(sent_.size()), sent_.data(), MPI_STATUSES_IGNORE);
        return;
    }
    // Every process's last message tells of the last mark.
    for (int r = 1; r < ranks_; ++r) {
        int& reached = reached_[static_cast<std::size_t>(r)];
        while (reached < marks) {
            int v = 0;
            MPI_Recv(&v, 1, MPI_INT, r, tag_, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            reached = std::max(reached, v);
        }
    }
    show();
}

void job_stage::add(std::uint64_t units) {
    done_ = std::min(total_, done_ + units);
    pass_marks();
    if (rank_ != 0 || ranks_ == 1) {
        if (rank_ == 0) show();
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - looked_ < look_interval) {
        show();
        return;
    }
    looked_ = now;
    look();
    show();
}

void job_stage::pass_marks() {
    const int passed = total_ == 0 ? marks : static_cast<int>(done_ * marks / total_);
    if (passed <= passed_) return;
    passed_ = passed;
    if (rank_ == 0) {
        reached_[0] = passed;
        return;
    }
    sent_values_.push_back(passed);
    sent_.emplace_back();
    MPI_Isend(&sent_values_.back(), 1, MPI_INT, 0, tag_, MPI_COMM_WORLD, &sent_.back());
}

void job_stage::look() {
    for (;;) {
        int waiting = 0;
        MPI_Status st;
        MPI_Iprobe(MPI_ANY_SOURCE, tag_, MPI_COMM_WORLD, &waiting, &st);
        if (!waiting) return;
        int v = 0;
        MPI_Recv(&v, 1, MPI_INT, st.MPI_SOURCE, tag_, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        int& reached = reached_[static_cast<std::size_t>(st.MPI_SOURCE)];
        reached = std::max(reached, v);
    }
}

void job_stage::show() {
    // Rank 0's own count, held back to the slowest other process's last mark.
    std::uint64_t slowest = done_;
    for (int r = 1; r < ranks_; ++r) {
        const auto reached = static_cast<std::uint64_t>(reached_[static_cast<std::size_t>(r)]);
        slowest = std::min(slowest, reached * total_ / marks);
    }
    if (slowest > shown_) {
        line_->add(slowest - shown_);
        shown_ = slowest;
    }
}

}  // namespace hevrit
