// The share of the mesh each process holds and its transform plan.
#include "distributed/slab.h"

#include <algorithm>
#include <cstring>

namespace hevrit {

int run_rank() {
    int r = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &r);
    return r;
}

int run_ranks() {
    int p = 1;
    MPI_Comm_size(MPI_COMM_WORLD, &p);
    return p;
}

status agreed_failure(const slab& s, status on_rank0) {
    int failed = on_rank0 ? 1 : 0;
    MPI_Bcast(&failed, 1, MPI_INT, 0, MPI_COMM_WORLD);
    if (!failed) return {};
    if (s.rank == 0) return on_rank0;
    return error{};
}

bool all_true(bool flag) {
    int in = flag ? 1 : 0;
    int out = 0;
    MPI_Allreduce(&in, &out, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    return out != 0;
}

bool any_true(bool flag) {
    int in = flag ? 1 : 0;
    int out = 0;
    MPI_Allreduce(&in, &out, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    return out != 0;
}

int slab::owner_of_y(std::int64_t y) const {
    // Lines are handed out in rank order; processes without lines are
    // skipped by the search.
    for (int r = 0; r < ranks; ++r) {
        const auto ur = static_cast<std::size_t>(r);
        if (y >= y_first[ur] && y < y_first[ur] + y_count[ur]) return r;
    }
    return -1;
}

void slab::release() {
    if (plan) fftwf_destroy_plan(plan);
    plan = nullptr;
    if (data) fftwf_free(data);
    data = nullptr;
}

bool allocate_slab(slab& s, int n, bool* plan_failed) {
    s.release();
    s.n = n;
    s.rank = run_rank();
    s.ranks = run_ranks();
    const std::ptrdiff_t nn = n;
    const std::ptrdiff_t dims[2] = {nn, nn};
    // Lines x for the spectrum and the first pass in FFTW's default blocks;
    // lines y after the transpose in blocks of an even count, since the
    // second pass transforms lines 2j and 2j + 1 together.
    const std::ptrdiff_t ranks = s.ranks;
    const std::ptrdiff_t y_block = 2 * ((nn + 2 * ranks - 1) / (2 * ranks));
    // Two floats per sample: the transpose moves pairs of floats.
    s.alloc = fftwf_mpi_local_size_many_transposed(2, dims, 2, FFTW_MPI_DEFAULT_BLOCK, y_block,
                                                   MPI_COMM_WORLD, &s.nx, &s.x0, &s.ny, &s.y0) /
              2;
    // FFTW asks for nothing on a process without lines; one value keeps the
    // pointer valid. Never less than the lines held on either side.
    const std::ptrdiff_t values = std::max({s.alloc, s.nx * nn, s.ny * nn, std::ptrdiff_t{1}});
    s.data = fftwf_alloc_complex(static_cast<std::size_t>(values));
    const bool have_memory = all_true(s.data != nullptr);
    *plan_failed = false;
    if (!have_memory) {
        s.release();
        return false;
    }
    std::memset(s.data, 0, static_cast<std::size_t>(values) * sizeof(fftwf_complex));

    // The transforms are the project's own; FFTW only moves the samples
    // between the passes, from lines x to lines y, which changes no bit.
    // FFTW_ESTIMATE: no timing decides the plan. A 1 x 1 mesh needs no move.
    if (n > 1) {
        float* floats = reinterpret_cast<float*>(s.data);
        s.plan = fftwf_mpi_plan_many_transpose(nn, nn, 2, FFTW_MPI_DEFAULT_BLOCK, y_block, floats,
                                               floats, MPI_COMM_WORLD, FFTW_ESTIMATE);
    }
    if (!all_true(n == 1 || s.plan != nullptr)) {
        *plan_failed = true;
        s.release();
        return false;
    }

    s.y_first.assign(static_cast<std::size_t>(s.ranks), 0);
    s.y_count.assign(static_cast<std::size_t>(s.ranks), 0);
    const long long mine[2] = {static_cast<long long>(s.y0), static_cast<long long>(s.ny)};
    std::vector<long long> all(2 * static_cast<std::size_t>(s.ranks));
    MPI_Allgather(mine, 2, MPI_LONG_LONG, all.data(), 2, MPI_LONG_LONG, MPI_COMM_WORLD);
    for (std::size_t r = 0; r < static_cast<std::size_t>(s.ranks); ++r) {
        s.y_first[r] = static_cast<std::ptrdiff_t>(all[2 * r]);
        s.y_count[r] = static_cast<std::ptrdiff_t>(all[2 * r + 1]);
    }
    return true;
}

}  // namespace hevrit
